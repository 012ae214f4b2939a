// DecodeAnswer on an arbitrary body, then the answer split the way callers
// take it apart: records at "|", fields at ",".
#include "FuzzCheck.h"
#include "service/Config.h"
#include "service/Encodings.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const std::uint8_t* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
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
            return false;
        }
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

void checkSplit(const QString& text, QChar delimiter)
{
    const QStringList parts = pemvaro::SplitText(text, delimiter);
    FUZZ_CHECK(parts.size() == text.count(delimiter) + 1);
    FUZZ_CHECK(parts.join(delimiter) == text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pemvaro::Config config = pemvaro::Config::fromEnvironment();
    config.codepage = "GBK";
    pemvaro::Config::setCurrent(config);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = pemvaro::DecodeAnswer(body);

    // Every character of a valid body leaves at least one character behind, so
    // the empty text means an empty or invalid body.
    FUZZ_CHECK(text.isEmpty() == (size == 0 || !isValidUtf8(data, size)));
    // Already in the code page: passing it through again changes nothing.
    FUZZ_CHECK(pemvaro::codepage::normalized(text) == text);

    checkSplit(text, u'|');
    for (const QString& record : pemvaro::SplitText(text, u'|'))
        checkSplit(record, u',');
    return 0;
}
