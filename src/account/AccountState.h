#pragma once

namespace pemvaro::account {

// Working state of the account strip, the dialogs and the payouts page that
// is not one of the main window's declared fields.
struct AccountState {
};

} // namespace pemvaro::account
