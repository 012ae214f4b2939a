// Writes the main window's artwork, painted by pemvaro::app::paintBanner()
// and paintSettingsGlyph(), to the PNG files the window loads from its
// resources: the banner at 1× and 2× (BANNER.png, BANNER@2x.png) and the
// settings glyph at 1× and 2× (settings.png, settings@2x.png) beside it; or,
// with --icons DIR, the program's icon at every installed size and as SVG.
// Run scripts/artwork after changing the artwork.
#include "AppIcon.h"
#include "app/AppLook.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Writes NAME.png and NAME@2x.png.
bool writeAtBothScales(const QString& path, const std::function<QPixmap(int)>& paint)
{
    const QFileInfo info(path);
    const QString stem = info.path() + u'/' + info.completeBaseName();
    for (int scale : {1, 2}) {
        const QString file = scale == 1 ? path : stem + QStringLiteral("@2x.png");
        if (!paint(scale).save(file, "PNG", 9)) {
            std::fprintf(stderr, "pemvaro-artwork: cannot write %s\n", qPrintable(file));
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
        std::fprintf(stderr, "usage: pemvaro-artwork BANNER.png\n       pemvaro-artwork --icons DIR\n");
        return 2;
    }
    const QString banner = QString::fromLocal8Bit(argv[1]);
    if (!writeAtBothScales(banner, [](int scale) { return pemvaro::app::paintBanner(scale); })) return 1;
    const QString glyph = QFileInfo(banner).path() + QStringLiteral("/settings.png");
    if (!writeAtBothScales(glyph, [](int scale) { return pemvaro::app::paintSettingsGlyph(scale); })) return 1;
    return 0;
}
