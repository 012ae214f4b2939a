// A few threads apart from the I/O threads for work that takes long on
// purpose (password hashing), with a bounded queue: when it is full, a job
// is refused at once instead of waiting without end.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pemvaro::server {

class WorkPool {
public:
    // `queue_limit` jobs may wait besides those running.
    WorkPool(int threads, int queue_limit);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // false when the queue is full; the job is then not run.
    bool try_post(std::function<void()> job);

private:
    void work();

    std::size_t queue_limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace pemvaro::server
