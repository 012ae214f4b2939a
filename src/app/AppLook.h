#pragma once

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>

class QApplication;

namespace pemvaro::app {

// Maps the window's classic Windows font names onto the CJK fonts installed
// here, so Chinese text never renders as boxes. Safe to call more than once.
void installFontSubstitutions();

// The family a text set in the classic face `classic` asks for: that face
// where the machine has it, otherwise the first of its stand-ins installed
// (see installFontSubstitutions()). Asked for by their classic names, the
// window's three faces would each cost a font match of their own at start
// (a list of fallback faces from fontconfig), though all three are drawn in
// the same stand-in here.
QString interfaceFamily(const QString& classic);

// The classic window font, "MS Sans Serif" of 11-pixel characters. Its
// texts are Han and Latin, which need no OpenType shaping: drawn without it
// they look the same, and no face's shaping tables are copied into memory
// for every size in use. Texts with their own family and size inherit this.
QFont windowFont();

// Fonts, resources and the window style sheet, applied once at start. The
// window font becomes the application's default too, so that widgets made
// before they have a parent (a tab widget's pages) and the message boxes
// use the one face already loaded.
void applyLook(QApplication& app);

// The 580 × 100 banner of the main window for a screen of the given device
// pixel ratio: the 2× resource on high-density screens, the 1× one
// elsewhere, both made by paintBanner() (tools/artwork writes them).
QPixmap bannerPixmap(qreal devicePixelRatio = 1);
// Paints the banner at 1× or 2×; the artwork's source.
QPixmap paintBanner(int scale = 1);
// The 16 × 16 glyph of the settings button, from its 1× and 2× resources,
// so that it stays sharp on high-density screens.
QIcon settingsIcon();
// Paints the settings glyph at 1× or 2×; the artwork's source.
QPixmap paintSettingsGlyph(int scale = 1);

// The artwork's files in the resources, written by tools/artwork: raw
// pixels, RGBA8888 premultiplied in byte order, rows top to bottom with no
// padding and no header; the size is the artwork's own (580 × 100 for the
// banner, 16 × 16 for the glyph) times the scale. NAME.rgba, NAME@2x.rgba.
QString artworkFileName(const QString& name, int scale);
// The stored artwork NAME at the scale, in the format asked for, or a null
// image when it is missing or not of that size.
QImage storedArtwork(
    const QString& name, QSize logicalSize, int scale, QImage::Format format = QImage::Format_RGBA8888_Premultiplied);
// An image as the bytes of such a file.
QByteArray artworkBytes(const QImage& image);

} // namespace pemvaro::app
