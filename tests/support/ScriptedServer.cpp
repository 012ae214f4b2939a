#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace pemvaro::test {

ScriptedConnection::ScriptedConnection(ScriptedServer& server, int fd)
    : server_(server)
    , fd_(fd)
{}

// pending_ keeps bytes that arrived past an earlier head; for "GET / HTTP/1.1\r\n\r\nabc" the head
// through the blank line is returned and recorded, and "abc" stays pending.
std::string ScriptedConnection::readRequest()
{
    for (;;) {
        const auto end = pending_.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string head = pending_.substr(0, end + 4);
            pending_.erase(0, end + 4);
            server_.record(head);
            return head;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // Zero means the peer closed and a negative value an error, including the destructor's
        // shutdown; a partly read head is then dropped without being recorded.
        if (n <= 0) return {};
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void ScriptedConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into a failed call instead of SIGPIPE, and
        // the loop then gives up silently.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Only the write side is shut down: the peer sees end of stream, but this side can still read,
// which waitForPeerClose needs.
void ScriptedConnection::close()
{
    ::shutdown(fd_, SHUT_WR);
}

void ScriptedConnection::reset()
{
    // Lingering for zero seconds makes the close send RST instead of FIN.
    // The server closes the descriptor once the step returns.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// The wait is on the server's condition variable, so the destructor's notify_all ends a pause
// early.
void ScriptedConnection::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(server_.mutex_);
    server_.changed_.wait_for(lock, duration, [this] { return server_.stopping_; });
}

// Polls in slices of at most 100 ms, so a stop is noticed quickly; a 5 s wait makes about 50
// polls. Data that arrives meanwhile is kept in pending_, and a zero or failed recv counts as the
// peer having closed.
bool ScriptedConnection::waitForPeerClose(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || stopping()) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100))) > 0) {
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }
}

bool ScriptedConnection::stopping() const
{
    std::lock_guard lock(server_.mutex_);
    return server_.stopping_;
}

ScriptedServer::ScriptedServer()
    : ScriptedServer(0)
{}

// Port 0 lets the kernel pick a free port, which getsockname reads back into port_.
ScriptedServer::ScriptedServer(unsigned short port)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 128) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("bind/listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // shutdown rather than close, so a worker blocked in recv returns while the descriptor
        // stays the worker's to close.
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    // The acceptor is joined first, so workers_ has stopped growing before it is walked.
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listenFd_);
}

std::string ScriptedServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

void ScriptedServer::script(Step step)
{
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
}

void ScriptedServer::reply(std::string raw)
{
    // If the peer closes before sending a full head, nothing is sent, but the step is used up all
    // the same.
    script([raw = std::move(raw)](ScriptedConnection& c) {
        if (c.readRequest().empty()) return;
        c.send(raw);
        c.close();
    });
}

void ScriptedServer::replyBody(std::string body, int status, std::string extraHeaders)
{
    reply(response(body, status, extraHeaders));
}

void ScriptedServer::setRouter(Router router)
{
    std::lock_guard lock(mutex_);
    router_ = std::move(router);
}

std::vector<std::string> ScriptedServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedServer::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::size_t ScriptedServer::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

bool ScriptedServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // Counts request heads, not connections; returns false if fewer than count arrived within the
    // timeout.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::string ScriptedServer::targetOf(const std::string& request)
{
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, giving substr(4, 6) = "/a?b=1"; with
    // no second space, the rest of the string is returned.
    const auto first = request.find(' ');
    if (first == std::string::npos) return {};
    const auto second = request.find(' ', first + 1);
    return request.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string ScriptedServer::response(std::string_view body, int status, std::string_view extraHeaders)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // extraHeaders is inserted as is, so each of its lines must end with "\r\n"; the reason phrase
    // is "Scripted" for every status.
    out += extraHeaders;
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

ScriptedServer::Step ScriptedServer::flood(std::string head, std::string block, std::size_t count, std::string tail)
{
    // Captures by copy, so the step owns its strings; stopping is checked between blocks, so a
    // destructor can end a long flood.
    return [=](ScriptedConnection& c) {
        if (c.readRequest().empty()) return;
        c.send(head);
        for (std::size_t i = 0; i < count && !c.stopping(); ++i) c.send(block);
        c.send(tail);
        c.close();
        c.waitForPeerClose(std::chrono::seconds(5));
    };
}

void ScriptedServer::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The mutex is taken only after accept4 returns, so a blocked accept never holds it.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) continue;
        ++connections_;
        openFds_.push_back(fd);
        // The worker is added under the lock that the destructor also takes, so it either sees
        // this socket in openFds_ or the loop has already stopped.
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void ScriptedServer::serve(int fd)
{
    Step step;
    Router router;
    {
        std::lock_guard lock(mutex_);
        if (!steps_.empty()) {
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        // The router is copied, so it runs without the mutex held, and a later setRouter does not
        // affect this connection.
        router = router_;
    }
    ScriptedConnection connection(*this, fd);
    if (step) {
        step(connection);
    } else {
        // Every path leaves the loop after at most one answer; the answer carries "Connection:
        // close", and the worker then waits for the peer to hang up.
        for (;;) {
            const std::string request = connection.readRequest();
            if (request.empty()) break;
            connection.send(router ? response(router(targetOf(request))) : response("not scripted", 404));
            connection.close();
            connection.waitForPeerClose(std::chrono::seconds(5));
            break;
        }
    }
    std::lock_guard lock(mutex_);
    // The fd leaves openFds_ under the lock before it is closed, so the destructor never shuts
    // down a descriptor number that was already reused.
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::close(fd);
}

void ScriptedServer::record(std::string request)
{
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    // Notified after the lock is released, so woken waiters can take the mutex at once.
    changed_.notify_all();
}

} // namespace pemvaro::test
