#include "ItemLink.h"

#include <QUrl>

namespace pemvaro::shopping {
namespace {

// Characters that can stand in an address as shoppers copy it: printable
// ASCII without blanks, quotes, angle brackets and the like. Chinese text
// and full-width punctuation end it.
bool isAddressChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u <= 0x20 || u >= 0x7f) return false;
    switch (u) {
    case u'"':
    case u'<':
    case u'>':
    case u'\\':
    case u'^':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
        return false;
    default:
        return true;
    }
}

// Only ASCII capitals change, as in the look-up itself.
QString asciiLower(const QString& text)
{
    QString lowered = text;
    for (QChar& c : lowered) {
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return lowered;
}

bool isMarketplaceHost(const QString& host)
{
    for (const QLatin1String domain : {QLatin1String("taobao.com"), QLatin1String("tmall.com")}) {
        if (host == domain) return true;
        if (host.endsWith(domain) && host.size() > domain.size() && host.at(host.size() - domain.size() - 1) == u'.')
            return true;
    }
    return false;
}

// Sentence punctuation that follows a link in running text rather than
// belonging to it; a closing bracket belongs to it only when it opened one.
QString trimTrailingPunctuation(QString link)
{
    while (!link.isEmpty()) {
        const QChar last = link.back();
        bool trim = QStringView(u".,;:!?'").contains(last);
        if (last == u')') trim = link.count(u'(') < link.count(u')');
        if (last == u']') trim = link.count(u'[') < link.count(u']');
        if (!trim) break;
        link.chop(1);
    }
    return link;
}

} // namespace

bool isItemLink(const QString& text)
{
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        if (!isAddressChar(c)) return false;
    }
    const QString lowered = asciiLower(text);
    if (!lowered.startsWith(u"http://") && !lowered.startsWith(u"https://")) return false;
    if (!lowered.contains(u"id=")) return false;
    // The host as a browser would read it: "https://taobao.com@elsewhere/"
    // goes elsewhere.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return false;
    return isMarketplaceHost(url.host());
}

QString findItemLink(const QString& text)
{
    const QString lowered = asciiLower(text);
    qsizetype runStart = 0;
    while (runStart < text.size()) {
        if (!isAddressChar(text.at(runStart))) {
            ++runStart;
            continue;
        }
        qsizetype runEnd = runStart;
        while (runEnd < text.size() && isAddressChar(text.at(runEnd))) ++runEnd;
        // The first address in a run of address characters is the link; one
        // carried inside another address's query is not cut out of it.
        const QStringView run = QStringView(lowered).mid(runStart, runEnd - runStart);
        const qsizetype at = run.indexOf(u"http");
        if (at >= 0) {
            const QString candidate = trimTrailingPunctuation(text.mid(runStart + at, runEnd - runStart - at));
            if (isItemLink(candidate)) return candidate;
        }
        runStart = runEnd;
    }
    return {};
}

QString cutOutItemLink(const QString& text)
{
    const QString link = findItemLink(text);
    return link.isEmpty() ? text : link;
}

QString ItemLinkOffers::fresh(const QString& clipboardText) const
{
    const QString link = findItemLink(clipboardText);
    if (link.isEmpty() || offered_.contains(link)) return {};
    return link;
}

} // namespace pemvaro::shopping
