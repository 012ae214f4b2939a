#pragma once

#include "shopping/ItemLink.h"

#include <cstdint>

namespace pemvaro::shopping {

// Working state of the shopping pages that is not one of the main window's
// declared fields.
struct ShoppingState {
    // Requests queue behind each other while the window stays usable, so a
    // load can be asked for while an earlier one of the same list still
    // waits. Only the answer to the latest load of a list is shown; older
    // answers are dropped.
    std::uint64_t buyLoadGeneration = 0;
    std::uint64_t mallLoadGeneration = 0;
    // Loads of either list still waiting for their answer; the wait panel
    // stays up until the last of them has ended.
    int pendingListLoads = 0;
    // Item links already offered from the clipboard in this run.
    ItemLinkOffers itemLinkOffers;
};

} // namespace pemvaro::shopping
