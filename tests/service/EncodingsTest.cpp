#include "service/Encodings.h"
#include "service/Config.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <string>

using pemvaro::Config;
namespace codepage = pemvaro::codepage;

namespace {

class Encodings : public testing::Test {
protected:
    void SetUp() override
    {
        Config c = Config::fromEnvironment();
        c.codepage = "GBK";
        Config::setCurrent(c);
    }
};

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

std::string hexOf(const QByteArray& b)
{
    return b.toHex().toUpper().toStdString();
}

// ---------------------------------------------------------------- query values

TEST_F(Encodings, QueryValueExamples)
{
    const std::pair<QByteArray, const char*> cases[] = {
        {"", ""},
        {"abcXYZ019", "abcXYZ019"},
        {"a.b_c-d", "a.b_c-d"},
        {"!$'()*-.@_", "!$'()*-.@_"},
        {"a/b", "a%2Fb"},
        {"p&ss #1", "p%26ss+%231"},
        {"%+=?#\\~\"<>", "%25%2B%3D%3F%23%5C%7E%22%3C%3E"},
        {u("张三 a&b").toUtf8(), "%E5%BC%A0%E4%B8%89+a%26b"},
        {QByteArray("\x00\x7F\x80\xFF", 4), "%00%7F%80%FF"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pemvaro::EncodeQueryValue(in).toStdString(), out) << hexOf(in);
}

// Exactly 72 bytes pass; every other byte but the blank takes three characters.
TEST_F(Encodings, QueryValueLeavesOnlyTheSeventyTwoSafeBytes)
{
    int passing = 0;
    for (int b = 0; b < 256; ++b) {
        const QByteArray in(1, static_cast<char>(b));
        const QByteArray out = pemvaro::EncodeQueryValue(in);
        if (out == in)
            ++passing;
        else if (b == ' ')
            EXPECT_EQ(out, "+");
        else
            EXPECT_EQ(out, "%" + in.toHex().toUpper()) << b;
    }
    EXPECT_EQ(passing, 72);
}

// ---------------------------------------------------------------- splitting

TEST_F(Encodings, SplitKeepsEveryElement)
{
    struct Case {
        const char* text;
        char delimiter;
        QStringList parts;
    };
    const Case cases[] = {
        {"a,,b,", ',', {"a", "", "b", ""}},
        {"", ',', {""}},
        {"abc", ',', {"abc"}},
        {"|", '|', {"", ""}},
        {"x,1,2|y,3,4|17", '|', {"x,1,2", "y,3,4", "17"}},
        {" a , b ", ',', {" a ", " b "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pemvaro::SplitText(u(c.text), QChar::fromLatin1(c.delimiter)), c.parts) << c.text;
}

// ---------------------------------------------------------------- answers

TEST_F(Encodings, AnswerDecoding)
{
    struct Case {
        QByteArray body;
        const char* text; // UTF-8 of the expected answer text
    };
    const Case cases[] = {
        {"0", "0"},
        {"", ""},
        {"1,2|3", "1,2|3"},
        {u("张三,12.50").toUtf8(), "张三,12.50"},
        {"\xE2\x82\xAC", "€"}, // GBK (code page 936) holds the euro sign
        {"a\xF0\x9F\x98\x80"
         "b",
            "a?b"}, // a four-byte sequence: not in the code page
        {u("한").toUtf8(), "?"}, // Hangul: not in the code page
        {"\xEF\xBB\xBF"
         "0",
            "?0"}, // a byte-order mark stays a character
        {"a\xE2\x80\x8B"
         "b",
            "a?b"}, // so does a zero-width space
        {"a\xE4\xB8", ""}, // cut off by the end
        {"a\xE4\x41\x80", ""}, // bad continuation byte
        {"\xC3\xDC\xC2\xEB", ""}, // GBK bytes, not UTF-8
        {"\xC0\xAF", ""}, // overlong form
        {"\xED\xA0\x80", ""}, // encoded surrogate
        {"\x80", ""}, // stray continuation byte
        {QByteArray("a\0b", 3), QByteArray("a\0b", 3).constData()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hexOf(c.body));
        const QString text = pemvaro::DecodeAnswer(c.body);
        if (c.body.contains('\0'))
            EXPECT_EQ(text, QString::fromLatin1(c.body));
        else
            EXPECT_EQ(text.toStdString(), c.text);
    }
}

// An answer of many megabytes is decoded into room of its own, sized for the
// worst case: the text is cut to what the bytes held, and a fault anywhere in
// it, the very end included, still leaves nothing.
TEST_F(Encodings, LargeAnswersDecodeLikeSmallOnes)
{
    const QByteArray record = u("韩版修身连衣裙 夏季新款 12,5%,3.5,1|").toUtf8();
    QByteArray body;
    while (body.size() < 6 * 1024 * 1024) body += record;
    const QString one = pemvaro::DecodeAnswer(record);
    const QString whole = pemvaro::DecodeAnswer(body);
    ASSERT_EQ(whole.size(), one.size() * (body.size() / record.size()));
    EXPECT_EQ(whole, one.repeated(body.size() / record.size()));

    struct Case {
        const char* what;
        QByteArray tail;
    };
    for (const Case& c : {Case{"cut off by the end", "\xE4\xB8"}, Case{"a stray continuation byte", "\x80"},
             Case{"a character the code page lacks", u("한").toUtf8()}}) {
        SCOPED_TRACE(c.what);
        const QString text = pemvaro::DecodeAnswer(body + c.tail);
        if (c.tail == u("한").toUtf8()) {
            ASSERT_EQ(text.size(), whole.size() + 1);
            EXPECT_EQ(text.back(), u'?');
        } else {
            EXPECT_TRUE(text.isEmpty());
        }
    }
}

// ---------------------------------------------------------------- code page

TEST_F(Encodings, CodePageBytes)
{
    QString loneHighAtEnd = u("ab");
    loneHighAtEnd.append(QChar(0xD800));
    QString loneLowInside = u("a");
    loneLowInside.append(QChar(0xDC00));
    loneLowInside.append(u("b"));

    const std::pair<QString, const char*> cases[] = {
        {u("密码"), "C3DCC2EB"},
        {u("张三123"), "D5C5C8FD313233"},
        {u("a한b"), "613F62"},
        {u("a😀b"), "613F62"},
        // Characters the converter would otherwise drop without a trace.
        {u("a\u200Bb"), "613F62"},
        {u("a") + QChar(0xFEFF) + u("b"), "613F62"},
        {loneHighAtEnd, "61623F"},
        {loneLowInside, "613F62"},
    };
    for (const auto& [text, hex] : cases) EXPECT_EQ(hexOf(codepage::fromUnicode(text)), hex) << text.toStdString();

    EXPECT_EQ(codepage::toUnicode(QByteArray::fromHex("C3DCC2EB")), u("密码"));
    EXPECT_EQ(codepage::byteLength(u("密码ab")), 6);
    EXPECT_EQ(codepage::normalized(u("张三한")), u("张三?"));
}

// Texts of any length keep the rule: each character the code page cannot hold
// (ignorable ones included) is exactly one "?", wherever it stands.
TEST_F(Encodings, LongTextsKeepOneQuestionMarkPerCharacter)
{
    const QString ignorable[] = {
        QString(QChar(0x200B)), QString(QChar(0xFEFF)), QString(QChar(0x00AD)), QString(QChar(0x2060)), u("한")};
    QString text;
    QString expected;
    for (int i = 0; i < 2000; ++i) {
        text += u("张三 ") + QString::number(i) + ignorable[i % 5] + u(",5%|");
        expected += u("张三 ") + QString::number(i) + u("?,5%|");
    }
    EXPECT_EQ(codepage::normalized(text), expected);
    EXPECT_EQ(pemvaro::DecodeAnswer(text.toUtf8()), expected);
    EXPECT_EQ(codepage::toUnicode(codepage::fromUnicode(text)), expected);
    EXPECT_EQ(codepage::byteLength(text), codepage::fromUnicode(expected).size());
}

// A whole text converts as its characters do one by one, for every character
// of the Basic Multilingual Plane.
TEST_F(Encodings, WholeTextsConvertAsTheirCharacters)
{
    QString all;
    QByteArray oneByOne;
    QString readBack;
    for (char16_t c = 1; c != 0; ++c) {
        if (QChar::isSurrogate(c)) continue;
        const QString one(QChar{c});
        const QByteArray bytes = codepage::fromUnicode(one);
        ASSERT_FALSE(bytes.isEmpty()) << int(c);
        all += one;
        oneByOne += bytes;
        readBack += codepage::normalized(one);
    }
    EXPECT_EQ(codepage::fromUnicode(all), oneByOne);
    EXPECT_EQ(codepage::normalized(all), readBack);
    EXPECT_EQ(codepage::toUnicode(oneByOne), readBack);
}

} // namespace
