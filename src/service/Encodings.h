#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringList>

namespace pemvaro {

// Texts meet bytes in the system code page (GBK unless the build says
// otherwise): wire values, byte-length limits and the cipher's input.
namespace codepage {
// Characters the code page cannot hold become "?".
QByteArray fromUnicode(const QString& text);
QString toUnicode(QByteArrayView bytes);
// Length of the text in code-page bytes (a GBK Chinese character counts two).
qsizetype byteLength(const QString& text);
// The text passed through the code page: what the code page cannot hold is "?".
QString normalized(const QString& text);
// Whether a code page of that name can be used: known to the converters and
// keeping ASCII as it is, as the wire form and every ANSI code page do.
bool isUsable(const QByteArray& name);
} // namespace codepage

// Query-value encoding: letters, digits and !$'()*-.@_ pass, a blank becomes
// "+", every other byte "%XX" with upper-case hex digits.
QByteArray EncodeQueryValue(QByteArrayView bytes);

// Splits at every occurrence of the delimiter; one element more than there
// are delimiters, empty elements kept.
QStringList SplitText(const QString& text, QChar delimiter);

// The answer text of a body: UTF-8 decoded, then passed through the system
// code page. A body that is not valid UTF-8 gives the empty text.
QString DecodeAnswer(QByteArrayView body);

} // namespace pemvaro
