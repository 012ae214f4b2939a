/*
 * Starts the HTTP service. Options are range-checked into ServerOptions and ServiceOptions, then
 * the access log may replace stderr. A StorePool is opened with a connection for each worker and
 * hashing thread, and the affiliate settings are written to the database when given and then read
 * back. The HttpServer is bound before the default public address is built, so that address uses
 * the port the server reports. run then blocks until the server stops.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "admin_common.h"
#include "http_server.h"
#include "service.h"
#include "store.h"

namespace pemvaro::server::admin {

namespace {

// The access log goes to stderr, or to a file only its owner can read.
void open_log(const std::string& path)
{
    // O_APPEND puts each write at the end of the file; mode 0600 applies only when the file is
    // created, so an existing log keeps its mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open log " + path + ": " + std::strerror(errno));
    // After dup2 every write to stderr goes to the file, so the original descriptor is no longer
    // needed and is closed; the copy that dup2 makes does not carry O_CLOEXEC.
    if (::dup2(fd, STDERR_FILENO) < 0) throw std::runtime_error("cannot write the log to " + path);
    ::close(fd);
}

} // namespace

int serve(const Options& o, std::ostream& out)
{
    const Listen listen = parse_listen(o.get("listen", "127.0.0.1:8080"));
    ServerOptions server_options;
    // hardware_concurrency may return 0, so the default is at least 2; an eight-core machine gets
    // 8.
    server_options.threads =
        static_cast<int>(number_option(o, "threads", 1, 64, std::max(2u, std::thread::hardware_concurrency())));
    // Descriptors beyond the connections: the database, its journal, the log.
    const std::size_t descriptors = raise_descriptor_limit();
    // With a limit of 1024 descriptors the room is 960; with 100 it is 50. The default is then
    // capped at 10000.
    const auto room = static_cast<std::int64_t>(descriptors > 128 ? descriptors - 64 : descriptors / 2);
    server_options.max_connections = static_cast<std::size_t>(
        number_option(o, "max-connections", 1, 1'000'000, std::min<std::int64_t>(room, 10000)));
    server_options.max_connections_per_address =
        static_cast<std::size_t>(number_option(o, "max-connections-per-address", 1, 1'000'000, 64));

    ServiceOptions options;
    if (o.has("public-base")) {
        std::string base = checked_url(o.get("public-base"), "--public-base");
        while (base.size() > 8 && base.back() == '/') base.pop_back();
        options.public_base = base;
    }
    Limits& l = options.limits;
    l.unknown_codes_per_minute =
        static_cast<int>(number_option(o, "unknown-codes-per-minute", 1, 100000, l.unknown_codes_per_minute));
    l.block_minutes = static_cast<int>(number_option(o, "block-minutes", 1, 10000, l.block_minutes));
    l.login_failures_per_name =
        static_cast<int>(number_option(o, "login-failures-per-name", 1, 100000, l.login_failures_per_name));
    l.login_failures_per_address =
        static_cast<int>(number_option(o, "login-failures-per-address", 1, 100000, l.login_failures_per_address));
    l.registrations_per_hour =
        static_cast<int>(number_option(o, "registrations-per-hour", 1, 100000, l.registrations_per_hour));
    // Hours become seconds: the default of 72 gives 259200.
    options.cooling_off_seconds = number_option(o, "cooling-off-hours", 0, 100000, 72) * 3600;
    options.hash_threads = static_cast<int>(number_option(o, "hash-threads", 1, 16, options.hash_threads));
    options.hash_queue = static_cast<int>(number_option(o, "hash-queue", 1, 10000, options.hash_queue));
    // The log opens only after the checks above, so their usage errors still reach the original
    // stderr.
    if (o.has("log")) open_log(o.get("log"));

    // A connection for each thread that runs requests and each hashing
    // thread (a sign-in's last step reads the store there); none waits.
    const std::chrono::milliseconds snapshot_bound(number_option(o, "read-snapshot-ms", 0, 100, 10));
    // With 8 request threads and 2 hashing threads, the pool holds 10 connections.
    StorePool pool(
        o.get("db"), static_cast<std::size_t>(server_options.threads + options.hash_threads), snapshot_bound);
    {
        // The affiliate settings are kept with the database once given.
        auto store = pool.acquire();
        if (o.has("affiliate-id")) {
            const std::string id = o.get("affiliate-id");
            // Only ASCII letters, digits, "_" and "-" are allowed, from 1 to 64 of them.
            if (id.empty() || id.size() > 64 ||
                id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "abcdefghijklmnopqrstuvwxyz_-") != std::string::npos)
                throw UsageError("--affiliate-id is 1 to 64 letters, digits, \"_\" or \"-\"");
            store->set_setting("affiliate_id", id);
        }
        if (o.has("item-template")) {
            const std::string t = checked_url(o.get("item-template"), "--item-template");
            if (t.find("{item}") == std::string::npos) throw UsageError("--item-template must hold {item}");
            store->set_setting("item_template", t);
        }
        // These are read back whether or not they were given, so values saved by an earlier start
        // stay in effect.
        options.affiliate_id = store->setting("affiliate_id", "");
        options.item_template = store->setting("item_template", kDefaultItemTemplate);
    }
    HttpServer server(listen);
    if (!o.has("public-base")) {
        const bool v6 = listen.host.find(':') != std::string::npos;
        options.public_base =
            "http://" + (v6 ? "[" + listen.host + "]" : listen.host) + ":" + std::to_string(server.port());
    }
    Service service(pool, options);
    out << "pemvaro-server listening on " << listen.host << ":" << server.port() << std::endl;
    // Blocks until the server stops; only then is "stopped" printed.
    server.run(service, server_options);
    out << "pemvaro-server stopped" << std::endl;
    return 0;
}

} // namespace pemvaro::server::admin
