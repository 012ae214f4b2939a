#pragma once

namespace pemvaro::shopping {

// Working state of the shopping pages that is not one of the main window's
// declared fields.
struct ShoppingState {
};

} // namespace pemvaro::shopping
