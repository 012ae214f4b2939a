// The whole request router: any method and target, as a peer could send
// them, through Service::handle against a small database. Whatever comes in,
// the answer is a known status with a body, never an internal error, and
// the access log names only a known action or path.
#include "FuzzCheck.h"
#include "service.h"
#include "store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

namespace server = pemvaro::server;

namespace {

struct World {
    std::string dir;
    std::unique_ptr<server::StorePool> pool;
    std::unique_ptr<server::Service> service;

    World()
    {
        char tmpl[] = "/tmp/pemvaro-fuzz-service-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        const std::string db = dir + "/service.db";
        {
            server::Store store(db);
            store.put_item({520001, "韩版修身羊毛呢大衣", 39800, 800});
            store.put_item({520002, "礼盒,装|特价^", 1000, 5000});
            store.add_mall("4", "京东商城", "https://www.jd.com/", "最高返4%");
            store.add_mall("25", "<b>\"坏\"&</b>", "https://example.com/?a=1&b=2", "");
            store.set_notice({"欢迎", "http://127.0.0.1:8080/"});
        }
        pool = std::make_unique<server::StorePool>(db);
        server::ServiceOptions options;
        options.password_cost = server::PasswordCost::minimal();
        service = std::make_unique<server::Service>(*pool, options);
    }
};

bool knownLogName(std::string_view action)
{
    static constexpr std::string_view names[] = {"-", "action=checklog", "action=getshopinfo", "action=getlist",
        "action=getmalllist", "action=login", "action=reg", "action=gettxlist", "action=tixian", "action=editmail",
        "/malllistsoft.aspx", "/go", "/mallgo", "/", "/index.aspx", "/ly.aspx", "/jfgift.aspx"};
    for (auto n : names)
        if (n == action) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static World world;
    if (size == 0) return 0;
    // Mostly GET, the only method served; now and then another.
    const std::string method = data[0] % 8 == 0 ? "POST" : "GET";
    const std::string target(reinterpret_cast<const char*>(data + 1), size - 1);
    const server::Response r = world.service->handle({method, target, "127.0.0.1"});
    FUZZ_CHECK(r.status == 200 || r.status == 302 || r.status == 400 || r.status == 404 || r.status == 405);
    FUZZ_CHECK(r.status != 302 || !r.location.empty());
    FUZZ_CHECK(r.status == 200 || !r.body.empty());
    FUZZ_CHECK(knownLogName(r.action));
    // A redirection's address never carries a line break into the header.
    FUZZ_CHECK(r.location.find_first_of("\r\n") == std::string::npos);
    return 0;
}
