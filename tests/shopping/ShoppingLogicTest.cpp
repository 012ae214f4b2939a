// The plain logic behind the shopping pages: answers, page counts, paging
// buttons and the category table.
#include "shopping/Categories.h"
#include "shopping/FillPace.h"
#include "shopping/ListAnswer.h"
#include "shopping/LookupAnswer.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>

// The printer sits in Qt's namespace so that Google Test finds it by argument-dependent lookup and
// shows a mismatched QString as quoted text instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace pemvaro::shopping {
namespace {

using Q = QString;

// Turns the assignments into target and text pairs, keeping their order, so that a whole answer
// can be checked with one EXPECT_EQ.
std::vector<std::pair<LookupTarget, QString>> flatten(const LookupAnswer& a)
{
    std::vector<std::pair<LookupTarget, QString>> out;
    for (const auto& x : a.assignments) out.emplace_back(x.target, x.text);
    return out;
}

// Five comma-separated fields go to Name, Link, Price, Ratio and Saving in that order; price and
// saving gain 元 and the ratio gains %.
TEST(LookupAnswer, FiveFieldsFillEveryTargetWithUnits)
{
    const LookupAnswer a = parseLookupAnswer(Q("A,B,9.9,5,0.5"));
    EXPECT_FALSE(a.noRebate);
    EXPECT_TRUE(a.complete);
    const decltype(flatten(a)) expected{{LookupTarget::Name, Q("A")}, {LookupTarget::Link, Q("B")},
        {LookupTarget::Price, Q("9.9元")}, {LookupTarget::Ratio, Q("5%")}, {LookupTarget::Saving, Q("0.5元")}};
    EXPECT_EQ(flatten(a), expected);
    // Extra fields are ignored.
    EXPECT_EQ(flatten(parseLookupAnswer(Q("A,B,9.9,5,0.5,X,Y"))), expected);
}

TEST(LookupAnswer, MissingFieldsStopAfterThePresentOnes)
{
    // Three fields give three assignments and an incomplete answer; the price, the third, still
    // carries its unit.
    LookupAnswer a = parseLookupAnswer(Q("A,B,9.9"));
    EXPECT_FALSE(a.complete);
    EXPECT_FALSE(a.noRebate);
    ASSERT_EQ(a.assignments.size(), 3u);
    EXPECT_EQ(a.assignments[2].text, Q("9.9元"));

    a = parseLookupAnswer(Q("X"));
    EXPECT_FALSE(a.complete);
    ASSERT_EQ(a.assignments.size(), 1u);
    EXPECT_EQ(a.assignments[0].target, LookupTarget::Name);
    EXPECT_EQ(a.assignments[0].text, Q("X"));

    // Empty fields are still fields.
    a = parseLookupAnswer(Q(",,,,"));
    EXPECT_TRUE(a.complete);
    EXPECT_EQ(a.assignments[4].text, Q("元"));
}

// Only an answer with no text at all is read as no rebate, and it assigns nothing.
TEST(LookupAnswer, EmptyAnswerMeansNoRebate)
{
    const LookupAnswer a = parseLookupAnswer(Q());
    EXPECT_TRUE(a.noRebate);
    EXPECT_TRUE(a.assignments.empty());
}

// Records are split on |, and the last piece is the total; the fourth field of each record, the
// paid flag, becomes its caption.
TEST(ListAnswer, MarketplaceRecordsAndTotal)
{
    const ListPage p = parseListAnswer(ListKind::Marketplace, Q("A,5%,1.2,1|B,3%,0.5,0|2"));
    EXPECT_TRUE(p.failure.isEmpty());
    EXPECT_TRUE(p.recordsRead);
    EXPECT_TRUE(p.totalRead);
    EXPECT_EQ(p.total, 2);
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0], QStringList({"A", "5%", "1.2", "已返"}));
    EXPECT_EQ(p.rows[1], QStringList({"B", "3%", "0.5", "否"}));
}

TEST(ListAnswer, PaidFlagComparesExactly)
{
    // Only the exact text 1 means paid; a leading zero, any whitespace, an empty flag or other
    // words all read as 否.
    EXPECT_EQ(paidCaption(u"1"), Q("已返"));
    for (const char16_t* flag : {u"01", u"1 ", u" 1", u"", u"0", u"yes"}) EXPECT_EQ(paidCaption(flag), Q("否"));
}

