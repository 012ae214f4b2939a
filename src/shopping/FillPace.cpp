#include "FillPace.h"

#include <algorithm>

namespace pemvaro::shopping {

void FillPace::measured(std::size_t rows, std::chrono::nanoseconds took)
{
    const double nanoseconds = std::max<double>(static_cast<double>(took.count()), 1000.0);
    const double fit = static_cast<double>(rows) * std::chrono::nanoseconds(kBudget).count() / nanoseconds;
    // One quick batch (caches warm, the machine idle for a moment) at most
    // doubles the next; a slow one shrinks it at once.
    const double most = std::min<double>(static_cast<double>(kMost), 2.0 * static_cast<double>(batch_));
    batch_ = static_cast<std::size_t>(std::clamp(fit, static_cast<double>(kFewest), most));
}

} // namespace pemvaro::shopping
