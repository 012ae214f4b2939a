#include "WebEngineOnDemand.h"

#include "BrowserView.h"
#include "InstallLayout.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QLoggingCategory>

namespace pemvaro::platform {
namespace {

using MakeBrowser = BrowserView* (*)(QWidget*);

class UnavailableBrowserView final : public BrowserView {
public:
    using BrowserView::BrowserView;
    void navigate(const QByteArray&) override {}
};

// Next to the program in the build tree, in the library folder once installed.
MakeBrowser loadModule()
{
    for (const QString& dir : moduleDirs(QCoreApplication::applicationDirPath())) {
        // Never unloaded (the QLibrary object only goes out of scope): Qt
        // WebEngine cannot be shut down and started again.
        QLibrary module(dir + QStringLiteral("/pemvaro_webengine_module"));
        if (!module.load()) continue;
        if (auto make = reinterpret_cast<MakeBrowser>(module.resolve("pemvaro_make_webengine_browser"))) return make;
        qWarning("pemvaro: the browser module has no entry point: %s", qPrintable(module.errorString()));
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
