#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace pemvaro {

// Rows of text cells, kept as bounds into one text rather than a list and a
// string per row: the cells of a split answer are cut from the answer's own
// text where they stand, so a page of a million records costs a handful of
// allocations, and freeing it as many.
class TextRows {
public:
    // One cell's text: in the source text, or in the texts added here. Both
    // stay far below 2^31 characters: answers are bounded by the channel's
    // body limit.
    struct Cell {
        std::uint32_t from = 0; // the top bit marks an added text
        std::uint32_t length = 0;
    };

    TextRows() = default;
    // Rows whose cells are cut from `source` (shared, not copied).
    explicit TextRows(QString source);

    QStringView source() const { return source_; }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    int cellCount(std::size_t row) const { return static_cast<int>(rows_[row].count); }
    // The text of a cell; empty beyond the row's cells.
    QStringView cell(std::size_t row, int column) const;
    QStringList operator[](std::size_t row) const;

    // Building a row: cells are added to a row under way, which end() adds to
    // the rows and drop() forgets.
    Cell sourceCell(QStringView text) const; // `text` lies within source()
    Cell addedCell(QStringView text); // `text` is copied once; the cell may be used again
    void add(Cell cell) { cells_.push_back(cell); }
    void end();
    void drop();

    void append(const QStringList& cells);
    void insertFirst(const QStringList& cells);
    void reserve(std::size_t rows, std::size_t cells);
    // Forgets every row after the first `rows`.
    void keepFirst(std::size_t rows);

private:
    struct Row {
        std::uint32_t first; // index of the first cell
        std::uint32_t count;
    };
    static constexpr std::uint32_t kAdded = 0x8000'0000u;

    QString source_;
    QString added_;
    std::vector<Cell> cells_;
    std::vector<Row> rows_;
    std::size_t rowStart_ = 0; // first cell of the row under way
};

} // namespace pemvaro
