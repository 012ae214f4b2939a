/*
 * Reads a list answer of the form "record|record|...|total" into rows whose cells point into the
 * answer's own text, and turns the total and the current page into the paging caption and button
 * states. parseListAnswer reads the records first and sets recordsRead. It stops at the first
 * record that has too few fields. Only after all records are read does it parse the trailing total
 * with parseDecimalInt. Each failure fills page.failure and returns the rows read so far.
 */
#include "ListAnswer.h"

#include <QStringView>

#include <limits>

namespace pemvaro::shopping {
namespace {

// The number in the message is how many fields the short record held.
QString indexOutOfBounds(qsizetype index)
{
    return QStringLiteral("List index out of bounds (%1)").arg(index);
}

} // namespace

QString paidCaption(QStringView flag)
{
    return flag == u"1" ? QStringLiteral("已返") : QStringLiteral("否");
}

// Leaves value untouched on failure. Empty text or a lone sign fails. For example, "-2147483648"
// passes because its magnitude may reach int max + 1, while "+2147483648" fails the range check
// after the loop.
bool parseDecimalInt(QStringView text, int& value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) return false;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return false;
        magnitude = magnitude * 10 + (c - u'0');
        // Checking after each digit keeps a long digit string from overflowing the long long.
        if (magnitude > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max() || signedValue < std::numeric_limits<int>::min()) return false;
    value = static_cast<int>(signedValue);
    return true;
}

ListPage parseListAnswer(ListKind kind, const QString& text)
{
    ListPage page;
    page.rows = TextRows(text);
    TextRows& rows = page.rows;
    const QStringView all = rows.source();

    // Marketplace: name, ratio, amount, paid. Mall: order, time, price,
    // amount, status, paid; the reference service sends the paid flag as the
    // sixth field, after the five shown ones.
    const qsizetype needed = kind == ListKind::Marketplace ? 4 : 6;
    // The paid flag is the last needed field: index 3 for Marketplace, 5 for Mall.
    const qsizetype paidField = needed - 1;
    // Every "|" ends a record; what follows the last one is the total.
    const auto records = static_cast<std::size_t>(all.count(u'|'));
    // One record per bar, so "a,b,c,1|x,y,z,0|2" reserves 2 rows and 8 cells for Marketplace.
    rows.reserve(records, records * static_cast<std::size_t>(needed));

    // Both captions are added once, and every row's paid cell refers to one of them.
    const TextRows::Cell paid = rows.addedCell(paidCaption(u"1"));
    const TextRows::Cell unpaid = rows.addedCell(paidCaption(u"0"));
    qsizetype start = 0;
    // When no bar is left, start points just past the last one, at the total.
    for (qsizetype bar; (bar = all.indexOf(u'|', start)) >= 0; start = bar + 1) {
        const QStringView record = all.sliced(start, bar - start);
        qsizetype from = 0;
        qsizetype fieldCount = 0;
        // Fields beyond the needed count are never read, so extra fields in a record are ignored.
        while (fieldCount < needed) {
            const qsizetype comma = record.indexOf(u',', from);
            const QStringView field = comma < 0 ? record.sliced(from) : record.sliced(from, comma - from);
            rows.add(fieldCount == paidField ? (field == u"1" ? paid : unpaid) : rows.sourceCell(field));
            ++fieldCount;
            if (comma < 0) break;
            from = comma + 1;
        }
        // For example, the Marketplace record "a,b" gives "List index out of bounds (2)", and an
        // empty record counts one empty field. The unfinished row is dropped.
        if (fieldCount < needed) {
            rows.drop();
            page.failure = indexOutOfBounds(fieldCount);
            return page;
        }
        rows.end();
    }
    page.recordsRead = true;

    // With no bar, the whole text is the total, so "0" gives no rows and a total of 0. A trailing
    // "|" leaves an empty total, which fails.
    const QStringView last = all.sliced(start);
    if (!parseDecimalInt(last, page.total)) {
        page.total = 0;
        page.failure = QStringLiteral("'%1' is not a valid integer value").arg(last);
        return page;
    }
    page.totalRead = true;
    return page;
}

int pageCount(int total)
{
    if (total <= kRecordsPerPage) return 1;
    // For example, 41 gives 2 + 1 = 3 pages, and 40 gives exactly 2.
    return total / kRecordsPerPage + (total % kRecordsPerPage != 0 ? 1 : 0);
}

QString pageInfoText(int total, int page, int pages)
{
    return QStringLiteral("共%1条记录，第%2页，共%3页").arg(total).arg(page).arg(pages);
}

PagingButtons pagingButtons(int page, int pages)
{
    // The checks run in this order, so page 1 of 1 enables neither button and page 3 of 2 enables
    // both.
    if (pages == 1) return {false, false};
    if (page == 1) return {false, true};
    if (page == pages) return {true, false};
    return {true, true};
}

} // namespace pemvaro::shopping
