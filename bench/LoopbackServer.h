// A bare HTTP/1.1 service on 127.0.0.1 for the benchmarks: one connection at
// a time, one answer per connection (with Content-Length), then the service
// closes it. The clients under test open a new connection per exchange, so
// serving them one after another costs them nothing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace bench {

class LoopbackServer {
public:
    // Maps the request target to the answer body.
    using Answer = std::function<std::string(const std::string& target)>;

    // Answers kept by the caller for as long as the service runs: sent from
    // where they are, so that a service of large answers costs what a real
    // one would, no copy of each answer per request.
    struct Kept {
        std::function<std::string_view(const std::string& target)> answer;
    };

    explicit LoopbackServer(Answer answer, std::chrono::milliseconds delay = {})
        : LoopbackServer(Kept{}, delay)
    {
        answer_ = std::move(answer);
    }

    explicit LoopbackServer(Kept kept, std::chrono::milliseconds delay = {})
        : kept_(std::move(kept.answer))
        , delay_(delay)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 128) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            // Named, so that a benchmark can tell its processor time from the client's.
            pthread_setname_np(pthread_self(), "bench-server");
            run();
        });
    }

    ~LoopbackServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    unsigned short port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    long served() const { return served_.load(); }

private:
    void run()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }

    void serve(int fd)
    {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return;
            head.append(buf, static_cast<std::size_t>(n));
        }
        const auto sp1 = head.find(' ');
        const auto sp2 = head.find(' ', sp1 + 1);
        const std::string target = sp1 == std::string::npos ? std::string() : head.substr(sp1 + 1, sp2 - sp1 - 1);
        if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
        std::string made;
        std::string_view body;
        if (answer_) {
            made = answer_(target);
            body = made;
        } else {
            body = kept_(target);
        }
        const std::string answerHead =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        // The head and the body in one go, neither copied into the other.
        std::size_t sent = 0;
        const std::size_t total = answerHead.size() + body.size();
        while (sent < total) {
            iovec parts[2];
            int count = 0;
            if (sent < answerHead.size())
                parts[count++] = {const_cast<char*>(answerHead.data()) + sent, answerHead.size() - sent};
            const std::size_t bodySent = sent > answerHead.size() ? sent - answerHead.size() : 0;
            parts[count++] = {const_cast<char*>(body.data()) + bodySent, body.size() - bodySent};
            const ssize_t n = ::writev(fd, parts, count);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
        ++served_;
    }

    Answer answer_;
    std::function<std::string_view(const std::string& target)> kept_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long> served_{0};
    std::thread thread_;
};

} // namespace bench
