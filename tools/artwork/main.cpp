// Writes the main window's banner, painted by pemvaro::app::paintBanner(), to
// the PNG file the window loads from its resources. Run scripts/artwork after
// changing the artwork.
#include "app/AppLook.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pemvaro-artwork BANNER.png\n");
        return 2;
    }
    if (!pemvaro::app::paintBanner().save(QString::fromLocal8Bit(argv[1]), "PNG", 9)) {
        std::fprintf(stderr, "pemvaro-artwork: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
