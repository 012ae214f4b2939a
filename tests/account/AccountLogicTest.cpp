#include "account/AccountLogic.h"
#include "service/Config.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

using namespace pemvaro::account;

namespace {

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

class AccountLogic : public testing::Test {
protected:
    void SetUp() override
    {
        pemvaro::Config c = pemvaro::Config::fromEnvironment();
        c.codepage = "GBK";
        pemvaro::Config::setCurrent(c);
    }
};

TEST_F(AccountLogic, LoginAnswerAccepted)
{
    const auto a = parseLoginAnswer(u("12|abc^77"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->points, u("12"));
    EXPECT_EQ(a->alipay, u("abc"));
    EXPECT_EQ(a->code, u("77"));

    const auto b = parseLoginAnswer(u("5|^3"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->points, u("5"));
    EXPECT_TRUE(b->alipay.isEmpty());
    EXPECT_EQ(b->code, u("3"));

    // The code runs to the end, untrimmed; later separators belong to it.
    const auto c = parseLoginAnswer(u("|a@b.c^ 9|^x \n"));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->points.isEmpty());
    EXPECT_EQ(c->alipay, u("a@b.c"));
    EXPECT_EQ(c->code, u(" 9|^x \n"));
}

TEST_F(AccountLogic, LoginAnswerRejected)
{
    for (const char* answer : {"0", "", "1|x", "1^2|x", "abc^"}) EXPECT_FALSE(parseLoginAnswer(u(answer))) << answer;
}

TEST_F(AccountLogic, PayoutListWithRecords)
{
    const PayoutList list = parsePayoutList(u("T1,25.5,1|T2,10,0|3.5"));
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows[0], (QStringList{u("T1"), u("25.5"), u("已返")}));
    EXPECT_EQ(list.rows[1], (QStringList{u("T2"), u("10"), u("否")}));
    EXPECT_EQ(list.withdrawable, u("3.5"));
}

TEST_F(AccountLogic, PayoutListWithoutRecords)
{
    const PayoutList zero = parsePayoutList(u("0"));
    EXPECT_TRUE(zero.rows.empty());
    EXPECT_EQ(zero.withdrawable, u("0"));

    const PayoutList empty = parsePayoutList(QString());
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.withdrawable.isEmpty());
}

TEST_F(AccountLogic, PayoutListShortRecordsAndOddTail)
{
    // Missing cells stay empty; a missing or odd flag reads as not paid;
    // fields after the third are ignored; a trailing "|" leaves no amount.
    const PayoutList list = parsePayoutList(u("T1|T2,5||T3,7, 1|T4,8,1,x|"));
    ASSERT_EQ(list.rows.size(), 5u);
    EXPECT_EQ(list.rows[0], (QStringList{u("T1"), QString(), u("否")}));
    EXPECT_EQ(list.rows[1], (QStringList{u("T2"), u("5"), u("否")}));
    EXPECT_EQ(list.rows[2], (QStringList{QString(), QString(), u("否")}));
    EXPECT_EQ(list.rows[3], (QStringList{u("T3"), u("7"), u("否")}));
    EXPECT_EQ(list.rows[4], (QStringList{u("T4"), u("8"), u("已返")}));
    EXPECT_TRUE(list.withdrawable.isEmpty());
}

TEST_F(AccountLogic, AlipayAccountRule)
{
    EXPECT_TRUE(isAcceptableAlipayAccount(u("a@b")));
    EXPECT_TRUE(isAcceptableAlipayAccount(u("@")));
    EXPECT_TRUE(isAcceptableAlipayAccount(u("13800138000"))); // 11 digits
    EXPECT_TRUE(isAcceptableAlipayAccount(u("张三李四王x"))); // 5 x 2 + 1 bytes
    EXPECT_FALSE(isAcceptableAlipayAccount(u("1380013800"))); // 10 digits
    EXPECT_FALSE(isAcceptableAlipayAccount(u("138001380001"))); // 12 digits
    EXPECT_FALSE(isAcceptableAlipayAccount(u("张三李四王五"))); // 6 characters, 12 bytes
    EXPECT_FALSE(isAcceptableAlipayAccount(QString()));
}

TEST_F(AccountLogic, TrimmingOfLowBytes)
{
    EXPECT_EQ(trimLowBytes(u("  abc \t\r\n")), u("abc"));
    EXPECT_EQ(trimLowBytes(u("a b")), u("a b"));
    EXPECT_TRUE(trimLowBytes(u("   ")).isEmpty());
    EXPECT_EQ(trimLowBytes(QString(u("\x01x\x1f"))), u("x"));
    // The ideographic space is two bytes above 32 in the code page: kept.
    EXPECT_EQ(trimLowBytes(u("\u3000a\u3000")), u("\u3000a\u3000"));
}

