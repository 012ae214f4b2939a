// The answer grammars the client reads: the look-up answer, the two purchase
// lists and their page counts, the login answer and the payout list. Each is
// checked against the text's own separators, worked out here independently.
// The first input byte picks the grammar (and for the lists a page number);
// the rest is the answer text as UTF-8.
#include "FuzzCheck.h"
#include "FuzzGbkCodepage.h"
#include "account/AccountLogic.h"
#include "service/Encodings.h"
#include "shopping/ListAnswer.h"
#include "shopping/LookupAnswer.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace shopping = pemvaro::shopping;
namespace account = pemvaro::account;

namespace {

// Status cell text for list and payout rows: a last field of exactly "1" becomes kPaid, any other
// value or a missing field becomes kUnpaid.
const QString kPaid = QStringLiteral("已返");
const QString kUnpaid = QStringLiteral("否");

// An empty answer means no rebate. Otherwise the comma fields fill Name, Link, Price, Ratio and
// Saving in that order, and Price, Ratio and Saving get a unit appended. For example "a,b,3,4,5,6"
// has six fields: it is complete, it has five assignments, and the sixth field is dropped.
void checkLookup(const QString& text)
{
    const shopping::LookupAnswer answer = shopping::parseLookupAnswer(text);
    if (text.isEmpty()) {
        FUZZ_CHECK(answer.noRebate && answer.assignments.empty() && !answer.complete);
        return;
    }
    const QStringList fields = text.split(u',');
    FUZZ_CHECK(!answer.noRebate);
    FUZZ_CHECK(answer.complete == (fields.size() >= 5));
    // Assignments stop at five however many fields there are, and only text with at least five
    // fields counts as complete.
    FUZZ_CHECK(answer.assignments.size() == static_cast<std::size_t>(std::min<qsizetype>(fields.size(), 5)));
    static const shopping::LookupTarget order[] = {shopping::LookupTarget::Name, shopping::LookupTarget::Link,
        shopping::LookupTarget::Price, shopping::LookupTarget::Ratio, shopping::LookupTarget::Saving};
    static const QString units[] = {
        QString(), QString(), QStringLiteral("元"), QStringLiteral("%"), QStringLiteral("元")};
    for (std::size_t i = 0; i < answer.assignments.size(); ++i) {
        FUZZ_CHECK(answer.assignments[i].target == order[i]);
        FUZZ_CHECK(answer.assignments[i].text == fields.at(static_cast<qsizetype>(i)) + units[i]);
    }
}

// A decimal integer with an optional sign that fits 32 bits, read without
// the parser under test.
std::optional<int> referenceInt(const QString& text)
{
    // Accepts one optional sign followed only by ASCII digits, so "+" alone or "1e3" gives
    // nullopt.
    QString digits = text;
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits.remove(0, 1);
    }
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;
    while (digits.size() > 1 && digits.front() == u'0') digits.remove(0, 1);
    // Leading zeros are stripped first, so "000012" is not refused for its length. After that,
    // more than ten digits cannot fit in an int, and refusing them also keeps toLongLong from
    // overflowing.
    if (digits.size() > 10) return std::nullopt;
    long long value = digits.toLongLong();
    if (negative) value = -value;
    // "-2147483648" passes this range check, while "2147483648" gives nullopt.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

// pageCount must round up: at least one page, and pages times kRecordsPerPage covers the total
// with less than a full page to spare.
void checkPaging(int total, int page)
{
    const int pages = shopping::pageCount(total);
    FUZZ_CHECK(pages >= 1);
    if (total <= shopping::kRecordsPerPage) {
        FUZZ_CHECK(pages == 1);
    } else {
        // The product is taken in long long so that a total near the int maximum cannot overflow
        // it.
        const long long covered = static_cast<long long>(pages) * shopping::kRecordsPerPage;
        FUZZ_CHECK(covered >= total && covered - total < shopping::kRecordsPerPage);
    }
    const shopping::PagingButtons buttons = shopping::pagingButtons(page, pages);
    // The page number may be 0 or past the count. On a list of more than one page, page 0
    // therefore shows both buttons, because only exactly 1 hides prev and only exactly pages hides
    // next.
    if (pages == 1) {
        FUZZ_CHECK(!buttons.prev && !buttons.next);
    } else {
        FUZZ_CHECK(buttons.prev == (page != 1));
        FUZZ_CHECK(buttons.next == (page != pages));
    }
    FUZZ_CHECK(shopping::pageInfoText(total, page, pages) ==
        QStringLiteral("共") + QString::number(total) + QStringLiteral("条记录，第") + QString::number(page) +
            QStringLiteral("页，共") + QString::number(pages) + QStringLiteral("页"));
}

// Records are the elements before the last "|", and the last element is the total. Marketplace
// rows need 4 fields and Mall rows need 6. Fields beyond that number are dropped, and the last
// kept field becomes the status cell.
void checkList(shopping::ListKind kind, const QString& text, int page)
{
    const shopping::ListPage result = shopping::parseListAnswer(kind, text);
    const qsizetype needed = kind == shopping::ListKind::Marketplace ? 4 : 6;
    const QStringList elements = text.split(u'|');
    const qsizetype records = elements.size() - 1;

    // Rows are the leading records with enough fields, one row per record.
    qsizetype good = 0;
    while (good < records && elements.at(good).count(u',') + 1 >= needed) ++good;
    FUZZ_CHECK(result.rows.size() == static_cast<std::size_t>(good));
    for (qsizetype r = 0; r < good; ++r) {
        const QStringList fields = elements.at(r).split(u',');
        const QStringList& cells = result.rows[static_cast<std::size_t>(r)];
        FUZZ_CHECK(cells.size() == needed);
        for (qsizetype f = 0; f + 1 < needed; ++f) FUZZ_CHECK(cells.at(f) == fields.at(f));
        FUZZ_CHECK(cells.last() == (fields.at(needed - 1) == u"1" ? kPaid : kUnpaid));
    }
    // The first short record stops the parse and nothing counts as read. For example, the Mall
    // record "a,b,c" gives "List index out of bounds (3)".
    if (good < records) {
        const qsizetype have = elements.at(good).count(u',') + 1;
        FUZZ_CHECK(!result.recordsRead && !result.totalRead && result.total == 0);
        FUZZ_CHECK(result.failure == QStringLiteral("List index out of bounds (%1)").arg(have));
        return;
    }
    FUZZ_CHECK(result.recordsRead);
    // Text without any "|" has no records, so the whole text is read as the total.
    const std::optional<int> total = referenceInt(elements.last());
    FUZZ_CHECK(result.totalRead == total.has_value());
    if (!total) {
        FUZZ_CHECK(result.total == 0);
        FUZZ_CHECK(result.failure == QStringLiteral("'%1' is not a valid integer value").arg(elements.last()));
        return;
    }
    FUZZ_CHECK(result.failure.isEmpty());
    FUZZ_CHECK(result.total == *total);
    checkPaging(result.total, page);
    // This second pass checks the last page, where next must be hidden. max keeps the page at 1 or
    // more.
    checkPaging(result.total, std::max(1, shopping::pageCount(result.total)));
}

void checkLogin(const QString& text)
{
    const std::optional<account::LoginAnswer> answer = account::parseLoginAnswer(text);
    const qsizetype bar = text.indexOf(u'|');
    // The answer splits at the first "|" and at the first "^" after it. The code part keeps the
    // rest, even if it holds further "|" or "^".
    const bool accepted = bar >= 0 && text.indexOf(u'^', bar + 1) >= 0;
    FUZZ_CHECK(answer.has_value() == accepted);
    if (!answer) return;
    FUZZ_CHECK(!answer->points.contains(u'|'));
    FUZZ_CHECK(!answer->alipay.contains(u'^'));
    FUZZ_CHECK(answer->points + u'|' + answer->alipay + u'^' + answer->code == text);
}

// Unlike checkList, short records are not refused: each one still gives three cells, with missing
// fields filled in as empty or unpaid. The last element becomes the withdrawable amount.
void checkPayouts(const QString& text)
{
    const account::PayoutList list = account::parsePayoutList(text);
    const QStringList elements = text.split(u'|');
    FUZZ_CHECK(list.rows.size() == static_cast<std::size_t>(elements.size() - 1));
    FUZZ_CHECK(list.withdrawable == elements.last());
    for (std::size_t r = 0; r < list.rows.size(); ++r) {
        const QStringList fields = elements.at(static_cast<qsizetype>(r)).split(u',');
        const QStringList& cells = list.rows[r];
        FUZZ_CHECK(cells.size() == 3);
        FUZZ_CHECK(cells.at(0) == fields.at(0));
        FUZZ_CHECK(cells.at(1) == (fields.size() > 1 ? fields.at(1) : QString()));
        FUZZ_CHECK(cells.at(2) == (fields.size() > 2 && fields.at(2) == u"1" ? kPaid : kUnpaid));
    }
}

void checkAccountText(const QString& text)
{
    // The trimmed text must lie inside the original, start and end above code 32 (space and
    // below), and be unchanged by trimming it again.
    const QString trimmed = account::trimLowBytes(text);
    FUZZ_CHECK(text.contains(trimmed));
    FUZZ_CHECK(trimmed.isEmpty() || (trimmed.front().unicode() > 32 && trimmed.back().unicode() > 32));
    FUZZ_CHECK(account::trimLowBytes(trimmed) == trimmed);
    // The byte length is counted in the GBK code page that FuzzGbkCodepage.h fixes. fitsBytes must
    // accept exactly that many bytes and refuse one fewer.
    const qsizetype bytes = pemvaro::codepage::byteLength(text);
    FUZZ_CHECK(bytes == pemvaro::codepage::fromUnicode(text).size());
    FUZZ_CHECK(account::fitsBytes(text, static_cast<int>(bytes)));
    FUZZ_CHECK(!account::fitsBytes(text, static_cast<int>(bytes) - 1));
    // An account passes if it contains "@" or is exactly 11 bytes long.
    FUZZ_CHECK(account::isAcceptableAlipayAccount(text) == (text.contains(u'@') || bytes == 11));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is no selector.
    if (size == 0) return 0;
    // The low three bits choose the grammar, with 6 and 7 both taking the default path. The
    // remaining five bits give pages 0 to 31.
    const int selector = data[0] % 8;
    const int page = data[0] / 8; // 0 to 31: beyond the count and 0 included
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (selector) {
    case 0:
        checkLookup(text);
        break;
    case 1:
    case 2:
        checkList(selector == 1 ? shopping::ListKind::Marketplace : shopping::ListKind::Mall, text, page);
        break;
    case 3:
        checkLogin(text);
        break;
    case 4:
        checkPayouts(text);
        break;
    case 5:
        checkAccountText(text);
        break;
    default:
        // An answer as the channel hands it over, through every grammar.
        const QString answer = pemvaro::DecodeAnswer(
            QByteArrayView(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
        checkLookup(answer);
        checkList(shopping::ListKind::Marketplace, answer, page);
        checkList(shopping::ListKind::Mall, answer, page);
        checkLogin(answer);
        checkPayouts(answer);
        break;
    }
    return 0;
}
