// The entry of the browser module that the client loads on demand
// (WebEngineOnDemand.cpp). Everything else it uses comes from the program.
#include "WebEngineBrowserView.h"

extern "C" Q_DECL_EXPORT pemvaro::platform::BrowserView* pemvaro_make_webengine_browser(QWidget* parent)
{
    return new pemvaro::platform::WebEngineBrowserView(parent);
}
