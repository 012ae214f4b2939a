#pragma once

#include <QTreeView>

namespace pemvaro::app {

// The report-style lists (purchases, payouts): flat rows, each one line high.
//
// QTreeView lays out every one of its rows again whenever rows are inserted at
// the top level; for a page of a million records that is tens of milliseconds
// per insertion, and the window stops painting meanwhile. Rows appended at the
// end of such a list are added to the view's own row table instead, at a cost
// that grows with the rows appended only. Any other change takes QTreeView's
// own way.
class ReportListView : public QTreeView {
    Q_OBJECT
public:
    explicit ReportListView(QWidget* parent = nullptr);

    // Room in the row table for `rows` rows, ahead of a page that arrives in
    // batches: the table then grows in place, and no batch pays for moving
    // the rows before it.
    void reserveRows(int rows);

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    bool appendRowItems(const QModelIndex& parent, int start, int end);
};

} // namespace pemvaro::app
