#pragma once

#include "service/TextRows.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace pemvaro {

// Rows of texts behind a report-style list. A large page is handed over whole
// and held back, then shown a batch at a time: one insertion per event-loop
// turn while it fills.
class TextTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextTableModel(const QStringList& headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    void appendRow(QStringList cells);
    void appendRows(std::vector<QStringList> rows);
    void insertFirstRow(QStringList cells);
    QStringList row(int index) const { return rows_[static_cast<std::size_t>(index)]; }

    // Replaces every row with `rows`, none of them shown yet.
    void holdRows(TextRows rows);
    // Shows up to `count` more of the held rows, in order; returns how many
    // are still held.
    std::size_t showMoreRows(std::size_t count);
    std::size_t heldRows() const { return rows_.size() - shown_; }

private:
    QStringList headers_;
    // The shown rows, then the held ones.
    TextRows rows_;
    std::size_t shown_ = 0;
};

} // namespace pemvaro
