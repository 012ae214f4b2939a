/*
 * Builds the service's HTML pages. page() adds the shared document head and style around a body
 * that is inserted as given, so each caller escapes the database and request text it puts into
 * that body. The mall directory takes its category names from the static mall_kinds table.
 */
#include "pages.h"

#include "text.h"

namespace pemvaro::server {

namespace {

// The title is escaped here, but the body is not, because callers pass in markup they have already
// built.
std::string page(std::string_view title, std::string_view body)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    out += html_escape(title);
    out += "</title>\n<style>body{font-family:sans-serif;font-size:13px;margin:12px}"
           "a{color:#c00}ul{padding-left:18px}li{margin:4px 0}.note{color:#666}"
           "nav a{margin-right:8px}</style>\n</head>\n<body>\n";
    out += body;
    out += "\n</body>\n</html>\n";
    return out;
}

} // namespace

const std::vector<MallKind>& mall_kinds()
{
    // Built once on the first call, as a function-local static. The MallKind views point into
    // string literals, so they stay valid for the whole program.
    static const std::vector<MallKind> kinds = {
        {"4", "综合百货"},
        {"5", "服装/服饰"},
        {"2", "团购返利"},
        {"25", "化妆品/美容"},
        {"10", "家居/电器"},
        {"1", "母婴/幼儿"},
        {"3", "图书/音像"},
        {"6", "办公用品"},
        {"9", "箱包/鞋类/配饰"},
        {"11", "女性/内衣"},
        {"12", "礼品/鲜花"},
        {"14", "健身/体育/运动"},
        {"17", "成人用品"},
        {"18", "汽车用品"},
        {"19", "餐饮/饮料"},
        {"21", "机票/酒店"},
        {"22", "电视购物"},
        {"23", "手机/数码"},
        {"24", "医药/保健"},
        {"26", "珠宝首饰"},
    };
    return kinds;
}

std::string_view mall_kind_name(std::string_view code)
{
    // An empty code is the "all" tab. A code that is not in the table gets a general fallback name
    // and does not throw.
    if (code.empty()) return "全部";
    for (const auto& k : mall_kinds())
        if (k.code == code) return k.name;
    return "其它";
}

std::string mall_directory_page(std::string_view kind, std::string_view code, const std::vector<Mall>& malls)
{
    std::string body = "<h3>" + html_escape(mall_kind_name(kind)) + " 商城返利</h3>\n";
    if (malls.empty()) {
        body += "<p class=\"note\">该分类暂无合作商城。</p>";
        return page("商城返利", body);
    }
    body += "<ul>\n";
    for (const auto& m : malls) {
        std::string href = "/mallgo?mall=" + std::to_string(m.id);
        // The code is carried to /mallgo only when one was given. The whole href is then
        // HTML-escaped, which turns "&" into an entity inside the attribute.
        if (!code.empty()) href += "&code=" + std::string(code);
        body += "<li><a href=\"" + html_escape(href) + "\" target=\"_blank\">" + html_escape(m.name) + "</a>";
        // The category tag per mall is shown only on the "all" listing, where malls of different
        // kinds appear together.
        if (kind.empty()) body += " <span class=\"note\">[" + html_escape(mall_kind_name(m.kind)) + "]</span>";
        if (!m.note.empty()) body += " — " + html_escape(m.note);
        body += "</li>\n";
    }
    body += "</ul>\n<p class=\"note\">通过以上链接购物，商家确认后返现将累加到您的可提款金额。</p>";
    return page("商城返利", body);
}

std::string home_page(const std::optional<Notice>& notice)
{
    std::string body =
        "<h2>Pemvaro 返利</h2>\n<nav><a href=\"/ly.aspx\">问题反馈</a><a href=\"/jfgift.aspx\">积分换礼</a>"
        "<a href=\"/malllistsoft.aspx?kind=\">商城返利</a></nav>\n"
        "<p>粘贴淘宝宝贝地址，查看能省多少钱；通过返款链接购买，确认收货后返现累加到您的帐户，可随时提取到支付宝。</"
        "p>\n";
    if (notice) {
        body += "<p><b>公告：</b>" + html_escape(notice->message);
        // The details link appears only when the notice has a non-empty link.
        if (!notice->link.empty()) body += " <a href=\"" + html_escape(notice->link) + "\">详情</a>";
        body += "</p>\n";
    }
    return page("Pemvaro 返利", body);
}

std::string feedback_page()
{
    return page("问题反馈",
        "<h3>问题反馈</h3>\n<p>使用中遇到问题，请把您的客户端编号、问题经过和出现的时间告诉我们。</p>\n"
        "<ul><li>返款未显示：淘宝订单确认收货后约1小时才会出现在购买记录中。</li>\n"
        "<li>商城订单：商家确认通常需要2-3个月。</li>\n"
        "<li>提款：申请后1天内打入您的支付宝帐号。</li></ul>\n"
        "<p><a href=\"/\">返回首页</a></p>");
}

std::string gifts_page()
{
    return page("积分换礼",
        "<h3>积分换礼</h3>\n<p>注册即送10积分，积分可兑换以下礼品：</p>\n"
        "<ul><li>100积分：手机充值卡 5元</li>\n<li>300积分：购物返利加成券</li>\n"
        "<li>1000积分：精美保温杯一个</li></ul>\n"
        "<p class=\"note\">兑换请通过问题反馈页面联系我们。</p>\n<p><a href=\"/\">返回首页</a></p>");
}

} // namespace pemvaro::server
