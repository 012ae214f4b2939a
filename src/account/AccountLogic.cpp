/*
 * Text rules behind the account screens, with no state of their own. They split the login and
 * payout-list answers into fields, judge an Alipay account, trim blanks, stamp a payout time from
 * a locale and cut an edit's change to a byte limit. All lengths are counted in system-code-page
 * bytes through codepage::byteLength. fitEdit builds on fitsBytes, requestTimeText on
 * withoutTimeZone, and parsePayoutList on payoutStateText.
 */
#include "AccountLogic.h"

#include "service/Encodings.h"

#include <vector>

namespace pemvaro::account {

std::optional<LoginAnswer> parseLoginAnswer(const QString& answer)
{
    const qsizetype bar = answer.indexOf(u'|');
    if (bar < 0) return std::nullopt;
    const qsizetype caret = answer.indexOf(u'^', bar + 1);
    if (caret < 0) return std::nullopt;
    LoginAnswer result;
    result.points = answer.left(bar);
    result.alipay = answer.mid(bar + 1, caret - bar - 1);
    // The code is everything after that "^", further "|" or "^" included.
    result.code = answer.mid(caret + 1);
    return result;
}

QString payoutStateText(const QString& flag)
{
    // Only the exact flag "1" reads as paid; empty, "0" or any other text reads "否".
    return flag == u"1" ? QStringLiteral("已返") : QStringLiteral("否");
}

PayoutList parsePayoutList(const QString& answer)
{
    const QStringList elements = SplitText(answer, u'|');
    PayoutList list;
    list.rows.reserve(static_cast<std::size_t>(elements.size() - 1));
    // Every element but the last is a record: "t1,5,1|t2,3,0|12.5" gives two rows and the amount
    // "12.5". QStringList::value returns an empty string for a missing field.
    for (qsizetype i = 0; i + 1 < elements.size(); ++i) {
        const QStringList fields = SplitText(elements.at(i), u',');
        list.rows.push_back({fields.value(0), fields.value(1), payoutStateText(fields.value(2))});
    }
    list.withdrawable = elements.constLast();
    return list;
}

bool isAcceptableAlipayAccount(const QString& account)
{
    // Without "@", only an exact byte count of 11 passes; 10 or 12 bytes are refused.
    return account.contains(u'@') || codepage::byteLength(account) == 11;
}

QString trimLowBytes(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

bool fitsBytes(const QString& text, int maxBytes)
{
    return codepage::byteLength(text) <= maxBytes;
}

QString withoutTimeZone(const QString& timeFormat)
{
    const qsizetype n = timeFormat.size();
    // Text in single quotes is literal; the quotes themselves count as quoted.
    std::vector<bool> quoted(static_cast<std::size_t>(n));
    // A doubled '' toggles twice, so both marks count as quoted and neither opens a literal.
    bool inQuote = false;
    for (qsizetype i = 0; i < n; ++i) {
        const bool quote = timeFormat.at(i) == u'\'';
        if (quote) inQuote = !inQuote;
        quoted[static_cast<std::size_t>(i)] = quote || inQuote;
    }
    // Positions outside the text are never plain, so a run at either end has no bracket or blank
    // neighbour there.
    const auto plainAt = [&](qsizetype i) { return i >= 0 && i < n && !quoted[static_cast<std::size_t>(i)]; };
    const auto is = [&](qsizetype i, char16_t c) { return plainAt(i) && timeFormat.at(i) == c; };
    const auto blank = [&](qsizetype i) { return plainAt(i) && timeFormat.at(i).isSpace(); };

    std::vector<bool> dropped(static_cast<std::size_t>(n));
    for (qsizetype at = 0; at < n;) {
        if (!is(at, u't')) {
            ++at;
            continue;
        }
        qsizetype from = at;
        qsizetype to = at;
        while (is(to, u't')) ++to;
        // Brackets go only when they close on the run alone on both sides: in "HH:mm (t)" the run
        // at 7 widens to 6..8.
        if ((is(from - 1, u'(') && is(to, u')')) || (is(from - 1, u'[') && is(to, u']'))) {
            --from;
            ++to;
        }
        // Blanks before the run are preferred, and trailing ones are taken only when none precede,
        // so one separator leaves with the zone: "HH:mm:ss t" becomes "HH:mm:ss" and "t HH:mm"
        // becomes "HH:mm".
        if (blank(from - 1)) {
            while (blank(from - 1)) --from;
        } else {
            while (blank(to)) ++to;
        }
        for (qsizetype i = from; i < to; ++i) dropped[static_cast<std::size_t>(i)] = true;
        // Scanning resumes past everything dropped, so a run is never visited twice.
        at = to;
    }
    QString kept;
    kept.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        if (!dropped[static_cast<std::size_t>(i)]) kept += timeFormat.at(i);
    }
    return kept;
}

QString requestTimeText(const QDateTime& at, const QLocale& locale)
{
    return locale.toString(at.date(), QLocale::ShortFormat) + u' ' +
        locale.toString(at.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

std::optional<EditResult> fitEdit(const QString& before, const QString& after, qsizetype cursor, int maxBytes)
{
    // A change that fits as a whole, deletions included, passes unchanged.
    if (fitsBytes(after, maxBytes)) return EditResult{after, cursor};
    // What was put in lies before the cursor; what follows the cursor is the
    // old text's end, and the old text's beginning is shared.
    const qsizetype suffix = after.size() - cursor;
    // The tail after the cursor must be the old text's tail, or the change is no insertion at the
    // cursor and is refused.
    if (cursor < 0 || suffix < 0 || suffix > before.size() ||
        QStringView(after).last(suffix) != QStringView(before).last(suffix))
        return std::nullopt;
    qsizetype prefix = 0;
    // The shared start is capped so that it neither overlaps the kept tail nor passes the cursor.
    const qsizetype shared = std::min(before.size() - suffix, cursor);
    while (prefix < shared && before.at(prefix) == after.at(prefix)) ++prefix;
    // Stepping back keeps a surrogate pair from being split between the shared start and the
    // inserted text.
    if (prefix > 0 && after.at(prefix - 1).isHighSurrogate() && after.at(prefix).isLowSurrogate()) --prefix;

    const QStringView inserted = QStringView(after).sliced(prefix, cursor - prefix);
    const QString kept = after.left(prefix) + after.right(suffix);
    // Example, a Chinese character at two bytes and maxBytes 4: "ab" becomes "ab中文" with the
    // cursor at 4, so the prefix is 2, the inserted text is "中文" and the budget is 2. "中" uses it
    // up and "文" stops the loop, giving "ab中" with the cursor at 3.
    qsizetype budget = maxBytes - codepage::byteLength(kept);
    qsizetype taken = 0;
    while (taken < inserted.size()) {
        // A surrogate pair is weighed and taken as one character.
        const qsizetype n = inserted.at(taken).isHighSurrogate() && taken + 1 < inserted.size() &&
                inserted.at(taken + 1).isLowSurrogate()
            ? 2
            : 1;
        const qsizetype bytes = codepage::byteLength(inserted.sliced(taken, n).toString());
        // Stopping at the first character that does not fit keeps the longest fitting beginning,
        // not a later, smaller character.
        if (bytes > budget) break;
        budget -= bytes;
        taken += n;
    }
    if (budget < 0) return std::nullopt; // the old text alone is already too long
    QString text = after.left(prefix) + inserted.first(taken).toString() + after.right(suffix);
    // A typed character that does not fit leaves the text as it was, which is refused. A replaced
    // selection still passes with only the deletion.
    if (taken == 0 && text == before) return std::nullopt;
    return EditResult{std::move(text), prefix + taken};
}

QString userInfoCaption(const QString& name)
{
    return QStringLiteral("用户名：") + name;
}

QString pointsCaption(const QString& points)
{
    return QStringLiteral("积分：") + points;
}

QString withdrawableCaption(const QString& amount)
{
    // The amount is placed in the sentence as given, for example "0" after a payout request.
    return QStringLiteral("您当前可提款：") + amount + QStringLiteral("元，请输入您的支付宝帐号：");
}

} // namespace pemvaro::account
