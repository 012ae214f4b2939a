/*
 * Keeps the tab captions and the service's kind codes in one fixed table, so the position of a
 * caption in categoryCaptions is the index that categoryKind maps to its code.
 */
#include "Categories.h"

#include <array>

namespace pemvaro::shopping {
namespace {

struct Category {
    const char16_t* caption;
    const char16_t* kind;
};

// The order here is the tab order, so inserting or moving an entry shifts the index of every entry
// after it. Entry 0 carries the empty kind.
constexpr std::array<Category, 21> kCategories{{
    {u"全部", u""},
    {u"综合百货", u"4"},
    {u"服装/服饰", u"5"},
    {u"团购返利", u"2"},
    {u"化妆品/美容", u"25"},
    {u"家居/电器", u"10"},
    {u"母婴/幼儿", u"1"},
    {u"图书/音像", u"3"},
    {u"办公用品", u"6"},
    {u"箱包/鞋类/配饰", u"9"},
    {u"女性/内衣", u"11"},
    {u"礼品/鲜花", u"12"},
    {u"健身/体育/运动", u"14"},
    {u"成人用品", u"17"},
    {u"汽车用品", u"18"},
    {u"餐饮/饮料", u"19"},
    {u"机票/酒店", u"21"},
    {u"电视购物", u"22"},
    {u"手机/数码", u"23"},
    {u"医药/保健", u"24"},
    {u"珠宝首饰", u"26"},
}};

} // namespace

QStringList categoryCaptions()
{
    QStringList captions;
    for (const Category& c : kCategories) captions.append(QString::fromUtf16(c.caption));
    return captions;
}

std::optional<QString> categoryKind(int index)
{
    // An index outside the 21 entries gives nothing. Index 0 gives a present but empty code.
    if (index < 0 || index >= static_cast<int>(kCategories.size())) return std::nullopt;
    return QString::fromUtf16(kCategories[static_cast<std::size_t>(index)].kind);
}

} // namespace pemvaro::shopping
