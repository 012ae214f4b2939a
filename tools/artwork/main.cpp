// Writes the main window's banner, painted by pemvaro::app::paintBanner(), to
// the PNG file the window loads from its resources, or (--icons) the
// program's icon at every installed size and as SVG. Run scripts/artwork
// after changing the artwork.
#include "AppIcon.h"
#include "app/AppLook.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>
#include <cstring>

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
    if (!pemvaro::app::paintBanner().save(QString::fromLocal8Bit(argv[1]), "PNG", 9)) {
        std::fprintf(stderr, "pemvaro-artwork: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
