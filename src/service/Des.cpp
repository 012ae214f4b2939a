/*
 * Enciphers and deciphers with single DES, each 8-byte block on its own. A key text becomes
 * KeyBytes (its first 8 bytes), then a KeySchedule of 16 round keys. cryptBlocks runs cryptBlock
 * over each whole block: the initial permutation, 16 Feistel rounds, then the final permutation.
 * EncryptText pads with NULs and DecryptText strips trailing NULs, so the two round-trip any text
 * that does not end in NUL; the hex functions wrap them in two upper-case digits per byte. Key
 * bytes, schedules and the padded plain text are wiped once used.
 */
#include "Des.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pemvaro::des {
namespace {

// FIPS 46-3 tables. Positions count from 1, bit 1 being the most significant
// bit of the first byte.
constexpr std::uint8_t kInitialPermutation[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54,
    46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Applied to the swapped halves after the 16th round; in FIPS 46-3 it is the inverse of
// kInitialPermutation.
constexpr std::uint8_t kFinalPermutation[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31, 38, 6, 46,
    14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29, 36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27, 34,
    2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9, 49, 17, 57, 25};

// Widens a 32-bit half to 48 bits so it can be XORed with a round key; some input positions appear
// twice.
constexpr std::uint8_t kExpansion[48] = {32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13, 12, 13, 14, 15, 16,
    17, 16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// Reorders the 32 bits that the eight S-boxes give.
constexpr std::uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10, 2, 8, 24, 14,
    32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};

// Picks 56 of the key's 64 bits; makeSchedule splits them into two 28-bit halves.
constexpr std::uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43,
    35, 27, 19, 11, 3, 60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29,
    21, 13, 5, 28, 20, 12, 4};

// Picks 48 of the 56 rotated bits as one round key.
constexpr std::uint8_t kPermutedChoice2[48] = {14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4, 26, 8, 16, 7,
    27, 20, 13, 2, 41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations of both halves per round; they add up to 28, so after the 16th round each half is
// back where it started.
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-boxes, each 4 rows of 16 entries; the row is the outer two bits of the
// 6-bit input, the column the inner four.
constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8, 4, 1,
        14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5, 0, 14,
        7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1, 13, 6,
        4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9, 10, 6,
        9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6, 4, 2,
        1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8, 9, 14,
        15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6, 1, 4,
        11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2, 7, 11,
        4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}};

constexpr int kBlockSize = 8;

// The 16 round keys of one operation. Each call builds its own, so calls on
// different threads never share key material.
using Schedule = std::array<std::uint64_t, 16>;

