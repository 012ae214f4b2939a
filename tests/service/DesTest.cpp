#include "service/Des.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace des = pemvaro::des;

namespace {

const QByteArray kKey = "KT804wqmz";

QByteArray bytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

std::string str(const QByteArray& b)
{
    return b.toStdString();
}

// ---------------------------------------------------------------- block

struct BlockVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

void PrintTo(const BlockVector& v, std::ostream* os)
{
    *os << v.key << " " << v.plain << " -> " << v.cipher;
}

// FIPS 81 / NBS SP 500-20 known answers, also checked against OpenSSL.
const BlockVector kBlockVectors[] = {
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"}, // "Now is t"
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    // variable plaintext
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    // variable key
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    // permutation and substitution tables
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
};

class BlockCipher : public testing::TestWithParam<BlockVector> {};

TEST_P(BlockCipher, MatchesPublishedVectorBothWays)
{
    const auto& v = GetParam();
    const QByteArray key = bytes(v.key);
    const QByteArray plain = bytes(v.plain);
    const QByteArray cipher = bytes(v.cipher);
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());

    unsigned char out[8] = {};
    des::encryptBlock(k, reinterpret_cast<const unsigned char*>(plain.constData()), out);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 8).toHex().toUpper().toStdString(), v.cipher);

    des::decryptBlock(k, reinterpret_cast<const unsigned char*>(cipher.constData()), out);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 8).toHex().toUpper().toStdString(), v.plain);

    // The text layer enciphers a one-block text with the same block.
    if (!plain.endsWith('\0')) {
        EXPECT_EQ(str(des::EncryptToHex(plain, key)), v.cipher);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Published, BlockCipher, testing::ValuesIn(kBlockVectors), [](const testing::TestParamInfo<BlockVector>& info) {
        return std::string("key_") + info.param.key + "_plain_" + info.param.plain;
    });

// ---------------------------------------------------------------- text layer

// Stored forms made with an independent DES (OpenSSL, NUL-padded ECB): they
// pin padding, block order, key truncation and key padding, so that hex texts
// kept by existing installations still decipher.
TEST(TextCipher, StoredFormsMatchIndependentImplementation)
{
    struct Case {
        QByteArray password;
        QByteArray key;
        const char* hex;
    };
    const Case cases[] = {
        {"secret121", kKey, "8F59E6743F81D90E8C419334F70E4B1E"},
        {bytes("C3DCC2EB") /* 密码 in GBK */, kKey, "272149B6520A9B01"},
        {"pw", "KT80", "444B2ED4BC48CDE5"}, // short key, NUL-padded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        EXPECT_EQ(str(des::EncryptToHex(c.password, c.key)), c.hex);
        EXPECT_EQ(des::DecryptFromHex(c.hex, c.key), c.password);
    }
}

TEST(TextCipher, HexLengthIsSixteenDigitsPerStartedBlockAndRoundTrips)
{
    for (int length = 0; length <= 17; ++length) {
        SCOPED_TRACE(length);
        QByteArray password;
        for (int i = 0; i < length; ++i) password.append(static_cast<char>(0x41 + i * 13)); // ASCII and high bytes
        const QByteArray hex = des::EncryptToHex(password, kKey);
        EXPECT_EQ(hex.size(), (length + 7) / 8 * 16);
        for (const char ch : hex) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << ch;
        EXPECT_EQ(des::DecryptFromHex(hex, kKey), password);
        EXPECT_EQ(des::EncryptText(password, kKey).size(), hex.size() / 2);
    }
}

TEST(TextCipher, ArbitraryBytesRoundTrip)
{
    const QByteArray passwords[] = {
        bytes("D5C5C8FD313233"), // 张三123 in GBK
        QByteArray("a\0b", 3), // inner NUL
        QByteArray("\0\0\0\0\0\0\0\0x", 9), // a whole block of NULs first
        bytes("FF80FE01"),
        QByteArray("12345678"), // exactly one block: no padding block added
    };
    for (const auto& p : passwords) {
        SCOPED_TRACE(p.toHex().toStdString());
        EXPECT_EQ(des::DecryptFromHex(des::EncryptToHex(p, kKey), kKey), p);
        EXPECT_EQ(des::DecryptText(des::EncryptText(p, kKey), kKey), p);
    }
}

TEST(TextCipher, TrailingNulIsRefusedWithItsMessage)
{
    for (const QByteArray& p : {QByteArray(1, '\0'), QByteArray("abc\0", 4), QByteArray("12345678\0", 9)}) {
        SCOPED_TRACE(p.toHex().toStdString());
        try {
            (void)des::EncryptToHex(p, kKey);
            ADD_FAILURE() << "no error";
        } catch (const des::Error& e) {
            EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
        }
        EXPECT_THROW((void)des::EncryptText(p, kKey), des::Error);
    }
}

