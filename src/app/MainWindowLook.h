#pragma once

class QWidget;

namespace Ui {
struct TForm1;
} // namespace Ui

namespace pemvaro::app {

// Builds the main window as its first paint shows it, into `form`: the frame
// and the first page from their forms, the window's frame flags and fixed
// size, the texts' fonts and colours, the banner and the settings glyph. None
// of the program behind the window: no settings, models, timers or wiring.
// The window builds itself with it, and the start-up benchmark builds the
// same controls alone, to tell what they cost apart from the program.
void setUpMainWindow(QWidget& form, Ui::TForm1& ui);

} // namespace pemvaro::app
