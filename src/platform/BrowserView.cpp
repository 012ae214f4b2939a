/*
 * Keeps one process-wide browser factory and makes each embedded view through it, falling back to
 * a view whose navigate does nothing when no factory is set.
 */
#include "BrowserView.h"

namespace pemvaro::platform {
namespace {

class BlankBrowserView final : public BrowserView {
public:
    using BrowserView::BrowserView;
    void navigate(const QByteArray&) override {}
};

BrowserFactory& factory()
{
    static BrowserFactory f;
    return f;
}

} // namespace

void setBrowserFactory(BrowserFactory f)
{
    factory() = std::move(f);
}

BrowserView* createBrowserView(QWidget* parent)
{
    if (factory()) return factory()(parent);
    return new BlankBrowserView(parent);
}

} // namespace pemvaro::platform