TEST(TextCipher, DecryptionDropsEveryTrailingNulAndIncompleteBlock)
{
    // A whole block of NULs after the password is removed along with the padding.
    const QByteArray nulBlock(8, '\0');
    unsigned char out[8];
    const QByteArray key8 = kKey.left(8);
    des::encryptBlock(reinterpret_cast<const unsigned char*>(key8.constData()),
        reinterpret_cast<const unsigned char*>(nulBlock.constData()), out);
    const QByteArray withNulBlock = des::EncryptText("abcdefgh", kKey) + QByteArray(reinterpret_cast<char*>(out), 8);
    EXPECT_EQ(des::DecryptText(withNulBlock, kKey), "abcdefgh");

    // Bytes after the last whole block are ignored.
    const QByteArray cipher = des::EncryptText("secret121", kKey);
    EXPECT_EQ(des::DecryptText(cipher + "xyz", kKey), "secret121");
    EXPECT_EQ(des::DecryptText("1234567", kKey), "");
}

TEST(TextCipher, HexFormsThatDecipherAlike)
{
    const QByteArray hex = des::EncryptToHex("secret121", kKey);
    const QByteArray expected = "secret121";
    const QByteArray forms[] = {
        hex.toLower(),
        hex + "F", // odd character left over
        hex + "G", // ignored even when it is no digit
        hex + "0A1B2C3D4E5F60", // incomplete block
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.toStdString());
        EXPECT_EQ(des::DecryptFromHex(form, kKey), expected);
    }
    EXPECT_EQ(des::DecryptFromHex("", kKey), "");
    EXPECT_EQ(des::DecryptFromHex("A", kKey), "");
}

TEST(TextCipher, NonHexPairIsRefusedWithItsMessage)
{
    const QByteArray hex = des::EncryptToHex("secret121", kKey);
    const QByteArray bad[] = {
        "G0" + hex.mid(2),
        hex.left(16) + " 1" + hex.mid(18), // a blank in a later pair
        hex.left(30) + "0g",
        "0x1234567890ABCD",
        "-1",
        QByteArray("1\0", 2),
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.toStdString());
        try {
            (void)des::DecryptFromHex(b, kKey);
            ADD_FAILURE() << "no error";
        } catch (const des::Error& e) {
            EXPECT_STREQ(e.what(), "Error: not a Hex String");
        }
    }
}

TEST(TextCipher, KeysActOnlyThroughTheirFirstEightBytesWithoutParity)
{
    const QByteArray password = "secret121";
    const QByteArray reference = des::EncryptToHex(password, kKey);

    QByteArray parityFlipped = kKey.left(8);
    for (auto& ch : parityFlipped) ch = static_cast<char>(ch ^ 0x01);

    for (const QByteArray& same : {QByteArray("KT804wqm"), QByteArray("KT804wqmXYZ"), parityFlipped}) {
        SCOPED_TRACE(same.toStdString());
        EXPECT_EQ(des::EncryptToHex(password, same), reference);
    }

    // A short key is the same key padded with NUL bytes; an empty key is all NULs.
    EXPECT_EQ(des::EncryptToHex(password, "ab"), des::EncryptToHex(password, QByteArray("ab\0\0\0\0\0\0", 8)));
    EXPECT_EQ(des::EncryptToHex(password, ""), des::EncryptToHex(password, QByteArray(8, '\0')));

    // A wrong key is no error, just other bytes.
    const QByteArray other = des::DecryptFromHex(reference, "KT804wqn" /* last byte differs above parity */);
    EXPECT_NE(other, password);
}

TEST(TextCipher, HexValueReadsDigitsOfEitherCase)
{
    const std::pair<const char*, int> cases[] = {
        {"", 0},
        {"0", 0},
        {"9", 9},
        {"a", 10},
        {"F", 15},
        {"ff", 255},
        {"A0", 160},
        {"7FFFFFFF", 0x7FFFFFFF},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(des::HexValue(text), value) << text;
    EXPECT_THROW((void)des::HexValue("fg"), des::Error);
    EXPECT_THROW((void)des::HexValue("+1"), des::Error);
}

// Each call builds its own key schedule, so calls on different threads with
// different keys do not disturb each other.
TEST(TextCipher, ConcurrentCallsWithDifferentKeysAgree)
{
    const QByteArray keys[] = {"KT804wqmz", "another!", "k3", "0123456789"};
    std::vector<QByteArray> expected;
    for (const auto& k : keys) expected.push_back(des::EncryptToHex("secret121", k));

    std::vector<int> mismatches(std::size(keys), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::size(keys); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (des::EncryptToHex("secret121", keys[t]) != expected[t] ||
                    des::DecryptFromHex(expected[t], keys[t]) != "secret121")
                    ++mismatches[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (std::size_t t = 0; t < std::size(keys); ++t) EXPECT_EQ(mismatches[t], 0) << keys[t].toStdString();
}

} // namespace
