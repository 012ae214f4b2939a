#include "Encodings.h"

#include "Config.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace pemvaro {

namespace codepage {

QByteArray fromUnicode(const QString& text)
{
    // One character at a time: given a whole text, the converter silently
    // drops characters it deems ignorable (a byte-order mark, zero-width
    // spaces) and a lone surrogate at the end, where the rule is "?".
    QStringEncoder encoder(Config::current().codepage.constData(), QStringEncoder::Flag::Stateless);
    const QStringView view(text);
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < view.size();) {
        const QChar ch = view[i];
        if (ch.unicode() < 0x80) {
            // The ANSI code pages all keep ASCII as it is.
            out.append(static_cast<char>(ch.unicode()));
            ++i;
            continue;
        }
        qsizetype n = 1;
        if (ch.isHighSurrogate() && i + 1 < view.size() && view[i + 1].isLowSurrogate())
            n = 2;
        else if (ch.isSurrogate()) {
            out.append('?');
            ++i;
            continue;
        }
        const QByteArray bytes = encoder.encode(view.sliced(i, n));
        out.append(bytes.isEmpty() ? QByteArray("?") : bytes);
        i += n;
    }
    return out;
}

QString toUnicode(QByteArrayView bytes)
{
    QStringDecoder decoder(Config::current().codepage.constData());
    return decoder.decode(bytes);
}

qsizetype byteLength(const QString& text)
{
    return fromUnicode(text).size();
}

QString normalized(const QString& text)
{
    return toUnicode(fromUnicode(text));
}

} // namespace codepage

QByteArray EncodeQueryValue(QByteArrayView bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
        if (plain || (b != 0 && QByteArrayView("!$'()*-.@_").contains(ch))) {
            out.append(ch);
        } else if (b == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        }
    }
    return out;
}

QStringList SplitText(const QString& text, QChar delimiter)
{
    return text.split(delimiter, Qt::KeepEmptyParts);
}

QString DecodeAnswer(QByteArrayView body)
{
    // A byte-order mark is kept as a character, like any other.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(body);
    if (utf8.hasError())
        return {};
    return codepage::normalized(text);
}

} // namespace pemvaro
