#pragma once

#include <chrono>
#include <cstddef>

namespace pemvaro::shopping {

// How many rows of a large page the next event-loop turn hands to its list:
// as many as fit in a time budget at the pace of the last batch, so that a
// turn stays short on a slow or busy machine and a fast one spends few turns.
class FillPace {
public:
    static constexpr std::size_t kFirstBatch = 4096;
    static constexpr std::size_t kFewest = 256;
    static constexpr std::size_t kMost = 1 << 18;
    static constexpr std::chrono::microseconds kBudget{2000};

    std::size_t nextBatch() const { return batch_; }
    // A batch of `rows` rows took `took`.
    void measured(std::size_t rows, std::chrono::nanoseconds took);

private:
    std::size_t batch_ = kFirstBatch;
};

} // namespace pemvaro::shopping
