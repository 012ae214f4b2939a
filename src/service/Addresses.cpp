/*
 * Builds each service address as bytes in the configured code page. base() reads the service base
 * from Config::current() on every call, and action() adds the softconn.aspx query with its action
 * name. Each public function then appends its parameters in a fixed order. Free text goes through
 * value(), and user names through userName(); both pass their bytes to EncodeQueryValue. Client
 * codes, page numbers and configured parts go in as they stand.
 */
#include "Addresses.h"

#include "Config.h"
#include "Encodings.h"

namespace pemvaro::address {
namespace {

// Read on every call, so a Config::setCurrent applies to the next address built; the base has no
// trailing slash, so each path added below starts with "/".
QByteArray base()
{
    return codepage::fromUnicode(Config::current().servicebase);
}

QByteArray action(const char* name)
{
    // With base B, action("login") gives "B/softconn.aspx?action=login"; the names are literal
    // constants, so they are not encoded.
    return base() + "/softconn.aspx?action=" + name;
}

// A value typed by the user or sent by the service.
QByteArray value(const QString& text)
{
    return EncodeQueryValue(codepage::fromUnicode(text));
}

QByteArray userName(const QString& name)
{
    // Taken as UTF-8 bytes, not in the code page the other values use.
    return EncodeQueryValue(name.toUtf8());
}

// The client code is the installation's or the account's, inserted as it stands.
QByteArray code(const QString& clientcode)
{
    return codepage::fromUnicode(clientcode);
}

QByteArray credentials(const char* name, const QString& clientcode, const QString& user, const QString& password)
{
    return action(name) + "&code=" + code(clientcode) + "&username=" + userName(user) + "&password=" + value(password);
}

} // namespace

QByteArray reg(const QString& clientcode, const QString& name, const QString& password)
{
    return credentials("reg", clientcode, name, password);
}

QByteArray login(const QString& clientcode, const QString& name, const QString& password)
{
    return credentials("login", clientcode, name, password);
}

QByteArray getshopinfo(const QString& link, const QString& clientcode)
{
    return action("getshopinfo") + "&urlstr=" + value(link) + "&code=" + code(clientcode);
}

QByteArray getlist(const QString& clientcode, int page)
{
    // The page goes in as a decimal number: page 3 gives "&page=3".
    return action("getlist") + "&code=" + code(clientcode) + "&page=" + QByteArray::number(page);
}

QByteArray getmalllist(const QString& clientcode, int page)
{
    return action("getmalllist") + "&code=" + code(clientcode) + "&page=" + QByteArray::number(page);
}

QByteArray gettxlist(const QString& clientcode)
{
    return action("gettxlist") + "&code=" + code(clientcode);
}

QByteArray tixian(const QString& account, const QString& clientcode)
{
    return action("tixian") + "&mail=" + value(account) + "&code=" + code(clientcode);
}

QByteArray editmail(const QString& account, const QString& clientcode)
{
    return action("editmail") + "&mail=" + value(account) + "&code=" + code(clientcode);
}

QByteArray checklog()
{
    return action("checklog");
}

QByteArray mallDirectory(const QString& kind, const QString& clientcode)
{
    return base() + "/malllistsoft.aspx?kind=" + value(kind) + "&code=" + code(clientcode);
}

QByteArray marketSearch(const QString& words, bool mallOnly)
{
    // Only the search words are encoded; the search base and the affiliate id from Config are
    // inserted as plain code-page bytes.
    QByteArray link = codepage::fromUnicode(Config::current().searchbase) +
        "/browse/search_auction.htm?q=" + value(words) +
        "&pid=" + codepage::fromUnicode(Config::current().affiliateid) +
        "&search_type=auction&commend=all&at_topsearch=1";
    if (mallOnly) link += "&user_type=1";
    return link;
}

QByteArray giftsPage()
{
    return base() + "/jfgift.aspx";
}

QByteArray feedbackPage()
{
    return base() + "/ly.aspx";
}

QByteArray siteRoot()
{
    return base() + "/";
}

} // namespace pemvaro::address
