/*
 * Two QLabel kinds that draw something other than text() when the text is wider than the contents
 * rect. ElidingLabel cuts the text with "…" and offers the whole text as its tooltip, and
 * WrappingLabel breaks it onto a second line. Each computes the drawn string in shownText(). When
 * that equals text(), QLabel paints as usual; otherwise the label draws its frame and the string
 * itself through the style. fitHeightsToFont() grows fixed-height labels to one line of their
 * font.
 */
#include "Labels.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace pemvaro::app {

ElidingLabel::ElidingLabel(QWidget* parent)
    : QLabel(parent)
{}

QString ElidingLabel::shownText() const
{
    // Only the contents width counts, so frame and margins are excluded. A text that fits comes
    // back unchanged, which paintEvent() tests for.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidingLabel::syncToolTip()
{
    // QLabel::setText is not virtual: the tooltip follows the text whenever
    // the label is drawn, resized or asked for its tooltip.
    const QString whole = text();
    // An empty tooltip when nothing was cut, so a fully shown text has none.
    const QString tip = shownText() == whole ? QString() : whole;
    // Called on every paint, so the tooltip is set only when it changes.
    if (toolTip() != tip) setToolTip(tip);
}

bool ElidingLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) syncToolTip();
    return QLabel::event(event);
}

void ElidingLabel::paintEvent(QPaintEvent* event)
{
    syncToolTip();
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // The frame is drawn first, then the cut text inside the contents rect, with the label's
    // alignment mirrored for right-to-left layouts.
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
        isEnabled(), shown, foregroundRole());
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    syncToolTip();
}

WrappingLabel::WrappingLabel(QWidget* parent)
    : QLabel(parent)
{}

QString WrappingLabel::shownText() const
{
    const QString whole = text();
    const QFontMetrics fm = fontMetrics();
    const int width = contentsRect().width();
    // Example: the width holds 10 characters of a 14-character text with "，" at index 6. Then fits
    // is 10, comma is 6 and cut is 7, and the first line ends with the comma.
    if (fm.horizontalAdvance(whole) <= width) return whole;
    // The longest first line that fits, then the last comma within it.
    qsizetype fits = 0;
    while (fits < whole.size() && fm.horizontalAdvance(whole.left(fits + 1)) <= width) ++fits;
    const qsizetype comma = whole.lastIndexOf(u'，', fits - 1);
    const qsizetype cut = comma >= 0 ? comma + 1 : fits;
    // A cut at 0 (not even one character fits) or at the very end leaves the text on one line.
    if (cut <= 0 || cut >= whole.size()) return whole;
    return whole.left(cut) + u'\n' + whole.mid(cut);
}

void WrappingLabel::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
        isEnabled(), shown, foregroundRole());
}

void fitHeightsToFont(std::initializer_list<QLabel*> labels)
{
    for (QLabel* label : labels) {
        label->ensurePolished(); // the font may come from a style sheet
        const QMargins m = label->contentsMargins();
        // Contents margins plus margin() on both sides. Example: a font height of 14, zero
        // contents margins and a margin of 1 need 16.
        const int needed = label->fontMetrics().height() + m.top() + m.bottom() + 2 * label->margin();
        // Only grows the label; resize() keeps its width and position.
        if (label->height() < needed) label->resize(label->width(), needed);
    }
}

} // namespace pemvaro::app
