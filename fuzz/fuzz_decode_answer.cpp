// DecodeAnswer on an arbitrary body, then the answer split the way callers
// take it apart: records at "|", fields at ",".
#include "FuzzCheck.h"
#include "FuzzGbkCodepage.h"
#include "service/Encodings.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// The number of code points of strict UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF); -1 when the bytes are not.
long codePoints(const std::uint8_t* p, std::size_t n)
{
    long count = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        ++count;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            return -1;
        }
        if (i + len > n) return -1;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return -1;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
        i += len;
    }
    return count;
}

void checkSplit(const QString& text, QChar delimiter)
{
    const QStringList parts = pemvaro::SplitText(text, delimiter);
    FUZZ_CHECK(parts.size() == text.count(delimiter) + 1);
    FUZZ_CHECK(parts.join(delimiter) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = pemvaro::DecodeAnswer(body);

    // An invalid body gives the empty text; in a valid one every character
    // leaves exactly one behind, itself or "?".
    const long count = codePoints(data, size);
    FUZZ_CHECK(text.size() == (count < 0 ? 0 : count));
    // Already in the code page: passing it through again changes nothing.
    FUZZ_CHECK(pemvaro::codepage::normalized(text) == text);

    checkSplit(text, u'|');
    for (const QString& record : pemvaro::SplitText(text, u'|')) checkSplit(record, u',');
    return 0;
}
