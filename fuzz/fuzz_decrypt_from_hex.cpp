// DecryptFromHex with an arbitrary hex text and key. The first input byte
// gives the key length (0 to 16), the key follows, the rest is the hex text.
#include "FuzzCheck.h"
#include "service/Des.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace des = pemvaro::des;

namespace {

bool isHexDigit(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t keyLength = std::min<std::size_t>(data[0] % 17, size - 1);
    const QByteArray key(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(keyLength));
    const QByteArray hex(
        reinterpret_cast<const char*>(data + 1 + keyLength), static_cast<qsizetype>(size - 1 - keyLength));

    // Only the whole pairs count; a character left over is ignored.
    const qsizetype used = hex.size() / 2 * 2;
    bool wellFormed = true;
    for (qsizetype i = 0; i < used; ++i) wellFormed = wellFormed && isHexDigit(hex[i]);

    QByteArray plain;
    try {
        plain = des::DecryptFromHex(hex, key);
    } catch (const des::Error& e) {
        FUZZ_CHECK(!wellFormed);
        FUZZ_CHECK(QByteArrayView(e.what()) == "Error: not a Hex String");
        return 0;
    }
    FUZZ_CHECK(wellFormed);
    FUZZ_CHECK(plain.size() <= used / 16 * 8);
    FUZZ_CHECK(!plain.endsWith('\0'));

    // Case does not matter, and whatever comes out goes back in and out again.
    FUZZ_CHECK(des::DecryptFromHex(hex.left(used).toLower(), key) == plain);
    const QByteArray again = des::EncryptToHex(plain, key);
    FUZZ_CHECK(again.size() == (plain.size() + 7) / 8 * 16);
    FUZZ_CHECK(again == again.toUpper());
    FUZZ_CHECK(des::DecryptFromHex(again, key) == plain);
    return 0;
}
