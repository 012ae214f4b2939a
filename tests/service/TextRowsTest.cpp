// Rows of cells kept as bounds into one text: cells cut from the source and
// cells added, rows ended, dropped, put first and cut back.
#include "service/TextRows.h"

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& s, std::ostream* os)
{
    *os << '[' << s.join(u'|').toStdString() << ']';
}
QT_END_NAMESPACE

namespace pemvaro {
namespace {

using L = QStringList;

TEST(TextRows, CellsFromTheSourceAndAddedOnes)
{
    TextRows rows(QStringLiteral("宝贝,5%|B,3%|"));
    const QStringView s = rows.source();
    const TextRows::Cell paid = rows.addedCell(u"已返");
    const TextRows::Cell none = rows.addedCell(u"");

    rows.add(rows.sourceCell(s.sliced(0, 2)));
    rows.add(rows.sourceCell(s.sliced(3, 2)));
    rows.add(paid);
    rows.end();
    // A row that turns out short is forgotten, and the next starts afresh.
    rows.add(rows.sourceCell(s.sliced(6, 1)));
    rows.drop();
    rows.add(rows.sourceCell(s.sliced(8, 2)));
    rows.add(none);
    rows.add(paid);
    rows.end();

    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (L{"宝贝", "5%", "已返"}));
    EXPECT_EQ(rows[1], (L{"3%", "", "已返"}));
    EXPECT_EQ(rows.cellCount(1), 3);
    EXPECT_EQ(rows.cell(0, 1), u"5%");
    // Beyond a row's cells: empty.
    EXPECT_TRUE(rows.cell(0, 3).isEmpty());
    EXPECT_TRUE(rows.cell(0, -1).isEmpty());
}

TEST(TextRows, RowsAddedWholePutFirstAndCutBack)
{
    TextRows rows;
    EXPECT_TRUE(rows.empty());
    rows.append({"a", "1"});
    rows.append({"b"});
    rows.insertFirst({"z", "9", "x"});
    rows.append({"c", ""});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (L{"z", "9", "x"}));
    EXPECT_EQ(rows[1], (L{"a", "1"}));
    EXPECT_EQ(rows[2], (L{"b"}));
    EXPECT_EQ(rows[3], (L{"c", ""}));

    rows.keepFirst(2);
    rows.append({"d"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (L{"a", "1"}));
    EXPECT_EQ(rows[2], (L{"d"}));
    rows.keepFirst(10);
    EXPECT_EQ(rows.size(), 3u);
}

// The rows share the source's text: they stay right when the caller's copy
// is changed or gone.
TEST(TextRows, TheSourceIsKeptWithTheRows)
{
    QString text = QStringLiteral("一,二");
    TextRows rows(text);
    rows.add(rows.sourceCell(rows.source().sliced(2, 1)));
    rows.end();
    text[2] = u'三';
    text.clear();
    EXPECT_EQ(rows[0], (L{"二"}));
}

} // namespace
} // namespace pemvaro
