#pragma once

#include <utility> // before asio's awaitable.hpp, which needs std::exchange

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pemvaro::test {

// A loopback https service for tests, with a certificate (by default for
// 127.0.0.1 and "localhost") made up at start by its own throw-away authority. Each accepted
// connection completes the handshake, reads one request head, records it and
// gets the next scripted answer; then the connection is closed. A client that
// does not trust caFile() must refuse it.
class TlsScriptedServer {
public:
    // `altNames`: the certificate's subject alternative names, OpenSSL style.
    explicit TlsScriptedServer(const std::string& altNames = "IP:127.0.0.1,DNS:localhost");
    ~TlsScriptedServer();
    TlsScriptedServer(const TlsScriptedServer&) = delete;
    TlsScriptedServer& operator=(const TlsScriptedServer&) = delete;

    unsigned short port() const { return port_; }
    // "https://127.0.0.1:PORT"
    std::string base() const;
    // A PEM file holding the certificate of the authority that signed the
    // server's certificate.
    std::string caFile() const { return caFile_; }

    // The next connection that gets as far as a request is answered with `raw`.
    void reply(std::string raw);
    std::vector<std::string> requests() const;
    // Connections accepted, whether or not the handshake succeeded.
    std::size_t connectionCount() const;

private:
    struct State;
    boost::asio::awaitable<void> serveLoop();
    std::unique_ptr<State> state_;
    unsigned short port_ = 0;
    std::string caFile_;
    std::thread thread_;
};

} // namespace pemvaro::test
