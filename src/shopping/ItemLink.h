#pragma once

#include <QSet>
#include <QString>

namespace pemvaro::shopping {

// True for an http or https address on a taobao.com or tmall.com host (the
// domain itself or any name under it) whose lower-cased text holds "id=".
// The whole text must be the address: no blanks, no words around it.
bool isItemLink(const QString& text);

// The first item link in a text such as a share message
// ("【淘宝】… https://item.taobao.com/item.htm?id=… 点击链接直接打开"), cut out
// of the words around it; empty when the text holds none.
QString findItemLink(const QString& text);

// What a look-up sends for a text: its item link when it holds one,
// otherwise the text as it stands.
QString cutOutItemLink(const QString& text);

// The item links that the clipboard has offered in this run: each is offered
// once, so a shopper who has moved on is not pulled back at every activation.
class ItemLinkOffers {
public:
    // The item link in the clipboard's text when it has not been offered
    // yet; empty otherwise.
    QString fresh(const QString& clipboardText) const;
    void markOffered(const QString& link) { offered_.insert(link); }

private:
    QSet<QString> offered_;
};

} // namespace pemvaro::shopping
