#include "ReportListView.h"

#include <QtWidgets/private/qtreeview_p.h>

#include <cstring>

namespace pemvaro::app {
namespace {

// The row table belongs to QTreeView's private state, whose shape may change
// from one Qt release to the next: it is touched only under the very Qt
// release this program was built with.
bool runsOnTheQtItWasBuiltWith()
{
    static const bool same = std::strcmp(qVersion(), QT_VERSION_STR) == 0;
    return same;
}

} // namespace

ReportListView::ReportListView(QWidget* parent)
    : QTreeView(parent)
{}

void ReportListView::reserveRows(int rows)
{
    if (!runsOnTheQtItWasBuiltWith()) return;
    static_cast<QTreeViewPrivate*>(d_ptr.data())->viewItems.reserve(rows);
}

void ReportListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (!appendRowItems(parent, start, end)) QTreeView::rowsInserted(parent, start, end);
}

// Appends the row items QTreeView's layout would make for top-level rows
// `start`..`end` of a flat model, when those rows follow the rows already
// laid out; returns false (and changes nothing) in any other case.
bool ReportListView::appendRowItems(const QModelIndex& parent, int start, int end)
{
    auto* d = static_cast<QTreeViewPrivate*>(d_ptr.data());
    QAbstractItemModel* m = model();
    // What a full layout would take into account: a layout already due (it
    // will see these rows), the first rows (their height sets the row height),
    // hidden or spanning rows, rows that may have children, a root of our own.
    if (!runsOnTheQtItWasBuiltWith() || !m || parent.isValid() || rootIndex().isValid() || d->delayedPendingLayout ||
        !d->uniformRowHeights || d->defaultItemHeight <= 0 || start <= 0 || start != d->viewItems.size() ||
        end < start || !d->hiddenIndexes.isEmpty() || !d->spanningIndexes.isEmpty() ||
        !(m->index(start, 0).flags() & Qt::ItemNeverHasChildren))
        return false;

    QList<QTreeViewItem>& items = d->viewItems;
    items.last().hasMoreSiblings = true;
    items.resize(qsizetype(end) + 1);
    for (int row = start; row <= end; ++row) {
        QTreeViewItem& item = items[row];
        item.index = m->index(row, 0);
        item.hasMoreSiblings = row < end;
    }
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    // Rows below the last one in sight change the scroll bar only: the list
    // is painted again only when the new rows may show.
    const QModelIndex lastInSight = indexAt(QPoint(0, viewport()->height() - 1));
    if (!lastInSight.isValid() || lastInSight.row() >= start - 1) viewport()->update();
    return true;
}

} // namespace pemvaro::app
