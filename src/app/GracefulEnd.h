#pragma once

class QApplication;

namespace pemvaro::app {

// Ends the application the normal way on SIGTERM, SIGINT and when the desktop
// session ends: open dialogs are closed and the main window closes, so its
// settings are written. Signals reach the event loop through a self-pipe.
void installGracefulEnd(QApplication& app);
// Restores the default signal dispositions (tests).
void removeGracefulEnd();

// Closes the dialogs and the main window now.
void requestEnd();

} // namespace pemvaro::app
