/*
 * A horizontal header whose sections are sized from the model's size hint when it gives one.
 * Otherwise the size comes from the caption measured in the model's font for that section, or in
 * the header's own font, through the style's header-section size.
 */
#include "ListHeader.h"

#include <QAbstractItemModel>
#include <QStyle>
#include <QStyleOptionHeader>

namespace pemvaro::app {

ListHeader::ListHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    // As the header a tree view makes for itself.
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The captions of sections holding selected items are not highlighted.
    setHighlightSections(false);
}

QSize ListHeader::sectionSizeFromContents(int logicalIndex) const
{
    const QAbstractItemModel* m = model();
    // Without a model, every section gets an empty size.
    if (!m) return {};
    const QVariant hint = m->headerData(logicalIndex, orientation(), Qt::SizeHintRole);
    if (hint.isValid()) return hint.toSize();
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.section = logicalIndex;
    opt.text = m->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    const QVariant font = m->headerData(logicalIndex, orientation(), Qt::FontRole);
    // The font is used as given, so no bold variant is ever measured.
    opt.fontMetrics = QFontMetrics(font.canConvert<QFont>() ? font.value<QFont>() : this->font());
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
}

} // namespace pemvaro::app
