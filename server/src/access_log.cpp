/*
 * Formats access-log lines and buffers them per log object under a mutex. The buffer is written to
 * the descriptor once it reaches 16 KiB or a second has passed since the last write. add appends
 * one line through append_log_line and then decides whether to flush, flush writes whatever is
 * buffered, and flush_locked expects the caller to hold the mutex. The text for a whole second is
 * cached per thread, so each line only builds its millisecond part.
 */
#include "access_log.h"

#include "text.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>

#include <unistd.h>

namespace pemvaro::server {

namespace {

constexpr auto kFlushEvery = std::chrono::seconds(1);
// Once the buffer reaches this size it is written at once, which bounds memory during a burst.
constexpr std::size_t kBufferLimit = 16 * 1024;

// "2026-05-04T10:11:12" of the second last shown, per thread: the date is
// worked out once a second, not once a line.
struct SecondText {
    // The lowest int64 marks an empty cache, so the first line on each thread always formats its
    // date.
    std::int64_t second = std::numeric_limits<std::int64_t>::min();
    char text[32] = {};
    std::size_t size = 0;
};

// Loops over short writes and retries on EINTR. Any other error, or a zero-byte write, ends the
// loop with the rest unwritten.
void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

void append_log_line(std::string& out, std::chrono::system_clock::time_point when, std::string_view peer,
    std::string_view action, int status, std::chrono::milliseconds took, std::string_view code)
{
    using namespace std::chrono;
    thread_local SecondText shown;
    const std::int64_t ms_since_epoch = duration_cast<milliseconds>(when.time_since_epoch()).count();
    // Rounded down, also before 1970.
    const std::int64_t second = ms_since_epoch / 1000 - (ms_since_epoch % 1000 < 0 ? 1 : 0);
    const int ms = static_cast<int>(ms_since_epoch - second * 1000);
    if (second != shown.second) {
        const std::time_t t = static_cast<std::time_t>(second);
        std::tm utc{};
        gmtime_r(&t, &utc);
        const int n = std::snprintf(shown.text, sizeof shown.text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
            utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        // A failed snprintf leaves the cached text empty instead of holding a negative size.
        shown.size = n > 0 ? static_cast<std::size_t>(n) : 0;
        shown.second = second;
    }
    out.append(shown.text, shown.size);
    // ms is always 0..999, so three digits are written; 7 ms gives ".007Z ".
    const char fraction[] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
        static_cast<char>('0' + ms % 10), 'Z', ' '};
    out.append(fraction, sizeof fraction);
    out += peer.empty() ? "-" : peer;
    out += ' ';
    out += action.empty() ? "-" : action;
    out += ' ';
    append_integer(out, status);
    out += ' ';
    append_integer(out, took.count());
    out += "ms";
    if (!code.empty()) {
        out += ' ';
        out += code;
    }
    out += '\n';
}

void AccessLog::add(
    std::string_view peer, std::string_view action, int status, std::chrono::milliseconds took, std::string_view code)
{
    const auto when = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    append_log_line(buffer_, when, peer, action, status, took, code);
    const auto now = std::chrono::steady_clock::now();
    // The check runs only after a line is appended, so a quiet log waits for an outside flush.
    if (buffer_.size() >= kBufferLimit || now - last_flush_ >= kFlushEvery) flush_locked(now);
}

void AccessLog::flush()
{
    std::lock_guard lock(mutex_);
    flush_locked(std::chrono::steady_clock::now());
}

void AccessLog::flush_locked(std::chrono::steady_clock::time_point now)
{
    // The buffer is cleared whether or not the write reached the descriptor.
    write_all(fd_, buffer_);
    buffer_.clear();
    last_flush_ = now;
}

AccessLog& access_log()
{
    // Built on first use; at exit its destructor flushes what is left.
    static AccessLog log(STDERR_FILENO);
    return log;
}

} // namespace pemvaro::server
