// The HTTP/1.1 front: Boost.Beast on a pool of worker threads. It turns
// each request into a Service call and writes the answer back.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "service.h"

namespace pemvaro::server {

struct Listen {
    std::string host = "127.0.0.1";
    unsigned short port = 8080;
};

// "127.0.0.1:8080", "[::1]:8080"; nullopt-like failure via exception.
Listen parse_listen(const std::string& text);

struct ServerOptions {
    int threads = 2;
    // Connections open at once, in all and from one address (IPv6: one
    // /64); one over a cap is closed as soon as it is taken.
    std::size_t max_connections = 1000;
    std::size_t max_connections_per_address = 64;
};

// Raises the soft limit of open descriptors to the hard one; returns the
// soft limit in effect afterwards.
std::size_t raise_descriptor_limit();

class HttpServer {
public:
    // Binds at once, so that a busy port is reported before serving.
    explicit HttpServer(const Listen& listen);
    ~HttpServer();

    unsigned short port() const;

    // Serves until SIGTERM or SIGINT, then finishes the answers under way,
    // closes idle connections and returns.
    void run(Service& service, const ServerOptions& options);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pemvaro::server
