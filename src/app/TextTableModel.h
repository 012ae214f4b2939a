#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace pemvaro {

// Rows of texts behind a report-style list. Rows arrive in batch insertions:
// one per event-loop turn while a large page fills.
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
    // Room for `count` rows in all, ahead of a page that arrives in batches.
    void reserve(std::size_t count) { rows_.reserve(count); }
    void insertFirstRow(QStringList cells);
    QStringList row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

private:
    QStringList headers_;
    std::vector<QStringList> rows_;
};

} // namespace pemvaro
