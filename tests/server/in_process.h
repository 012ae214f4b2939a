// A fresh database with the demo data and the service called in-process:
// one request in, one answer out, no socket. The admin commands run
// in-process too, through the same command line as the binary's.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "admin.h"
#include "harness.h"
#include "service.h"
#include "store.h"

namespace pemvaro::server::test {

inline const std::string kBase = "http://127.0.0.1:8080";

// The code a sign-in answer hands out (after its last "^").
inline std::string code_of(const std::string& login_answer)
{
    return login_answer.substr(login_answer.rfind('^') + 1);
}

class InProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto demo = cmd({"demo", "--db", dir.db()});
        ASSERT_EQ(demo.exit_code, 0) << demo.err;
        pool.emplace(dir.db());
        service.emplace(*pool, options());
    }
    virtual ServiceOptions options()
    {
        ServiceOptions o;
        o.public_base = kBase;
        o.affiliate_id = "mm_1_2_3";
        o.password_cost = PasswordCost::minimal();
        return o;
    }

    // Runs "pemvaro-server args..." in this process.
    CommandResult cmd(const std::vector<std::string>& args)
    {
        std::ostringstream out;
        std::ostringstream err;
        CommandResult r;
        r.exit_code = run_command_line(args, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    // Runs an admin command that must succeed; returns its output.
    std::string admin(std::vector<std::string> args)
    {
        args.insert(args.begin() + (args.size() > 1 && args[1].rfind("--", 0) != 0 ? 2 : 1), {"--db", dir.db()});
        const auto r = cmd(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }

    Response get(const std::string& target, const std::string& peer = "127.0.0.1")
    {
        return service->handle(Request{"GET", target, peer});
    }
    Response softconn(const std::string& query) { return get("/softconn.aspx?" + query); }
    std::string body(const std::string& query)
    {
        const auto r = softconn(query);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        return r.body;
    }

    ScratchDir dir;
    std::optional<StorePool> pool;
    std::optional<Service> service;
};

} // namespace pemvaro::server::test
