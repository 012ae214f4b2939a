#pragma once

#include "service/TextRows.h"

#include <QString>

namespace pemvaro::shopping {

// The two purchase lists: marketplace purchases (getlist) and purchases in
// other malls (getmalllist).
enum class ListKind { Marketplace, Mall };

inline constexpr int kRecordsPerPage = 20;

// One page of a list answer: "record|record|...|total", each record's fields
// separated by ",".
struct ListPage {
    // Rows read, in order, up to (not including) the first record with too
    // few fields; their cells lie in the answer's text.
    TextRows rows;
    // Every record was read; only then is the total looked at.
    bool recordsRead = false;
    bool totalRead = false;
    int total = 0;
    // Why reading stopped (a record with too few fields, or a total that is
    // not a decimal integer); empty when the whole answer was read.
    QString failure;
};

ListPage parseListAnswer(ListKind kind, const QString& text);

// The paid-flag column: only the exact text "1" means paid.
QString paidCaption(QStringView flag);

// A decimal integer with an optional sign that fits 32 bits.
bool parseDecimalInt(QStringView text, int& value);

// 1 for a total of 20 or less (negative included), else total / 20 rounded up.
int pageCount(int total);

// "共N条记录，第P页，共C页"
QString pageInfoText(int total, int page, int pages);

struct PagingButtons {
    bool prev = false;
    bool next = false;
};
// The first row that applies: one page → neither; first page → next only;
// last page → prev only; otherwise (a page beyond the count included) both.
PagingButtons pagingButtons(int page, int pages);

} // namespace pemvaro::shopping
