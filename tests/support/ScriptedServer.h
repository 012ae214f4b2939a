#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pemvaro::test {

class ScriptedServer;

// One accepted connection, handed to a script step on its own thread.
class ScriptedConnection {
public:
    // Reads one request head (through the empty line) and records it. Returns
    // the raw bytes, or an empty string when the peer closed first.
    std::string readRequest();
    void send(std::string_view bytes);
    // Sends nothing more and closes the connection.
    void close();
    // Breaks the connection off when the step returns: the peer sees a
    // reset, not an orderly end. Return from the step right after.
    void reset();
    void pause(std::chrono::milliseconds duration);
    // Waits until the peer closes its side; false when it did not within `wait`.
    bool waitForPeerClose(std::chrono::milliseconds wait);
    bool stopping() const;

private:
    friend class ScriptedServer;
    ScriptedConnection(ScriptedServer& server, int fd);
    ScriptedServer& server_;
    int fd_;
    std::string pending_;
};

// A loopback HTTP service for tests. Each accepted connection runs the next
// step of its script; when the script has run out, the router (if any)
// answers every request of the connection. Every request head it receives is
// kept byte for byte, so tests can check exactly what went on the wire.
class ScriptedServer {
public:
    using Step = std::function<void(ScriptedConnection&)>;
    // Maps a request target to the body of a 200 answer.
    using Router = std::function<std::string(const std::string& target)>;

    ScriptedServer();
    // Listens on the given loopback port (0: any free one); throws when it is taken.
    explicit ScriptedServer(unsigned short port);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    unsigned short port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string base() const;

    // The next connection runs `step`.
    void script(Step step);
    // The next connection reads one request, gets `raw` and is closed.
    void reply(std::string raw);
    // The same with a complete answer: status line, Content-Length, the body.
    void replyBody(std::string body, int status = 200, std::string extraHeaders = {});
    // Connections beyond the script are answered by the router.
    void setRouter(Router router);

    std::vector<std::string> requests() const;
    std::size_t requestCount() const;
    std::size_t connectionCount() const;
    // Waits until at least `count` requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The request target of a recorded request head ("/softconn.aspx?...").
    static std::string targetOf(const std::string& request);
    // A complete HTTP/1.1 answer with Content-Length and "Connection: close".
    static std::string response(std::string_view body, int status = 200, std::string_view extraHeaders = {});
    // A step that reads the request, sends `head`, then `block` again and
    // again until the client has gone (a send to a closed peer fails at once)
    // or `count` blocks have gone out, then `tail` and an orderly end.
    static Step flood(std::string head, std::string block, std::size_t count, std::string tail = {});

private:
    friend class ScriptedConnection;
    void acceptLoop();
    void serve(int fd);
    void record(std::string request);

    int listenFd_ = -1;
    unsigned short port_ = 0;
    bool stopping_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Step> steps_;
    Router router_;
    std::vector<std::string> requests_;
    std::vector<int> openFds_;
    std::size_t connections_ = 0;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

} // namespace pemvaro::test
