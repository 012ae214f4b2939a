#pragma once

#include <QDateTime>

#include <functional>

namespace pemvaro::account {

// Working state of the account strip, the dialogs and the payouts page that
// is not one of the main window's declared fields. Requests are answered
// later on the UI thread, so these remember what is still waiting.
struct AccountState {
    // The automatic sign-in has sent its request; further ticks of Timer1
    // before the answer must not send another.
    bool autoSignInWaiting = false;
    // Payout-list loads sent and not yet answered; Panel2 stays up while any is.
    int payoutLoadsWaiting = 0;
    // A payout request has been sent and not yet answered. A second one is
    // refused as nothing to withdraw, just as after the answer.
    bool payoutWaiting = false;
    // The local date and time a new payout row is stamped with. Test seam.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

} // namespace pemvaro::account
