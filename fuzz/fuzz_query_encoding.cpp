// EncodeQueryValue on arbitrary bytes: the output holds only characters that
// are safe in a query value and decodes back to the input.
#include "FuzzCheck.h"
#include "service/Encodings.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

bool isPlain(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
        QByteArrayView("!$'()*-.@_").contains(ch);
}

int upperHexValue(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray out = pemvaro::EncodeQueryValue(input);

    QByteArray decoded;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char ch = out[i];
        if (ch == '+') {
            decoded.append(' ');
        } else if (ch == '%') {
            FUZZ_CHECK(i + 2 < out.size());
            const int hi = upperHexValue(out[i + 1]);
            const int lo = upperHexValue(out[i + 2]);
            FUZZ_CHECK(hi >= 0 && lo >= 0);
            const char byte = static_cast<char>(hi * 16 + lo);
            // Escaped only when it could not have passed as it is.
            FUZZ_CHECK(!isPlain(byte) && byte != ' ');
            decoded.append(byte);
            i += 2;
        } else {
            FUZZ_CHECK(isPlain(ch));
            decoded.append(ch);
        }
    }
    FUZZ_CHECK(decoded == input);
    return 0;
}
