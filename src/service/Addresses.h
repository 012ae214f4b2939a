#pragma once

#include <QByteArray>
#include <QString>

// Every address the client builds, one function per exchange, parameters in
// the order the service expects. Values that come from the user or the
// service are percent-encoded from their code-page bytes, so "&", "#", "%",
// "+", "\" and blanks reach the service as data; user names travel as UTF-8.
// Addresses are bytes in the system code page, ready for the request channel.
namespace pemvaro::address {

QByteArray reg(const QString& clientcode, const QString& name, const QString& password);
QByteArray login(const QString& clientcode, const QString& name, const QString& password);
QByteArray getshopinfo(const QString& link, const QString& clientcode);
QByteArray getlist(const QString& clientcode, int page);
QByteArray getmalllist(const QString& clientcode, int page);
QByteArray gettxlist(const QString& clientcode);
QByteArray tixian(const QString& account, const QString& clientcode);
QByteArray editmail(const QString& account, const QString& clientcode);
QByteArray checklog();

// Pages shown by the embedded browser or the desktop shell.
QByteArray mallDirectory(const QString& kind, const QString& clientcode);
QByteArray marketSearch(const QString& words, bool mallOnly);
QByteArray giftsPage();
QByteArray feedbackPage();
QByteArray siteRoot();

} // namespace pemvaro::address
