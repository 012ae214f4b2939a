#include "TextTableModel.h"

#include <QThreadPool>

#include <memory>

namespace pemvaro {
namespace {

// Freeing the texts of a large page takes as long as making them did: past a
// few thousand rows that happens on a worker thread, not in the window's turn.
void dispose(std::vector<QStringList> rows)
{
    constexpr std::size_t kFreedInPlace = 4096;
    if (rows.size() <= kFreedInPlace) return;
    auto held = std::make_shared<std::vector<QStringList>>(std::move(rows));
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
    const QStringList& cells = rows_[static_cast<std::size_t>(index.row())];
    return index.column() < cells.size() ? cells.at(index.column()) : QString();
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
    const bool shown = shown_ > 0;
    if (shown) beginResetModel();
    std::vector<QStringList> old = std::exchange(rows_, {});
    shown_ = 0;
    if (shown) endResetModel();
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
    if (rows.empty()) return;
    const std::size_t count = rows.size();
    const int first = static_cast<int>(shown_);
    beginInsertRows({}, first, first + static_cast<int>(count) - 1);
    if (rows_.empty())
        rows_ = std::move(rows);
    else
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(shown_), std::make_move_iterator(rows.begin()),
            std::make_move_iterator(rows.end()));
    shown_ += count;
    endInsertRows();
}

void TextTableModel::insertFirstRow(QStringList cells)
{
    beginInsertRows({}, 0, 0);
    rows_.insert(rows_.begin(), std::move(cells));
    ++shown_;
    endInsertRows();
}

void TextTableModel::holdRows(std::vector<QStringList> rows)
{
    clear();
    rows_ = std::move(rows);
}

std::size_t TextTableModel::showMoreRows(std::size_t count)
{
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