TEST(ListAnswer, MallRecordShowsFiveFieldsAndThePaidFlagOfTheSixth)
{
    // The mall record's sixth field is the paid flag; a seventh field is dropped rather than
    // shown.
    const ListPage p =
        parseListAnswer(ListKind::Mall, Q("N1,2012-01-02 10:00,99,3.5,已确认,1,extra|N2,t,1,0.1,待确认,0|30"));
    ASSERT_TRUE(p.failure.isEmpty()) << p.failure.toStdString();
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0], QStringList({"N1", "2012-01-02 10:00", "99", "3.5", "已确认", "已返"}));
    EXPECT_EQ(p.rows[1].last(), Q("否"));
    EXPECT_EQ(p.total, 30);
}

TEST(ListAnswer, TotalAloneGivesNoRows)
{
    const ListPage p = parseListAnswer(ListKind::Marketplace, Q("0"));
    EXPECT_TRUE(p.rows.empty());
    EXPECT_TRUE(p.totalRead);
    EXPECT_EQ(p.total, 0);
}

TEST(ListAnswer, ShortRecordEndsReadingWithTheRowsBeforeIt)
{
    // Record B has only two fields, so reading index 2 fails; the well-formed C after it is never
    // read, and neither is the total.
    ListPage p = parseListAnswer(ListKind::Marketplace, Q("A,5%,1.2,1|B,3%|C,1%,1,1|3"));
    EXPECT_FALSE(p.recordsRead);
    EXPECT_FALSE(p.totalRead);
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0][0], Q("A"));
    EXPECT_EQ(p.failure, Q("List index out of bounds (2)"));

    // A mall record needs its paid flag too.
    p = parseListAnswer(ListKind::Mall, Q("N1,t,9,1,ok|1"));
    EXPECT_TRUE(p.rows.empty());
    EXPECT_EQ(p.failure, Q("List index out of bounds (5)"));
}

TEST(ListAnswer, TotalThatIsNotADecimalIntegerFailsAfterTheRows)
{
    struct Case {
        const char* answer;
        const char* failure;
        std::size_t rows;
    };
    // The failure rows keep the records read before the total. 9999999999 is rejected because it
    // does not fit an int, and a trailing space is not trimmed. An empty answer reads no records,
    // yet the records still count as read.
    for (const Case& c :
        {Case{"", "'' is not a valid integer value", 0}, Case{"A,5%,1.2,1|", "'' is not a valid integer value", 1},
            Case{"A,5%,1.2,1|x", "'x' is not a valid integer value", 1},
            Case{"A,5%,1.2,1|2 ", "'2 ' is not a valid integer value", 1},
            Case{"9999999999", "'9999999999' is not a valid integer value", 0}}) {
        const ListPage p = parseListAnswer(ListKind::Marketplace, Q(c.answer));
        EXPECT_TRUE(p.recordsRead) << c.answer;
        EXPECT_FALSE(p.totalRead) << c.answer;
        EXPECT_EQ(p.rows.size(), c.rows) << c.answer;
        EXPECT_EQ(p.failure, Q(c.failure)) << c.answer;
    }
}

TEST(ListAnswer, DecimalIntegers)
{
    int v = 7;
    // A sign is allowed and the full int range fits, from -2147483648 to +2147483647.
    EXPECT_TRUE(parseDecimalInt(u"-5", v));
    EXPECT_EQ(v, -5);
    EXPECT_TRUE(parseDecimalInt(u"+2147483647", v));
    EXPECT_EQ(v, 2147483647);
    EXPECT_TRUE(parseDecimalInt(u"-2147483648", v));
    EXPECT_EQ(v, -2147483647 - 1);
    // One past the largest int, decimals, whitespace, exponents, hex and a full-width digit are
    // all refused.
    for (const char16_t* bad : {u"", u"-", u"2147483648", u"1.5", u" 1", u"1e3", u"0x10", u"１"})
        EXPECT_FALSE(parseDecimalInt(bad, v)) << QString::fromUtf16(bad).toStdString();
}

TEST(Paging, PageCounts)
{
    // Twenty records fill a page, rounded up: 41 gives 3. Zero and negative totals still give one
    // page, and the largest int gives 107374183 without wrapping.
    const std::pair<int, int> cases[] = {
        {0, 1}, {20, 1}, {21, 2}, {39, 2}, {40, 2}, {41, 3}, {-5, 1}, {2147483647, 107374183}};
    for (const auto& [total, pages] : cases) EXPECT_EQ(pageCount(total), pages) << total;
}

