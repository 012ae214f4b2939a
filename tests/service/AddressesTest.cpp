/*
 * Checks that the address builders produce exact request addresses for every service action and
 * for the pages reached outside the request channel. SetUp installs a Config with a fixed service
 * base, search base, affiliate id and GBK code page, and every expected string is written against
 * those four values. Each Case pairs a label with a builder lambda and the text it must yield. The
 * loops call each builder and compare its bytes with the expected address.
 */
#include "service/Addresses.h"
#include "service/Config.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

using pemvaro::Config;
namespace address = pemvaro::address;

namespace {

class Addresses : public testing::Test {
protected:
    // Starts from the environment's settings and overrides only the fields that the expected
    // addresses depend on, then makes the result current before each test, so the builders see
    // svc.test and mm_1_0_0 rather than a real deployment.
    void SetUp() override
    {
        Config c = Config::fromEnvironment();
        c.servicebase = "http://svc.test:8080";
        c.searchbase = "http://s.taobao.com";
        c.affiliateid = "mm_1_0_0";
        c.codepage = "GBK";
        Config::setCurrent(c);
    }
};

// Turns UTF-8 source literals into QString, so Chinese test input reaches the builders as
// characters and they choose the encoding themselves.
QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

struct Case {
    const char* what;
    // Called inside the comparison loop, so each address is built only after SetUp has installed
    // the config.
    std::function<QByteArray()> build;
    const char* expected;
};

// Values typed by the user or sent by the service are percent-encoded from
// their GBK bytes, so "&", "#", "%", "+", "\" and blanks stay data; user names
// go as UTF-8.
TEST_F(Addresses, EveryExchange)
{
    // Expected tails are appended to this prefix. The cases show user names encoded as UTF-8 (张三
    // becomes %E5%BC%A0%E4%B8%89), passwords and accounts as GBK, blanks as '+', and '@', '.', '_'
    // and '-' left as they are.
    const char* const svc = "http://svc.test:8080/softconn.aspx?action=";
    const Case cases[] = {
        {"login, plain", [] { return address::login("123456789012", u("user1"), u("pw")); },
            "login&code=123456789012&username=user1&password=pw"},
        {"login, name with Chinese, blank and &", [] { return address::login("c", u("张三 a&b"), u("p&ss #1")); },
            "login&code=c&username=%E5%BC%A0%E4%B8%89+a%26b&password=p%26ss+%231"},
        {"login, GBK password", [] { return address::login("c", u("a.b_c-d"), u("密码")); },
            "login&code=c&username=a.b_c-d&password=%C3%DC%C2%EB"},
        {"reg, slash and backslash", [] { return address::reg("c", u("a/b"), u("x\\y%z+")); },
            "reg&code=c&username=a%2Fb&password=x%5Cy%25z%2B"},
        {"getshopinfo, fragment and query in the link",
            [] { return address::getshopinfo(u("http://item.taobao.com/item.htm?id=1&x=2#detail"), "c"); },
            "getshopinfo&urlstr=http%3A%2F%2Fitem.taobao.com%2Fitem.htm%3Fid%3D1%26x%3D2%23detail&code=c"},
        {"getlist", [] { return address::getlist("c", 3); }, "getlist&code=c&page=3"},
        {"getmalllist", [] { return address::getmalllist("c", 12); }, "getmalllist&code=c&page=12"},
        {"gettxlist", [] { return address::gettxlist("c"); }, "gettxlist&code=c"},
        {"tixian, backslash in the account", [] { return address::tixian(u("a\\b@x.com"), "c"); },
            "tixian&mail=a%5Cb@x.com&code=c"},
        {"editmail, phone number", [] { return address::editmail(u("13800000000"), "c"); },
            "editmail&mail=13800000000&code=c"},
        {"checklog", [] { return address::checklog(); }, "checklog"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.build().toStdString(), std::string(svc) + c.expected) << c.what;
}

TEST_F(Addresses, PagesOutsideTheRequestChannel)
{
    // These cases hold whole addresses. Mall kinds and search words are encoded from GBK, the
    // configured affiliate id goes in as pid, and a true second argument to marketSearch adds
    // user_type=1.
    const Case cases[] = {
        {"mall directory, Chinese kind", [] { return address::mallDirectory(u("服装"), "c"); },
            "http://svc.test:8080/malllistsoft.aspx?kind=%B7%FE%D7%B0&code=c"},
        {"mall directory, & in kind", [] { return address::mallDirectory(u("a&code=x"), "c"); },
            "http://svc.test:8080/malllistsoft.aspx?kind=a%26code%3Dx&code=c"},
        {"search", [] { return address::marketSearch(u("连衣裙 red#1"), false); },
            "http://s.taobao.com/browse/search_auction.htm?q=%C1%AC%D2%C2%C8%B9+red%231"
            "&pid=mm_1_0_0&search_type=auction&commend=all&at_topsearch=1"},
        {"mall search", [] { return address::marketSearch(u("x"), true); },
            "http://s.taobao.com/browse/search_auction.htm?q=x"
            "&pid=mm_1_0_0&search_type=auction&commend=all&at_topsearch=1&user_type=1"},
        {"gifts", [] { return address::giftsPage(); }, "http://svc.test:8080/jfgift.aspx"},
        {"feedback", [] { return address::feedbackPage(); }, "http://svc.test:8080/ly.aspx"},
        {"root", [] { return address::siteRoot(); }, "http://svc.test:8080/"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.build().toStdString(), c.expected) << c.what;
}

} // namespace
