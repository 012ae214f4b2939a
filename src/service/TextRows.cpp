/*
 * Stores each cell as an offset and length into either source_ or the appended added_ text, with
 * the top bit of the offset choosing which, and stores each row as a range of cells_. A row is
 * built by add() calls followed by end(), which records the cells since rowStart_, or by drop(),
 * which discards them. append() and insertFirst() take the same path with copied text.
 */
#include "TextRows.h"

#include "BulkMemory.h"

namespace pemvaro {

TextRows::TextRows(QString source)
    : source_(std::move(source))
{}

QStringView TextRows::cell(std::size_t row, int column) const
{
    const Row& r = rows_[row];
    if (column < 0 || static_cast<std::uint32_t>(column) >= r.count) return {};
    const Cell c = cells_[r.first + static_cast<std::uint32_t>(column)];
    // Masking kAdded off recovers the offset: an added text starting at added_ index 5 is stored
    // as 0x80000005 and read back from 5.
    if (c.from & kAdded) return QStringView(added_).sliced(c.from & ~kAdded, c.length);
    return QStringView(source_).sliced(c.from, c.length);
}

QStringList TextRows::operator[](std::size_t row) const
{
    QStringList out;
    const int count = cellCount(row);
    out.reserve(count);
    for (int column = 0; column < count; ++column) out.append(cell(row, column).toString());
    return out;
}

TextRows::Cell TextRows::sourceCell(QStringView text) const
{
    // The offset is the pointer distance from source_'s own data, so `text` must be a view into
    // source_ itself for the offset to mean anything.
    return {static_cast<std::uint32_t>(text.data() - source_.constData()), static_cast<std::uint32_t>(text.size())};
}

TextRows::Cell TextRows::addedCell(QStringView text)
{
    const Cell c{static_cast<std::uint32_t>(added_.size()) | kAdded, static_cast<std::uint32_t>(text.size())};
    added_.append(text);
    return c;
}

void TextRows::end()
{
    rows_.push_back({static_cast<std::uint32_t>(rowStart_), static_cast<std::uint32_t>(cells_.size() - rowStart_)});
    rowStart_ = cells_.size();
}

void TextRows::drop()
{
    cells_.resize(rowStart_);
}

void TextRows::append(const QStringList& cells)
{
    for (const QString& text : cells) add(addedCell(text));
    end();
}

void TextRows::insertFirst(const QStringList& cells)
{
    append(cells);
    const Row row = rows_.back();
    rows_.pop_back();
    // Only the Row entry moves to the front; its cells stay at the end of cells_, so cell order in
    // cells_ need not follow row order.
    rows_.insert(rows_.begin(), row);
}

void TextRows::keepFirst(std::size_t rows)
{
    if (rows < rows_.size()) rows_.resize(rows);
}

void TextRows::reserve(std::size_t rows, std::size_t cells)
{
    rows_.reserve(rows);
    cells_.reserve(cells);
    memory::preferHugePages(rows_.data(), rows_.capacity() * sizeof(Row));
    memory::preferHugePages(cells_.data(), cells_.capacity() * sizeof(Cell));
}

} // namespace pemvaro
