#include "WebEngineOnDemand.h"

#include "BrowserView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <dlfcn.h>

namespace pemvaro::platform {
namespace {

using MakeBrowser = BrowserView* (*)(QWidget*);

class UnavailableBrowserView final : public BrowserView {
public:
    using BrowserView::BrowserView;
    void navigate(const QByteArray&) override {}
};

// Next to the program in the build tree, under lib/pemvaro once installed.
MakeBrowser loadModule()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& path : { dir + QStringLiteral("/libpemvaro_webengine_module.so"),
                                 dir + QStringLiteral("/../lib/pemvaro/libpemvaro_webengine_module.so") }) {
        if (!QFile::exists(path))
            continue;
        // Never unloaded: Qt WebEngine cannot be shut down and started again.
        void* handle = ::dlopen(QFile::encodeName(QDir::cleanPath(path)).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qWarning("pemvaro: cannot load the browser module: %s", ::dlerror());
            continue;
        }
        if (auto make = reinterpret_cast<MakeBrowser>(::dlsym(handle, "pemvaro_make_webengine_browser")))
            return make;
    }
    qWarning("pemvaro: the browser module is missing; the browser page stays blank");
    return nullptr;
}

} // namespace

void installWebEngineBrowserOnDemand()
{
    setBrowserFactory([](QWidget* parent) -> BrowserView* {
        static const MakeBrowser make = loadModule();
        return make ? make(parent) : new UnavailableBrowserView(parent);
    });
}

} // namespace pemvaro::platform
