#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Plain rules of the account strip, the dialogs and the payouts page: the
// answers of the login and payout-list exchanges, the Alipay account rule and
// the byte-counted limits of the edits. No widgets.
namespace pemvaro::account {

// The longest name or password the dialogs take, in code-page bytes.
inline constexpr int kCredentialBytes = 30;

// What a successful sign-in hands the client.
struct LoginAnswer {
    QString points;
    QString alipay;
    QString code;
};

// `{points}|{alipay}^{code}`. Nothing when the sign-in was rejected: an answer
// without "|", or one whose part after the first "|" has no "^" (without a
// code there is nothing to replace the client code with, so such an answer
// is treated as a rejection and changes nothing).
std::optional<LoginAnswer> parseLoginAnswer(const QString& answer);

// The shown text of a payout's state flag.
QString payoutStateText(const QString& flag);

struct PayoutList {
    // Cells of ListView2: request time, amount, state text.
    std::vector<QStringList> rows;
    QString withdrawable;
};

// Records separated by "|", fields by ","; the last element is the
// withdrawable amount. A record with fewer than three fields still makes a
// row: its missing time or amount cells stay empty and a missing state reads
// as not paid ("否"). Fields beyond the third are ignored.
PayoutList parsePayoutList(const QString& answer);

// An account is accepted for a payout when it contains "@" or is exactly
// 11 bytes long in the system code page (a mobile number).
bool isAcceptableAlipayAccount(const QString& account);

// The text without its leading and trailing bytes of value 32 or less
// (blanks and control characters). Unlike QString::trimmed, wide blanks such
// as U+3000 stay: in the code page they are not bytes of value 32 or less.
QString trimLowBytes(const QString& text);

// Whether the text fits `maxBytes` bytes of the system code page.
bool fitsBytes(const QString& text, int maxBytes);

// A time format in QLocale's notation without its time zone: every unquoted
// run of "t", together with brackets around it alone and the blanks that set
// it apart. Linux locales put a zone into the long-time form, which the
// payout rows do not show.
QString withoutTimeZone(const QString& timeFormat);

// The time of a new payout row: the short-date form, one blank, the long-time
// form without a zone.
QString requestTimeText(const QDateTime& at, const QLocale& locale);

// An edit's text and cursor after a change.
struct EditResult {
    QString text;
    qsizetype cursor = 0;
};

// A change of an edit limited to `maxBytes` code-page bytes, from `before` to
// `after` with the cursor at `cursor` right after what was put in, cut as a
// native limited edit cuts it: of the text put in, the longest beginning
// that fits, never half a character. Nothing when the change is refused
// (none of it fits and nothing was taken away).
std::optional<EditResult> fitEdit(const QString& before, const QString& after, qsizetype cursor, int maxBytes);

// Captions that carry a value.
QString userInfoCaption(const QString& name);
QString pointsCaption(const QString& points);
QString withdrawableCaption(const QString& amount);

} // namespace pemvaro::account