TEST_F(AccountLogic, ByteLimit)
{
    const QString fifteen = QString(15, QChar(0x5F20)); // 张
    EXPECT_TRUE(fitsBytes(fifteen, kCredentialBytes));
    EXPECT_FALSE(fitsBytes(fifteen + QChar(0x5F20), kCredentialBytes));
    EXPECT_FALSE(fitsBytes(fifteen + u("a"), kCredentialBytes));
    EXPECT_TRUE(fitsBytes(QString(30, u'a'), kCredentialBytes));
    EXPECT_FALSE(fitsBytes(QString(31, u'a'), kCredentialBytes));
}

// A change cut to the byte limit: what was put in lies before the cursor.
TEST_F(AccountLogic, EditCutToTheLimit)
{
    const QString zhang(QChar(0x5F20));
    // Whatever fits passes unchanged.
    auto r = fitEdit(u("ab"), u("abc"), 3, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, u("abc"));
    EXPECT_EQ(r->cursor, 3);
    // Inserted between kept ends, cut to the whole characters that fit.
    r = fitEdit(u("ab"), u("a") + zhang + zhang + u("xb"), 4, 6);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, u("a") + zhang + zhang + u("b"));
    EXPECT_EQ(r->cursor, 3);
    // Nothing fits and nothing was taken away: refused.
    EXPECT_FALSE(fitEdit(u("abcd"), u("abc") + zhang + u("d"), 4, 5));
    // A replaced selection still goes, even when nothing of the paste fits.
    r = fitEdit(u("abcd"), u("a") + zhang + u("d"), 2, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, u("ad"));
    EXPECT_EQ(r->cursor, 1);
    // Repeated letters: the cursor tells where the paste ended.
    r = fitEdit(u("aa"), u("aaaaa"), 5, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, u("aaa"));
    // An old text already over the limit takes nothing more.
    EXPECT_FALSE(fitEdit(u("abcdef"), u("abcdefg"), 7, 4));
}

TEST_F(AccountLogic, EditCutNeverSplitsASurrogatePair)
{
    pemvaro::Config c = pemvaro::Config::current();
    c.codepage = "GB18030"; // four bytes for a character beyond the BMP
    pemvaro::Config::setCurrent(c);
    const QString smile = u("\U0001F600");
    ASSERT_EQ(smile.size(), 2);
    auto r = fitEdit(QString(25, u'a'), QString(25, u'a') + smile + smile, 29, 30);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, QString(25, u'a') + smile);
    EXPECT_EQ(r->cursor, 27);
    EXPECT_FALSE(fitEdit(QString(27, u'a'), QString(27, u'a') + smile, 29, 30));
}

TEST_F(AccountLogic, Captions)
{
    EXPECT_EQ(withdrawableCaption(u("3.5")), u("您当前可提款：3.5元，请输入您的支付宝帐号："));
    EXPECT_EQ(withdrawableCaption(QString()), u("您当前可提款：元，请输入您的支付宝帐号："));
    EXPECT_EQ(userInfoCaption(u("张三")), u("用户名：张三"));
    EXPECT_EQ(pointsCaption(u("12")), u("积分：12"));
}

// A payout row's time carries no zone, whichever way the locale's long-time
// form writes it (Linux locales write one; Windows ones do not).
TEST_F(AccountLogic, RequestTimeHasNoZone)
{
    const QDateTime at(QDate(2026, 12, 16), QTime(15, 33, 8));
    const struct {
        const char* locale;
        const char* shown;
    } cases[] = {
        {"zh_CN", "2026/12/16 15:33:08"}, // zone first: "t HH:mm:ss"
        {"de_DE", "16.12.26 15:33:08"}, // zone last
        {"zh_TW", "2026/12/16 B15:33:08"}, // zone in brackets
        {"fa_IR", "۲۰۲۶/۱۲/۱۶ ۱۵:۳۳:۰۸"}, // zone in parentheses
        {"ja_JP", "2026/12/16 15時33分08秒"},
    };
    for (const auto& c : cases) {
        const QString shown = requestTimeText(at, QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(shown, u(c.shown)) << c.locale;
        EXPECT_FALSE(shown.contains(u("UTC")) || shown.contains(u("CST"))) << c.locale;
    }
}

TEST_F(AccountLogic, TimeFormatWithoutZone)
{
    const struct {
        const char* format;
        const char* kept;
    } cases[] = {
        {"t HH:mm:ss", "HH:mm:ss"}, {"h:mm:ss AP t", "h:mm:ss AP"}, {"HH:mm:ss tttt", "HH:mm:ss"},
        {"tHH:mm:ss", "HH:mm:ss"}, {"H:mm:ss (t)", "H:mm:ss"}, {"Bh:mm:ss [t]", "Bh:mm:ss"},
        {"HH:mm:ss 't' t", "HH:mm:ss 't'"}, // quoted text is literal
        {"HH 'o''clock t' mm t", "HH 'o''clock t' mm"}, {"H:mm:ss", "H:mm:ss"}, // nothing to drop (a Windows long time)
    };
    for (const auto& c : cases) EXPECT_EQ(withoutTimeZone(u(c.format)), u(c.kept)) << c.format;
}

} // namespace
