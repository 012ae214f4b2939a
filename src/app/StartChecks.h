#pragma once

#include <QString>

namespace pemvaro::app {

// The message that refuses the code page in force, or empty when it can be
// used. Every text on the wire and in the answers passes through it, so an
// unknown one would silently turn Chinese into "?".
QString codepageRefusal();

// Tells the user why the client cannot start with the code page in force, on
// standard error and in the standard error box, and returns false; true when
// the code page can be used. Runs before the main window exists, so nothing
// has been sent.
bool checkCodepage();

} // namespace pemvaro::app
