#include "Encodings.h"

#include "BulkMemory.h"
#include "Config.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <memory>

namespace pemvaro {

namespace codepage {

namespace {

// What one character of the Basic Multilingual Plane becomes in the code
// page, and what those bytes read back as.
struct Unit {
    char bytes[4];
    quint8 size; // 0: more than four bytes, or no single character on the way back
    char16_t back;
};

// The code page, one 256-character block at a time, each block worked out on
// first use. Converting one character at a time keeps the rule "whatever the
// code page cannot hold is one ?" (given a whole text, the converter silently
// drops characters it deems ignorable, such as a byte-order mark or a
// zero-width space); remembering the results keeps long texts quick. One per
// thread, so that no lock is needed.
class Table {
public:
    static Table& current()
    {
        thread_local std::unique_ptr<Table> table;
        const QByteArray& name = Config::current().codepage;
        if (!table || table->name_ != name) table = std::make_unique<Table>(name);
        return *table;
    }

    explicit Table(const QByteArray& name)
        : name_(name)
        , encoder_(name.constData(), QStringEncoder::Flag::Stateless)
        , decoder_(name.constData(), QStringDecoder::Flag::Stateless)
    {}

    // Not for ASCII nor surrogates.
    const Unit& unit(char16_t c) { return blockOf(c)[c & 0xFF]; }

    // Every character of c's block reads back as itself (most of the CJK
    // ideographs do), so a text made of them needs no look at each one.
    bool roundTripsWhole(char16_t c)
    {
        blockOf(c);
        return whole_[c >> 8];
    }

    // One character, or a surrogate pair, converted on its own.
    QByteArray encodeOne(QStringView ch)
    {
        const QByteArray bytes = encoder_.encode(ch);
        return bytes.isEmpty() ? QByteArray("?") : bytes;
    }
    QString decode(QByteArrayView bytes) { return decoder_.decode(bytes); }

private:
    using Block = std::array<Unit, 256>;

    // The block c belongs to, worked out on first use.
    const Block& blockOf(char16_t c)
    {
        std::unique_ptr<Block>& block = blocks_[c >> 8];
        if (!block) block = build(static_cast<char16_t>(c & 0xFF00));
        return *block;
    }

    std::unique_ptr<Block> build(char16_t first)
    {
        auto block = std::make_unique<Block>();
        bool whole = !QChar::isSurrogate(first);
        for (int i = 0; i < 256; ++i) {
            const char16_t c = static_cast<char16_t>(first + i);
            Unit& u = (*block)[static_cast<std::size_t>(i)];
            u = Unit{{'?', 0, 0, 0}, 1, u'?'};
            if (c < 0x80 || QChar::isSurrogate(c)) continue; // never looked up
            const QByteArray bytes = encodeOne(QStringView(&c, 1));
            const QString back = decode(bytes);
            if (bytes.size() > 4 || back.size() != 1) {
                u.size = 0;
                whole = false;
                continue;
            }
            std::copy(bytes.begin(), bytes.end(), u.bytes);
            u.size = static_cast<quint8>(bytes.size());
            u.back = back.front().unicode();
            whole = whole && u.back == c;
        }
        whole_[first >> 8] = whole;
        return block;
    }

    QByteArray name_;
    QStringEncoder encoder_;
    QStringDecoder decoder_;
    std::array<std::unique_ptr<Block>, 256> blocks_;
    std::array<bool, 256> whole_{};
};

// Length of the character or surrogate pair at i: 2 for a whole pair, 1
// otherwise (a lone surrogate counts as one character that becomes "?").
qsizetype charLength(QStringView text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

} // namespace

QByteArray fromUnicode(const QString& text)
{
    Table& table = Table::current();
    const QStringView view(text);
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < view.size();) {
        const char16_t c = view[i].unicode();
        if (c < 0x80) {
            // The ANSI code pages all keep ASCII as it is.
            out.append(static_cast<char>(c));
            ++i;
        } else if (!QChar::isSurrogate(c)) {
            const Unit& u = table.unit(c);
            if (u.size != 0)
                out.append(u.bytes, u.size);
            else
                out.append(table.encodeOne(view.sliced(i, 1)));
            ++i;
        } else if (charLength(view, i) == 2) {
            out.append(table.encodeOne(view.sliced(i, 2)));
            i += 2;
        } else {
            out.append('?');
            ++i;
        }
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
    // The same as toUnicode(fromUnicode(text)), character by character (the
    // code pages are stateless, so each character's bytes read back on their
    // own). Most texts come through unchanged and are returned as they are.
    Table& table = Table::current();
    const QStringView view(text);
    qsizetype i = 0;
    char16_t replacement = 0;
    for (; i < view.size(); ++i) {
        const char16_t c = view[i].unicode();
        if (c < 0x80 || table.roundTripsWhole(c)) continue;
        if (QChar::isSurrogate(c)) break;
        const Unit& u = table.unit(c);
        if (u.size == 0) break;
        if (u.back != c) {
            replacement = u.back;
            break;
        }
    }
    if (i == view.size()) return text;

    QString out;
    out.reserve(text.size());
    out.append(view.first(i));
    if (replacement != 0) {
        out.append(QChar(replacement));
        ++i;
    }
    while (i < view.size()) {
        const char16_t c = view[i].unicode();
        if (c < 0x80) {
            out.append(QChar(c));
            ++i;
            continue;
        }
        if (!QChar::isSurrogate(c)) {
            const Unit& u = table.unit(c);
            if (u.size != 0)
                out.append(QChar(u.back));
            else
                out.append(table.decode(table.encodeOne(view.sliced(i, 1))));
            ++i;
            continue;
        }
        const qsizetype n = charLength(view, i);
        if (n == 2)
            out.append(table.decode(table.encodeOne(view.sliced(i, 2))));
        else
            out.append(u'?');
        i += n;
    }
    return out;
}

bool isUsable(const QByteArray& name)
{
    if (name.isEmpty()) return false;
    QStringEncoder encoder(name.constData(), QStringEncoder::Flag::Stateless);
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (!encoder.isValid() || !decoder.isValid()) return false;
    QByteArray ascii;
    for (char c = 0x20; c < 0x7F; ++c) ascii.append(c);
    const QByteArray encoded = encoder.encode(QString::fromLatin1(ascii));
    const QString decoded = decoder.decode(ascii);
    return !encoder.hasError() && !decoder.hasError() && encoded == ascii && decoded == QString::fromLatin1(ascii);
}

} // namespace codepage

QByteArray EncodeQueryValue(QByteArrayView bytes)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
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
            out.append(kHexDigits[b >> 4]);
            out.append(kHexDigits[b & 0x0F]);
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
    QStringDecoder utf8(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Decoded into room of its own so that a large text comes in huge pages.
    QString text(utf8.requiredSpace(body.size()), Qt::Uninitialized);
    memory::preferHugePages(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    const QChar* end = utf8.appendToBuffer(text.data(), body);
    if (utf8.hasError()) return {};
    text.truncate(end - text.constData());
    return codepage::normalized(text);
}

} // namespace pemvaro
