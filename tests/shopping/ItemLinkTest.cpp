// Item links recognised in the clipboard and in share texts pasted into the
// look-up edit, cut out of the words around them.
#include "shopping/ItemLink.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace pemvaro::shopping {
namespace {

using Q = QString;

struct Case {
    const char* text; // UTF-8
    const char* link; // the link cut out; empty: none
};

TEST(ItemLink, FoundInShareTextsAndCutOut)
{
    const Case cases[] = {
        {"https://item.taobao.com/item.htm?id=520001", "https://item.taobao.com/item.htm?id=520001"},
        {"【淘宝】夏季纯棉短袖T恤 https://item.taobao.com/item.htm?id=520001 点击链接直接打开",
            "https://item.taobao.com/item.htm?id=520001"},
        // No blank between the link and the Chinese words around it.
        {"【天猫】https://detail.tmall.com/item.htm?spm=a1z10&id=77「保温杯」点击链接直接打开",
            "https://detail.tmall.com/item.htm?spm=a1z10&id=77"},
        {"复制这条信息 http://taobao.com/item.htm?id=1，打开手机淘宝", "http://taobao.com/item.htm?id=1"},
        {"  HTTPS://ITEM.TAOBAO.COM/ITEM.HTM?ID=5\n", "HTTPS://ITEM.TAOBAO.COM/ITEM.HTM?ID=5"},
        {"see https://item.taobao.com/item.htm?id=9.", "https://item.taobao.com/item.htm?id=9"},
        {"(https://item.taobao.com/item.htm?id=9)", "https://item.taobao.com/item.htm?id=9"},
        {"link:https://item.taobao.com/item.htm?id=3", "https://item.taobao.com/item.htm?id=3"},
        // "id=" anywhere, as the look-up itself tests it.
        {"https://item.taobao.com/item.htm?itemid=4", "https://item.taobao.com/item.htm?itemid=4"},
        // The first item link wins; an address elsewhere before it is skipped.
        {"https://example.com/?id=1 https://item.taobao.com/item.htm?id=2 https://item.taobao.com/item.htm?id=3",
            "https://item.taobao.com/item.htm?id=2"},
        // Not item links: other hosts, look-alike hosts, other schemes, no "id=".
        {"https://m.tb.cn/h.5abc?tk=xyz", ""},
        {"https://item.taobao.com/item.htm?x=5", ""},
        {"https://item.taobao.com.example.cn/item.htm?id=5", ""},
        {"https://nottaobao.com/item.htm?id=5", ""},
        {"https://item.taobao.com@example.cn/item.htm?id=5", ""},
        {"ftp://item.taobao.com/item.htm?id=5", ""},
        {"item.taobao.com/item.htm?id=5", ""},
        {"ITEM.HTM?ID=5", ""},
        {"", ""},
        // An item link carried inside another address is not cut out of it.
        {"https://example.cn/jump?to=https://item.taobao.com/item.htm?id=5", ""},
    };
    for (const Case& c : cases) {
        const Q text = Q::fromUtf8(c.text);
        const Q link = Q::fromUtf8(c.link);
        EXPECT_EQ(findItemLink(text), link) << c.text;
        // The look-up sends the link when there is one, otherwise the text unchanged.
        EXPECT_EQ(cutOutItemLink(text), link.isEmpty() ? text : link) << c.text;
    }
}

TEST(ItemLink, WholeTextMustBeTheAddress)
{
    EXPECT_TRUE(isItemLink(Q("https://item.taobao.com/item.htm?id=1")));
    EXPECT_TRUE(isItemLink(Q("http://tmall.com/?id=1")));
    EXPECT_FALSE(isItemLink(Q("https://item.taobao.com/item.htm?id=1 ")));
    EXPECT_FALSE(isItemLink(Q("go https://item.taobao.com/item.htm?id=1")));
    EXPECT_FALSE(isItemLink(Q::fromUtf8("https://item.taobao.com/item.htm?id=1点击")));
}

TEST(ItemLinkOffers, EachLinkOfferedOnce)
{
    ItemLinkOffers offers;
    const Q share = Q::fromUtf8("【淘宝】宝贝 https://item.taobao.com/item.htm?id=7 点击链接直接打开");
    EXPECT_EQ(offers.fresh(share), Q("https://item.taobao.com/item.htm?id=7"));
    // Not yet offered: still fresh, however often asked.
    EXPECT_EQ(offers.fresh(share), Q("https://item.taobao.com/item.htm?id=7"));
    offers.markOffered(offers.fresh(share));
    EXPECT_TRUE(offers.fresh(share).isEmpty());
    // The same link in another share text is the same offer.
    EXPECT_TRUE(offers.fresh(Q("https://item.taobao.com/item.htm?id=7")).isEmpty());
    EXPECT_EQ(offers.fresh(Q("https://item.taobao.com/item.htm?id=8")), Q("https://item.taobao.com/item.htm?id=8"));
    EXPECT_TRUE(offers.fresh(Q("no link here")).isEmpty());
}

} // namespace
} // namespace pemvaro::shopping