// Overwrites memory that held key material or plain text; the volatile
// pointer keeps the compiler from dropping stores to memory about to die.
void wipe(void* data, std::size_t size)
{
    volatile auto* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

// Output bit i (counted from the most significant of `outBits`) is input bit
// table[i] (counted from the most significant of `inBits`).
std::uint64_t permute(std::uint64_t in, int inBits, const std::uint8_t* table, int outBits)
{
    std::uint64_t out = 0;
    // Example: in = 0b10 with inBits 2 and table {2, 1} gives output 0b01, the two bits swapped.
    for (int i = 0; i < outBits; ++i) out = (out << 1) | ((in >> (inBits - table[i])) & 1U);
    return out;
}

std::uint64_t load(const unsigned char bytes[kBlockSize])
{
    std::uint64_t v = 0;
    // Big-endian: byte 0 lands in the top bits, matching the tables' bit 1.
    for (int i = 0; i < kBlockSize; ++i) v = (v << 8) | bytes[i];
    return v;
}

void store(std::uint64_t v, unsigned char bytes[kBlockSize])
{
    // The inverse of load: the lowest byte of v goes to bytes[7].
    for (int i = kBlockSize - 1; i >= 0; --i) {
        bytes[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
}

std::uint32_t rotateLeft28(std::uint32_t v, int n)
{
    // The mask drops the bits shifted past bit 27; n is 1 or 2, from kShifts.
    return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFFU;
}

void makeSchedule(const unsigned char key[kBlockSize], Schedule& schedule)
{
    std::uint64_t cd = permute(load(key), 64, kPermutedChoice1, 56);
    // C is the upper 28 of the 56 bits, D the lower 28.
    auto c = static_cast<std::uint32_t>(cd >> 28);
    auto d = static_cast<std::uint32_t>(cd & 0x0FFFFFFFU);
    for (int round = 0; round < 16; ++round) {
        c = rotateLeft28(c, kShifts[round]);
        d = rotateLeft28(d, kShifts[round]);
        const std::uint64_t joined = (std::uint64_t{c} << 28) | d;
        // Rotations accumulate: round r uses C and D rotated by the sum of kShifts up to r.
        schedule[static_cast<std::size_t>(round)] = permute(joined, 56, kPermutedChoice2, 48);
    }
    // The schedule keeps the round keys; these locals held key bits too.
    wipe(&cd, sizeof cd);
    wipe(&c, sizeof c);
    wipe(&d, sizeof d);
}

std::uint32_t feistel(std::uint32_t right, std::uint64_t roundKey)
{
    // mixed holds 48 bits; its eight six-bit groups feed the S-boxes.
    const std::uint64_t mixed = permute(right, 32, kExpansion, 48) ^ roundKey;
    std::uint32_t substituted = 0;
    for (int box = 0; box < 8; ++box) {
        // Box 0 reads the top six bits (shift 42), box 7 the lowest six (shift 0).
        const auto six = static_cast<unsigned>((mixed >> (42 - 6 * box)) & 0x3FU);
        // Example: six = 0b100001 gives row 3 and column 0, entry 48 of the box.
        const unsigned row = ((six & 0x20U) >> 4) | (six & 0x01U);
        const unsigned column = (six >> 1) & 0x0FU;
        substituted = (substituted << 4) | kSBoxes[box][row * 16 + column];
    }
    return static_cast<std::uint32_t>(permute(substituted, 32, kPermutation, 32));
}

void cryptBlock(
    const Schedule& schedule, bool decrypt, const unsigned char in[kBlockSize], unsigned char out[kBlockSize])
{
    const std::uint64_t permuted = permute(load(in), 64, kInitialPermutation, 64);
    auto left = static_cast<std::uint32_t>(permuted >> 32);
    auto right = static_cast<std::uint32_t>(permuted & 0xFFFFFFFFU);
    for (std::size_t round = 0; round < 16; ++round) {
        // Deciphering runs the same rounds with the round keys taken last to first.
        const std::uint64_t roundKey = schedule[decrypt ? 15 - round : round];
        // Each round: the new right is left XOR f(right, key), and the new left is the old right.
        const std::uint32_t next = left ^ feistel(right, roundKey);
        left = right;
        right = next;
    }
    // The halves are swapped once more before the final permutation.
    const std::uint64_t preOutput = (std::uint64_t{right} << 32) | left;
    store(permute(preOutput, 64, kFinalPermutation, 64), out);
}

// The DES key of a key text: its first 8 bytes, NUL-padded when shorter.
struct KeyBytes {
    unsigned char bytes[kBlockSize] = {};
    explicit KeyBytes(QByteArrayView key)
    {
        // Bytes past the eighth are ignored, so two keys that share their first eight bytes give
        // the same schedule.
        std::memcpy(bytes, key.data(), static_cast<std::size_t>(std::min<qsizetype>(key.size(), kBlockSize)));
    }
    ~KeyBytes() { wipe(bytes, sizeof bytes); }
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;
};

// A schedule that is wiped when the operation ends, on every path.
struct KeySchedule {
    Schedule rounds{};
    explicit KeySchedule(QByteArrayView key)
    {
        // The raw key bytes are wiped when this local goes out of scope, as soon as the schedule
        // is built.
        const KeyBytes bytes(key);
        makeSchedule(bytes.bytes, rounds);
    }
    ~KeySchedule() { wipe(rounds.data(), sizeof rounds); }
    KeySchedule(const KeySchedule&) = delete;
    KeySchedule& operator=(const KeySchedule&) = delete;
};

QByteArray cryptBlocks(const KeySchedule& key, bool decrypt, QByteArrayView data)
{
    // Integer division drops a short tail: 20 bytes give 2 blocks and 16 output bytes.
    const qsizetype blocks = data.size() / kBlockSize;
    QByteArray out(blocks * kBlockSize, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    for (qsizetype i = 0; i < blocks; ++i) cryptBlock(key.rounds, decrypt, in + i * kBlockSize, dst + i * kBlockSize);
    return out;
}

const char kNotHex[] = "Error: not a Hex String";

int hexDigit(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    // Any character outside 0-9, A-F and a-f throws, so DecryptFromHex throws on a malformed pair
    // rather than returning partial text.
    throw Error(kNotHex);
}

} // namespace

void encryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8])
{
    // key is read as exactly 8 bytes, the whole DES key.
    const KeySchedule schedule(QByteArrayView(key, kBlockSize));
    cryptBlock(schedule.rounds, false, in, out);
}

void decryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8])
{
    const KeySchedule schedule(QByteArrayView(key, kBlockSize));
    cryptBlock(schedule.rounds, true, in, out);
}

