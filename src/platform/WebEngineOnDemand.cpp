#include "WebEngineOnDemand.h"

#include "BrowserView.h"
#include "InstallLayout.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QLoggingCategory>
#include <QOpenGLContext>

#if QT_CONFIG(opengl)
QT_BEGIN_NAMESPACE
// Qt's own hook for the context all others share with, declared as Qt
// WebEngine itself declares it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE
#endif

namespace pemvaro::platform {
namespace {

using MakeBrowser = BrowserView* (*)(QWidget*);

class UnavailableBrowserView final : public BrowserView {
public:
    using BrowserView::BrowserView;
    void navigate(const QByteArray&) override {}
};

// Qt WebEngine hands its frames to the widgets through GL contexts shared by
// way of one global context. Qt makes that context at start when asked
// (Qt::AA_ShareOpenGLContexts), which loads the GL stack at every start, on
// every run, for a page most runs never open. It is made here instead, just
// before the web engine is loaded: no GL context exists before then that
// would miss it. Without GL the web engine draws in software.
void shareGlContextsForTheWebEngine()
{
#if QT_CONFIG(opengl)
    if (QOpenGLContext::globalShareContext()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        delete context;
        return;
    }
    // Qt::AA_ShareOpenGLContexts itself is not set: once the application
    // exists Qt only warns about it, and the widgets that share (those of the
    // web engine among them) look for the global context, not the flag.
    qt_gl_set_global_share_context(context);
#endif
}

// Next to the program in the build tree, in the library folder once installed.
MakeBrowser loadModule()
{
    shareGlContextsForTheWebEngine();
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
