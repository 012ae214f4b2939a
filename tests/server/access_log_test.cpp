// The access log's lines and its batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "access_log.h"

namespace pemvaro::server {
namespace {

using std::chrono::milliseconds;

std::chrono::system_clock::time_point at(std::int64_t ms_since_epoch)
{
    return std::chrono::system_clock::time_point(milliseconds(ms_since_epoch));
}

// Lines made one after the other on one thread, as the service makes them:
// the text of a second is reused while the second lasts, and only then.
TEST(AccessLogLine, TimeAndFieldsOfEachAnswer)
{
    const struct {
        std::int64_t when;
        std::string peer;
        std::string action;
        int status;
        int took;
        std::string code;
        std::string line;
    } cases[] = {
        {1'777'889'472'345, "127.0.0.1", "action=login", 200, 12, "…1234",
            "2026-05-04T10:11:12.345Z 127.0.0.1 action=login 200 12ms …1234\n"},
        {1'777'889'472'999, "::1", "action=getlist", 200, 0, "…9012",
            "2026-05-04T10:11:12.999Z ::1 action=getlist 200 0ms …9012\n"},
        {1'777'889'473'000, "127.0.0.1", "/go", 302, 3, "", "2026-05-04T10:11:13.000Z 127.0.0.1 /go 302 3ms\n"},
        // Back to an earlier second (the clock was set back).
        {1'777'889'472'500, "", "-", 400, 1, "", "2026-05-04T10:11:12.500Z - - 400 1ms\n"},
        {1'709'251'199'999, "10.0.0.1", "", 431, 20000, "", "2024-02-29T23:59:59.999Z 10.0.0.1 - 431 20000ms\n"},
        {1'709'251'200'007, "10.0.0.1", "/", 200, 1, "", "2024-03-01T00:00:00.007Z 10.0.0.1 / 200 1ms\n"},
        {0, "127.0.0.1", "action=checklog", 200, 0, "", "1970-01-01T00:00:00.000Z 127.0.0.1 action=checklog 200 0ms\n"},
    };
    for (const auto& c : cases) {
        std::string out = "before\n";
        append_log_line(out, at(c.when), c.peer, c.action, c.status, milliseconds(c.took), c.code);
        EXPECT_EQ(out, "before\n" + c.line);
    }
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// However the lines fall into batches, every one of them reaches the file,
// whole and in order, at the latest when the log is flushed or goes (as it
// goes when the service ends).
TEST(AccessLog, EveryLineReachesTheFileInOrder)
{
    char path[] = "/tmp/pemvaro-access-log-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    constexpr int kFlushed = 10;
    constexpr int kLines = 2000; // well over one batch
    {
        AccessLog log(fd);
        for (int i = 0; i < kLines; ++i) {
            const std::string action = "action=n" + std::to_string(i);
            log.add("127.0.0.1", action, 200, milliseconds(i), "");
            if (i + 1 == kFlushed) {
                log.flush();
                const std::string so_far = read_file(path);
                EXPECT_EQ(std::count(so_far.begin(), so_far.end(), '\n'), kFlushed);
            }
        }
    }
    const std::string written = read_file(path);
    ::close(fd);
    std::remove(path);
    std::istringstream lines(written);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        const std::string want = " 127.0.0.1 action=n" + std::to_string(n) + " 200 " + std::to_string(n) + "ms";
        ASSERT_EQ(line.substr(24), want) << line;
        ++n;
    }
    EXPECT_EQ(n, kLines);
}

} // namespace
} // namespace pemvaro::server
