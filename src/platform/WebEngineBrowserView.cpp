#include "WebEngineBrowserView.h"
// Placeholder: the web engine view is being written.
namespace pemvaro::platform {
void installWebEngineBrowser() {}
}
