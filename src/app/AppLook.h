#pragma once

#include <QIcon>
#include <QPixmap>

class QApplication;

namespace pemvaro::app {

// Maps the window's classic Windows font names onto the CJK fonts installed
// here, so Chinese text never renders as boxes. Safe to call more than once.
void installFontSubstitutions();

// Fonts, resources and the window style sheet, applied once at start.
void applyLook(QApplication& app);

// The 580 × 100 banner of the main window, from the resource made by
// paintBanner() (tools/artwork writes it).
QPixmap bannerPixmap();
// Paints the banner; the artwork's source.
QPixmap paintBanner();
// The 16 × 16 glyph of the settings button.
QIcon settingsIcon();

} // namespace pemvaro::app
