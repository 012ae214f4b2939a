// The purchase lists page by page: every page and total exact while orders
// arrive, are refunded and move to another code, and a database from before
// positions were kept pages as it did.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "databases.h"
#include "in_process.h"

namespace pemvaro::server::test {
namespace {

const std::string kCode = "123456789012";
const std::string kHeader = "order_no,sub_id,item_id,item_name,paid,commission,status,time\n";
const std::string kTime = "2026-05-01 10:00:00";

// What a list must answer for page `page`, given its records oldest first.
std::string expected_page(const std::vector<std::string>& oldest_first, std::size_t page)
{
    std::string out;
    const std::size_t total = oldest_first.size();
    for (std::size_t k = (page - 1) * 20; k < page * 20 && k < total; ++k) out += oldest_first[total - 1 - k] + "|";
    return out + std::to_string(total);
}

class PagingTest : public InProcessTest {
protected:
    std::string click(const std::string& path) { return get(path).location; }
    void import(const std::string& lines)
    {
        const auto path = (dir.path() / "report.csv").string();
        std::ofstream(path, std::ios::binary) << kHeader << lines;
        const auto r = cmd({"orders", "import", "--db", dir.db(), path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // Every page of both lists of `code`, and the first page past the end.
    void expect_pages(const std::string& code)
    {
        for (const auto& [action, records] : {std::pair{"getlist", &market}, std::pair{"getmalllist", &mall}}) {
            const std::size_t pages = records->size() / 20 + 2;
            for (std::size_t p = 1; p <= pages; ++p)
                EXPECT_EQ(body(std::string("action=") + action + "&code=" + code + "&page=" + std::to_string(p)),
                    expected_page(*records, p))
                    << action << " page " << p;
        }
    }
    std::vector<std::string> market;
    std::vector<std::string> mall;
};

TEST_F(PagingTest, PagesStayExactThroughImportsRefundsAndMoves)
{
    admin({"mall", "add", "--kind", "4", "--name", "联盟商城", "--url", "https://mall.example/?e={click}"});
    const auto page = get("/malllistsoft.aspx?kind=4&code=" + kCode).body;
    const auto at = page.rfind("/mallgo?mall=");
    const std::string mall_id = page.substr(at + 13, page.find('&', at) - at - 13);
    const auto item_go = click("/go?item=520001&code=" + kCode);
    const std::string item_sub = item_go.substr(item_go.rfind("sub=") + 4);
    const auto mall_go = click("/mallgo?mall=" + mall_id + "&code=" + kCode);
    const std::string mall_sub = mall_go.substr(mall_go.rfind("e=") + 2);

    auto line = [&](char kind, int i, const std::string& status) {
        return (kind == 'A' ? "A" : "M") + std::to_string(i) + "," + (kind == 'A' ? item_sub : mall_sub) +
            ",520001,品" + std::to_string(i) + ",100.00,10.00," + status + "," + kTime + "\n";
    };
    auto market_record = [](int i, bool paid) { return "品" + std::to_string(i) + ",10%,8," + (paid ? "1" : "0"); };
    auto mall_record = [](int i, bool paid) {
        return "M" + std::to_string(i) + "," + kTime + ",100,8," + (paid ? "已确认,1" : "待确认,0");
    };

    std::string lines;
    for (int i = 0; i < 45; ++i) {
        lines += line('A', i, "paid") + line('M', i, "paid");
        market.push_back(market_record(i, false));
        mall.push_back(mall_record(i, false));
    }
    import(lines);
    expect_pages(kCode);

    // Refunds of the oldest, one in the middle and the newest leave the
    // lists; a settlement changes a record in place.
    import(line('A', 0, "refunded") + line('A', 22, "refunded") + line('A', 44, "refunded") + line('A', 10, "settled") +
        line('M', 3, "refunded") + line('M', 20, "refunded") + line('M', 7, "settled"));
    market[10] = market_record(10, true);
    mall[7] = mall_record(7, true);
    for (const std::size_t k : {44, 22, 0}) market.erase(market.begin() + static_cast<std::ptrdiff_t>(k));
    for (const std::size_t k : {20, 3}) mall.erase(mall.begin() + static_cast<std::ptrdiff_t>(k));
    expect_pages(kCode);

    // New orders after the removals take the places after the last one.
    lines.clear();
    for (int i = 45; i < 50; ++i) {
        lines += line('A', i, "paid") + line('M', i, "paid");
        market.push_back(market_record(i, false));
        mall.push_back(mall_record(i, false));
    }
    import(lines);
    expect_pages(kCode);

    // An account made from this installation takes its lists along.
    EXPECT_EQ(body("action=reg&code=" + kCode + "&username=zhang&password=pw"), "0");
    const std::string code = code_of(body("action=login&code=" + kCode + "&username=zhang&password=pw"));
    ASSERT_NE(code, kCode);
    expect_pages(code);
    EXPECT_EQ(body("action=getlist&code=" + kCode + "&page=1"), "0");
    EXPECT_EQ(body("action=getmalllist&code=" + kCode + "&page=1"), "0");
}

// A database of the release before positions were kept: interleaved codes,
// gaps left by removed purchases.
TEST_F(PagingTest, MigratedDatabasePagesAsBefore)
{
    PEMVARO_SQLITE_ONLY("that release kept its records in SQLite files alone");
    service.reset();
    pool.reset();
    std::string sql = R"SQL(
DROP TRIGGER purchases_added; DROP TRIGGER purchases_removed;
DROP TRIGGER mall_purchases_added; DROP TRIGGER mall_purchases_removed;
DROP INDEX purchases_page; DROP INDEX mall_purchases_by_seq;
ALTER TABLE purchases DROP COLUMN seq; ALTER TABLE mall_purchases DROP COLUMN seq;
ALTER TABLE clients DROP COLUMN market_count; ALTER TABLE clients DROP COLUMN mall_count;
INSERT INTO clients (code) VALUES ('111'), ('222');
)SQL";
    std::vector<std::string> other;
    for (int i = 0; i < 50; ++i) {
        const std::string n = std::to_string(i);
        const bool mine = i % 5 != 1;
        sql += "INSERT INTO purchases (code, item_id, name, ratio, amount, state) VALUES ('" +
            std::string(mine ? "111" : "222") + "', 1, '品" + n + "', 550, " + n + ", 'pending');\n";
        const bool removed = i % 7 == 3;
        if (removed) sql += "DELETE FROM purchases WHERE id = last_insert_rowid();\n";
        sql += "INSERT INTO mall_purchases (code, order_no, time, price, amount, state) VALUES ('111', 'M" + n +
            "', 'T', 100, 5, '" + (i % 2 ? "confirmed" : "pending") + "');\n";
        auto& list = mine ? market : other;
        if (!removed) list.push_back("品" + n);
        mall.push_back("M" + n + ",T,1,0.05," + (i % 2 ? "已确认,1" : "待确认,0"));
    }
    sql += "PRAGMA user_version = 3;";
    sql_exec(dir.db(), sql);
    // Amounts are in fen: item i has amount i, shown in yuan.
    auto yuan = [](int fen) {
        const std::string frac = fen % 100 < 10 ? "0" + std::to_string(fen % 100) : std::to_string(fen % 100);
        std::string s = std::to_string(fen / 100) + "." + frac;
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s;
    };
    for (auto* list : {&market, &other})
        for (auto& r : *list) {
            const int i = std::stoi(r.substr(std::string("品").size()));
            r = "品" + std::to_string(i) + ",5.5%," + yuan(i) + ",0";
        }

    pool.emplace(dir.db());
    service.emplace(*pool, options());
    expect_pages("111");
    market = other;
    mall.clear();
    expect_pages("222");
}

} // namespace
} // namespace pemvaro::server::test
