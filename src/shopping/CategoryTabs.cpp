/*
 * Builds a tab strip of checkable tool buttons placed by a wrapping flow layout in tabRows_, with
 * display_ below it taking the remaining height. setTabs deletes the old buttons and adds one per
 * caption, each registered in an exclusive QButtonGroup under its index, so a click reaches
 * setCurrentIndex through idClicked with that index. current_ follows the checked button: setTabs
 * sets it without a signal, and setCurrentIndex checks the button and emits currentChanged only on
 * a real change.
 */
#include "CategoryTabs.h"

#include "app/AppLook.h"

#include <QButtonGroup>
#include <QLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace pemvaro::shopping {
namespace {

// Lays its items out left to right and starts a new row when the next item
// would not fit, so the rows take the height they need for the width given.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent, int spacing)
        : QLayout(parent)
        , spacing_(spacing)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    // Deleting the layout items does not delete the buttons, which remain children of tabRows_.
    ~FlowLayout() override
    {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }

    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override
    {
        return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
    }
    QLayoutItem* takeAt(int index) override
    {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem* item = items_[static_cast<std::size_t>(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    // Height depends on width. heightForWidth runs arrange without placing anything, so the parent
    // layout can give tabRows_ the height its wrapped rows need.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        QSize size;
        // The minimum is the largest single item, since any item can sit alone on a row: items of
        // 40x20 and 60x18 give 60x20.
        for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    // Places the items (when `apply`) and returns the height they take.
    int arrange(const QRect& rect, bool apply) const
    {
        const QRect area = rect.marginsRemoved(contentsMargins());
        int x = area.x();
        int y = area.y();
        int rowHeight = 0;
        for (QLayoutItem* item : items_) {
            const QSize hint = item->sizeHint();
            // A row wraps when the item would pass the right edge, but never for the first item of
            // a row, so an item wider than the area still gets a row of its own. With width 100,
            // spacing 2 and items 60 wide, the second item would end at 122 and so wraps.
            if (x > area.x() && x + hint.width() > area.right() + 1) {
                x = area.x();
                y += rowHeight + spacing_;
                rowHeight = 0;
            }
            if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + spacing_;
            rowHeight = std::max(rowHeight, hint.height());
        }
        const QMargins m = contentsMargins();
        // The height runs from the top of rect to the bottom of the last row, plus the bottom
        // margin; y already includes the top margin.
        return y + rowHeight - rect.y() + m.bottom();
    }

    std::vector<QLayoutItem*> items_;
    int spacing_;
};

} // namespace

CategoryTabs::CategoryTabs(QWidget* parent)
    : QWidget(parent)
    , tabRows_(new QWidget(this))
    , group_(new QButtonGroup(this))
    , display_(new QWidget(this))
{
    tabRows_->setObjectName(QStringLiteral("tabRows"));
    display_->setObjectName(QStringLiteral("displayArea"));
    // The 12-pixel font is set on tabRows_, and the buttons created as its children take it.
    QFont font(pemvaro::app::interfaceFamily(QStringLiteral("宋体")));
    font.setPixelSize(12);
    tabRows_->setFont(font);
    // Constructing the layout with tabRows_ as parent installs it there, so setTabs reaches it
    // through tabRows_->layout() and no pointer is kept.
    new FlowLayout(tabRows_, 2);

    auto* displayLayout = new QVBoxLayout(display_);
    displayLayout->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(tabRows_);
    // Stretch 1 gives display_ all the height left after the tab rows.
    layout->addWidget(display_, 1);

    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, &CategoryTabs::setCurrentIndex);
}

void CategoryTabs::setTabs(const QStringList& captions)
{
    // The old buttons are removed and deleted, so the new buttons take ids starting again at 0.
    for (QAbstractButton* button : group_->buttons()) {
        group_->removeButton(button);
        delete button;
    }
    captions_ = captions;
    for (int i = 0; i < captions.size(); ++i) {
        auto* button = new QToolButton(tabRows_);
        button->setObjectName(QStringLiteral("categoryTab%1").arg(i));
        button->setText(captions.at(i));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::TabFocus);
        // The group id equals the caption index, and idClicked passes that index to
        // setCurrentIndex.
        group_->addButton(button, i);
        tabRows_->layout()->addWidget(button);
    }
    // Empty captions leave no selection (-1). Otherwise tab 0 is checked directly, not through
    // setCurrentIndex, so no currentChanged goes out.
    current_ = captions.isEmpty() ? -1 : 0;
    if (current_ == 0) group_->button(0)->setChecked(true);
    // Asks the parent layout to query the size again, since the number of tab rows may have
    // changed.
    updateGeometry();
}

QStringList CategoryTabs::tabs() const
{
    return captions_;
}
int CategoryTabs::currentIndex() const
{
    return current_;
}

void CategoryTabs::setCurrentIndex(int index)
{
    // Indices outside the tabs, -1 included, are ignored.
    if (index < 0 || index >= captions_.size()) return;
    // When called from code this brings the button in line; after a click the button is already
    // checked and nothing changes.
    if (QAbstractButton* button = group_->button(index); button && !button->isChecked()) button->setChecked(true);
    // Clicking the selected tab again ends here without a signal.
    if (index == current_) return;
    current_ = index;
    emit currentChanged(index);
}

QToolButton* CategoryTabs::tabButton(int index) const
{
    // This gives null for an index with no button, since the group returns null for an unknown id.
    return qobject_cast<QToolButton*>(group_->button(index));
}

QWidget* CategoryTabs::displayArea() const
{
    return display_;
}

} // namespace pemvaro::shopping
