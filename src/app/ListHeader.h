#pragma once

#include <QHeaderView>

namespace pemvaro::app {

// The header of the purchase and payout lists. QHeaderView sizes every
// section as if its caption were bold, which costs the bold CJK faces on top
// of the regular ones the captions are drawn with; these headers never show
// bold captions, so they are sized with the font they are drawn with.
class ListHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit ListHeader(QWidget* parent = nullptr);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

} // namespace pemvaro::app
