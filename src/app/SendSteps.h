#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace pemvaro::app {

// What a window shows when an exchange with the service fails.
enum class OnFailure {
    ShowNetworkFailure, // the standard network-failure message
    Silent,
};

// What a window's request does besides taking its answer; every part is
// optional. The order is fixed because a message box runs its own event loop,
// inside which other handlers may start requests of their own.
struct SendSteps {
    // Runs first, whatever the outcome and before any message: the caller's
    // count of what is still waiting. Returning false drops the outcome (a
    // later request has taken over): no message, no answer.
    std::function<bool()> settle;
    // Runs last on every path, after any message and also when handling the
    // answer failed: gives back what the request took, such as its button.
    std::function<void()> restore;
    // Owns the failure message while it lives; the main window otherwise.
    QPointer<QWidget> failureOwner;
};

} // namespace pemvaro::app
