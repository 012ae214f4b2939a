// Writes the main window's artwork, painted by pemvaro::app::paintBanner()
// and paintSettingsGlyph(), to the files the window loads from its
// resources: the banner and the settings glyph at 1× and 2× (banner.rgba,
// banner@2x.rgba, settings.rgba, settings@2x.rgba in DIR; raw pixels, see
// app/AppLook.h); or, with --icons DIR, the program's icon at every installed
// size and as SVG. Run scripts/artwork after changing the artwork.
#include "AppIcon.h"
#include "app/AppLook.h"

#include <QApplication>
#include <QFile>
#include <QPixmap>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Writes DIR/NAME.rgba and DIR/NAME@2x.rgba.
bool writeAtBothScales(const QString& dir, const QString& name, const std::function<QPixmap(int)>& paint)
{
    for (int scale : {1, 2}) {
        const QString path = dir + u'/' + pemvaro::app::artworkFileName(name, scale);
        QFile file(path);
        const QByteArray bytes = pemvaro::app::artworkBytes(paint(scale).toImage());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            std::fprintf(stderr, "pemvaro-artwork: cannot write %s\n", qPrintable(path));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--icons") == 0) {
        const QString error = pemvaro::artwork::writeAppIcons(QString::fromLocal8Bit(argv[2]));
        if (error.isEmpty()) return 0;
        std::fprintf(stderr, "pemvaro-artwork: %s\n", qPrintable(error));
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: pemvaro-artwork RESOURCE-DIR\n       pemvaro-artwork --icons DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!writeAtBothScales(dir, QStringLiteral("banner"), [](int scale) { return pemvaro::app::paintBanner(scale); }))
        return 1;
    if (!writeAtBothScales(
            dir, QStringLiteral("settings"), [](int scale) { return pemvaro::app::paintSettingsGlyph(scale); }))
        return 1;
    return 0;
}
