/*
 * Stores all rows in one TextRows, whose first shown_ entries are visible and the rest held back.
 * rowCount reports only shown_, so showMoreRows reveals held rows by moving that boundary in one
 * insertion. Direct appends and inserts first cut the store back to the shown rows. Large storage
 * dropped by clear is freed on a pool thread.
 */
#include "TextTableModel.h"

#include <QThreadPool>

#include <memory>

namespace pemvaro {
namespace {

// A large page's memory goes back to the system in large pieces, which takes
// a while: past a few thousand rows that happens on a worker thread, not in
// the window's turn.
void dispose(TextRows rows)
{
    // Example: 4096 rows are freed here on return, while 4097 go to the thread pool.
    constexpr std::size_t kFreedInPlace = 4096;
    if (rows.size() <= kFreedInPlace) return;
    // Once this function returns, the lambda's copy is the only owner, so the rows are freed on
    // the worker.
    auto held = std::make_shared<TextRows>(std::move(rows));
    QThreadPool::globalInstance()->start([held]() mutable { held.reset(); });
}

} // namespace

TextTableModel::TextTableModel(const QStringList& headers, QObject* parent)
    : QAbstractTableModel(parent)
    , headers_(headers)
{}

int TextTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_);
}

int TextTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    return rows_.cell(static_cast<std::size_t>(index.row()), index.column()).toString();
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headers_.size())
        return headers_.at(section);
    return {};
}

void TextTableModel::clear()
{
    if (rows_.empty()) return;
    // Views only need a reset when they saw rows; with everything held back, rowCount was already
    // zero.
    const bool shown = shown_ > 0;
    if (shown) beginResetModel();
    TextRows old = std::exchange(rows_, {});
    shown_ = 0;
    if (shown) endResetModel();
    // Freed after endResetModel, once no view can still ask for the old cells.
    dispose(std::move(old));
}

void TextTableModel::appendRow(QStringList cells)
{
    std::vector<QStringList> one;
    one.push_back(std::move(cells));
    appendRows(std::move(one));
}

void TextTableModel::appendRows(std::vector<QStringList> rows)
{
    // An empty batch would give beginInsertRows the range first to first-1.
    if (rows.empty()) return;
    // Rows added one by one take the place of any held back.
    rows_.keepFirst(shown_);
    const int first = static_cast<int>(shown_);
    // With 5 shown and 3 new rows, this announces rows 5 to 7.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (const QStringList& cells : rows) rows_.append(cells);
    shown_ += rows.size();
    endInsertRows();
}

void TextTableModel::insertFirstRow(QStringList cells)
{
    rows_.keepFirst(shown_);
    beginInsertRows({}, 0, 0);
    rows_.insertFirst(cells);
    ++shown_;
    endInsertRows();
}

void TextTableModel::holdRows(TextRows rows)
{
    clear();
    rows_ = std::move(rows);
}

std::size_t TextTableModel::showMoreRows(std::size_t count)
{
    // Only shown_ moves, because the rows are already stored. Example: with 10 held and count 25,
    // it shows 10 and returns 0.
    count = std::min(count, heldRows());
    if (count > 0) {
        const int first = static_cast<int>(shown_);
        beginInsertRows({}, first, first + static_cast<int>(count) - 1);
        shown_ += count;
        endInsertRows();
    }
    return heldRows();
}

} // namespace pemvaro
