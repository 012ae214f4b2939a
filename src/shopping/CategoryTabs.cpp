#include "CategoryTabs.h"
// Placeholder: the flat-button tab rows are being written.
#include <QVBoxLayout>

namespace pemvaro::shopping {

CategoryTabs::CategoryTabs(QWidget* parent)
    : QWidget(parent)
    , display_(new QWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(display_, 1);
}

void CategoryTabs::setTabs(const QStringList& captions)
{
    captions_ = captions;
    current_ = captions.isEmpty() ? -1 : 0;
}

QStringList CategoryTabs::tabs() const { return captions_; }
int CategoryTabs::currentIndex() const { return current_; }

void CategoryTabs::setCurrentIndex(int index)
{
    if (index == current_ || index < 0 || index >= captions_.size())
        return;
    current_ = index;
    emit currentChanged(index);
}

QWidget* CategoryTabs::displayArea() const { return display_; }

} // namespace pemvaro::shopping
