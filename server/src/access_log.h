// The access log: one line per answer, "2026-05-04T10:11:12.345Z 127.0.0.1
// action=login 200 12ms …1234": when, from where, what, how it ended, how
// long it took, and the code named (its last four characters only). Never a
// value the client sent.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

namespace pemvaro::server {

// Appends the line, with its newline, to `out`. An empty peer or action is
// shown as "-", an empty code is left out.
void append_log_line(std::string& out, std::chrono::system_clock::time_point when, std::string_view peer,
    std::string_view action, int status, std::chrono::milliseconds took, std::string_view code);

// Lines gather in memory and reach the descriptor whole, at most a second
// late: a write per answer cost as much as the answer's own reads. Whoever
// runs the service flushes an idle log now and then, and flushes it when
// the service stops.
class AccessLog {
public:
    explicit AccessLog(int fd)
        : fd_(fd)
    {}
    ~AccessLog() { flush(); }
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void add(std::string_view peer, std::string_view action, int status, std::chrono::milliseconds took,
        std::string_view code);
    void flush();

private:
    void flush_locked(std::chrono::steady_clock::time_point now);

    int fd_;
    std::mutex mutex_;
    std::string buffer_;
    std::chrono::steady_clock::time_point last_flush_ = std::chrono::steady_clock::now();
};

// The service's own, on standard error (where --log points it).
AccessLog& access_log();

} // namespace pemvaro::server