QByteArray EncryptText(QByteArrayView text, QByteArrayView key)
{
    // A trailing NUL would be stripped again by DecryptText, so such a text could not come back as
    // it went in.
    if (!text.isEmpty() && text.back() == '\0') throw Error("Error: the last char is NULL char.");
    const KeySchedule schedule(key);
    // The padded copy holds the password; it is wiped once enciphered.
    const qsizetype padded = (text.size() + kBlockSize - 1) / kBlockSize * kBlockSize;
    // Rounds up to whole blocks: 10 bytes become 16, 8 stay 8, and an empty text gives an empty
    // cipher.
    QByteArray plain(padded, '\0');
    if (!text.isEmpty()) std::memcpy(plain.data(), text.data(), static_cast<std::size_t>(text.size()));
    QByteArray cipher = cryptBlocks(schedule, false, plain);
    wipe(plain.data(), static_cast<std::size_t>(plain.size()));
    return cipher;
}

QByteArray DecryptText(QByteArrayView data, QByteArrayView key)
{
    const KeySchedule schedule(key);
    // A trailing part shorter than a block is ignored.
    QByteArray plain = cryptBlocks(schedule, true, data);
    // Every trailing NUL goes, not only the padding: passwords never end in one.
    qsizetype end = plain.size();
    while (end > 0 && plain.at(end - 1) == '\0') --end;
    plain.truncate(end);
    return plain;
}

QByteArray EncryptToHex(QByteArrayView text, QByteArrayView key)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const QByteArray cipher = EncryptText(text, key);
    QByteArray hex;
    hex.reserve(cipher.size() * 2);
    for (const char ch : cipher) {
        const auto b = static_cast<unsigned char>(ch);
        // High digit first, in upper case: byte 0x3C becomes "3C".
        hex.append(kHexDigits[b >> 4]);
        hex.append(kHexDigits[b & 0x0F]);
    }
    return hex;
}

QByteArray DecryptFromHex(QByteArrayView hex, QByteArrayView key)
{
    // Pairs from the start; an odd character left at the end is ignored.
    const qsizetype pairs = hex.size() / 2;
    // Five characters give two pairs and a two-byte cipher.
    QByteArray cipher(pairs, Qt::Uninitialized);
    for (qsizetype i = 0; i < pairs; ++i) cipher[i] = static_cast<char>(HexValue(hex.sliced(2 * i, 2)));
    return DecryptText(cipher, key);
}

int HexValue(QByteArrayView text)
{
    // Unsigned so that a long text wraps instead of overflowing; the unit
    // itself only ever passes two digits.
    std::uint32_t value = 0;
    // Example: "3C" gives 3 * 16 + 12 = 60.
    for (const char ch : text) value = value * 16U + static_cast<std::uint32_t>(hexDigit(ch));
    return static_cast<int>(value);
}

} // namespace pemvaro::des
