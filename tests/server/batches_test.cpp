// Payout batches: open requests exported once into a bulk-transfer file,
// then settled line by line from the transfer's result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "in_process.h"

namespace pemvaro::server::test {
namespace {

std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class BatchesTest : public InProcessTest {
protected:
    void earn(const std::string& code, const std::string& amount)
    {
        admin({"purchase", "add", "--code", code, "--order", "O" + code, "--price", "100", "--amount", amount});
        admin({"confirm", "--code", code});
    }
    std::string paid_flags(const std::string& code)
    {
        std::string out;
        auto list = split(body("action=gettxlist&code=" + code), '|');
        list.pop_back();
        for (const auto& r : list) out += split(r, ',').at(2);
        return out;
    }
    std::string path(const std::string& name) { return (dir.path() / name).string(); }
};

TEST_F(BatchesTest, ExportOnceSettleEachLineFailedAmountsReturn)
{
    earn("111", "10");
    earn("222", "20.5");
    earn("333", "7");
    ASSERT_EQ(body("action=tixian&mail=a@example.com&code=111"), "1");
    ASSERT_EQ(body("action=tixian&mail=b,\"x\"@example.com&code=222"), "1");
    // A payout held by the cooling-off stays out of every batch.
    ASSERT_EQ(body("action=editmail&mail=own@example.com&code=333"), "1");
    ASSERT_EQ(body("action=tixian&mail=other@example.com&code=333"), "1");

    const auto out = admin({"payouts", "export", "--out", path("b1.csv")});
    EXPECT_NE(out.find("batch 1: 2 payouts, 30.50 in all"), std::string::npos) << out;
    EXPECT_EQ(slurp(path("b1.csv")),
        "line,account,amount,note\n"
        "1,a@example.com,10.00,pemvaro batch 1\n"
        "2,\"b,\"\"x\"\"@example.com\",20.50,pemvaro batch 1\n");
    // Nothing twice; a batch file is never overwritten.
    EXPECT_NE(admin({"payouts", "export", "--out", path("b2.csv")}).find("no open payouts"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("b2.csv")));
    EXPECT_NE(cmd({"payouts", "export", "--db", dir.db(), "--out", path("b1.csv")}).exit_code, 0);

    // A result that names a line the batch has not, or a batch file that
    // was changed, is refused whole.
    std::ofstream(path("bad.csv")) << "line,result,reason\n1,paid,\n9,paid,\n";
    EXPECT_NE(
        cmd({"payouts", "settle", "--db", dir.db(), "--batch", path("b1.csv"), "--result", path("bad.csv")}).exit_code,
        0);
    std::ofstream(path("forged.csv")) << "line,account,amount,note\n1,thief@example.com,10.00,pemvaro batch 1\n"
                                         "2,\"b,\"\"x\"\"@example.com\",20.50,pemvaro batch 1\n";
    std::ofstream(path("r.csv")) << "line,result,reason\n1,paid,\n2,failed,账户不存在\n";
    EXPECT_NE(cmd({"payouts", "settle", "--db", dir.db(), "--batch", path("forged.csv"), "--result", path("r.csv")})
                  .exit_code,
        0);
    EXPECT_EQ(paid_flags("111"), "0");

    const auto settled = admin({"payouts", "settle", "--batch", path("b1.csv"), "--result", path("r.csv")});
    EXPECT_NE(settled.find("1 paid (10.00), 1 failed (20.50 back to withdraw), 0 settled before"), std::string::npos)
        << settled;
    EXPECT_EQ(paid_flags("111"), "1");
    EXPECT_EQ(paid_flags("222"), "0");
    EXPECT_EQ(split(body("action=gettxlist&code=222"), '|').back(), "20.5");
    // The same result again changes nothing.
    EXPECT_NE(admin({"payouts", "settle", "--batch", path("b1.csv"), "--result", path("r.csv")})
                  .find("0 paid (0.00), 0 failed (0.00 back to withdraw), 2 settled before"),
        std::string::npos);
    EXPECT_EQ(split(body("action=gettxlist&code=222"), '|').back(), "20.5");

    // Released, the held payout goes into the next batch.
    const std::string held = admin({"payouts", "held"});
    admin({"payouts", "release", "--id", held.substr(0, held.find('\t'))});
    const std::string third = admin({"payouts", "export", "--out", path("b3.csv")});
    EXPECT_NE(third.find("batch 2: 1 payouts, 7.00 in all"), std::string::npos) << third;
}

} // namespace
} // namespace pemvaro::server::test