TEST(Paging, PageInfoText)
{
    EXPECT_EQ(pageInfoText(0, 1, 1), Q("共0条记录，第1页，共1页"));
    EXPECT_EQ(pageInfoText(41, 2, 3), Q("共41条记录，第2页，共3页"));
}

TEST(Paging, ButtonTable)
{
    struct Case {
        int page, pages;
        bool prev, next;
    };
    // With one page neither button opens, even on page 3. Otherwise prev opens past page 1, and
    // next opens whenever the page is not the last, so page 4 of 3 leaves both open.
    for (const Case& c : {Case{1, 1, false, false}, Case{3, 1, false, false}, Case{1, 3, false, true},
             Case{2, 3, true, true}, Case{3, 3, true, false}, Case{4, 3, true, true}}) {
        const PagingButtons b = pagingButtons(c.page, c.pages);
        EXPECT_EQ(b.prev, c.prev) << c.page << "/" << c.pages;
        EXPECT_EQ(b.next, c.next) << c.page << "/" << c.pages;
    }
}

// The rows of the next turn fit the time budget at the pace of the last batch:
// a quick batch at most doubles the next, a slow one shrinks it at once, and
// the size stays within its bounds.
TEST(FillPace, BatchesFitTheBudgetWithinBounds)
{
    using namespace std::chrono_literals;
    const std::size_t first = FillPace::kFirstBatch;
    const auto budget = std::chrono::duration_cast<std::chrono::nanoseconds>(FillPace::kBudget);
    struct Case {
        const char* what;
        std::size_t rows;
        std::chrono::nanoseconds took;
        std::size_t next;
    };
    // With F the first batch and B the budget: taking B keeps F, B/2 gives 2F, and B/10 or no time
    // is still capped at 2F. 4B gives F/4, while 1000B and an empty batch fall to the floor,
    // kFewest.
    for (const Case& c :
        {Case{"exactly the budget", first, budget, first}, Case{"half the budget", first, budget / 2, 2 * first},
            Case{"a tenth of the budget: doubled, no more", first, budget / 10, 2 * first},
            Case{"no measurable time: doubled, no more", first, 0ns, 2 * first},
            Case{"four times the budget", first, 4 * budget, first / 4},
            Case{"a stall far beyond the budget", first, 1000 * budget, FillPace::kFewest},
            Case{"an empty batch", 0, 1ms, FillPace::kFewest}}) {
        FillPace pace;
        // A fresh pace always starts at the first batch size, before any timing is known.
        EXPECT_EQ(pace.nextBatch(), first) << c.what;
        pace.measured(c.rows, c.took);
        EXPECT_EQ(pace.nextBatch(), c.next) << c.what;
    }

    // Quick batches grow the size up to its ceiling and no further; one slow
    // batch brings it back down.
    FillPace pace;
    // Sixty-four doublings from the first size are enough to reach the ceiling; the check is that
    // it stops at kMost.
    for (int i = 0; i < 64; ++i) pace.measured(pace.nextBatch(), 1us);
    EXPECT_EQ(pace.nextBatch(), FillPace::kMost);
    // A batch that takes twice the budget halves the size at once.
    pace.measured(pace.nextBatch(), 2 * budget);
    EXPECT_EQ(pace.nextBatch(), FillPace::kMost / 2);
}

TEST(Categories, TableOfCaptionsAndKinds)
{
    // The table has 21 captions, index 0 to 20. Index 0, 全部, maps to an empty kind, and indexes
    // outside the table give no kind at all.
    const QStringList captions = categoryCaptions();
    ASSERT_EQ(captions.size(), 21);
    EXPECT_EQ(captions.first(), Q("全部"));
    EXPECT_EQ(captions[4], Q("化妆品/美容"));
    EXPECT_EQ(captions[9], Q("箱包/鞋类/配饰"));
    EXPECT_EQ(captions.last(), Q("珠宝首饰"));
    EXPECT_EQ(categoryKind(0), Q(""));
    EXPECT_EQ(categoryKind(4), Q("25"));
    EXPECT_EQ(categoryKind(18), Q("23"));
    EXPECT_EQ(categoryKind(20), Q("26"));
    EXPECT_EQ(categoryKind(21), std::nullopt);
    EXPECT_EQ(categoryKind(-1), std::nullopt);
}

} // namespace
} // namespace pemvaro::shopping
