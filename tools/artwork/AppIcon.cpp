/*
 * Draws the program's icon with a QPainter in a fixed 256-unit space and saves it as PNG images
 * and an SVG. appIcon wraps the painting in a transparent square image. writeAppIcons makes the
 * folder, writes one PNG per entry of kAppIconSizes, then the SVG, and stops at the first failure
 * with its message.
 */
#include "AppIcon.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

namespace pemvaro::artwork {

void paintAppIcon(QPainter& p, qreal size)
{
    // Saving and restoring leaves the caller's painter as it was, since the scale, pens and
    // brushes set here would otherwise leak out.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // For size 16 the factor is 0.0625, so the 240-unit square becomes 15 pixels.
    p.scale(size / 256.0, size / 256.0);

    // The banner's ground, its gradient running corner to corner.
    QLinearGradient ground(0, 0, 256, 256);
    ground.setColorAt(0.0, QColor(0xd9, 0x3a, 0x1f));
    ground.setColorAt(0.55, QColor(0xf2, 0x73, 0x1c));
    ground.setColorAt(1.0, QColor(0xf8, 0xb1, 0x32));
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);

    // The banner's bag, three times its size: body, then the handle above it.
    const QColor bagWhite(0xff, 0xfd, 0xf8);
    p.setBrush(bagWhite);
    p.drawRoundedRect(QRectF(59, 84, 138, 144), 18, 18);
    p.setPen(QPen(bagWhite, 13, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt measures arc angles in sixteenths of a degree, so 0 to 180 × 16 draws only the upper half
    // of the ellipse as the handle.
    p.drawArc(QRectF(92, 40, 72, 88), 0, 180 * 16);

    // The yuan sign as strokes rather than a glyph, so that the icon looks
    // the same whatever fonts the painting machine has.
    QPainterPath yuan;
    yuan.moveTo(98, 112);
    yuan.lineTo(128, 152);
    yuan.lineTo(158, 112);
    yuan.moveTo(128, 152);
    yuan.lineTo(128, 208);
    yuan.moveTo(102, 160);
    yuan.lineTo(154, 160);
    yuan.moveTo(102, 184);
    yuan.lineTo(154, 184);
    p.setPen(QPen(QColor(0xe0, 0x4f, 0x1d), 15, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(yuan);
    p.restore();
}

QImage appIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The corners outside the rounded square stay see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintAppIcon(p, size);
    p.end();
    return image;
}

QString writeAppIcons(const QString& dir)
{
    if (!QDir().mkpath(dir)) return QStringLiteral("cannot make %1").arg(dir);
    for (const int size : kAppIconSizes) {
        const QString file = QStringLiteral("%1/pemvaro-%2.png").arg(dir).arg(size);
        if (!appIcon(size).save(file, "PNG", 9)) return QStringLiteral("cannot write %1").arg(file);
    }
    const QString svg = dir + QStringLiteral("/pemvaro.svg");
    QSvgGenerator generator;
    generator.setFileName(svg);
    generator.setSize(QSize(256, 256));
    generator.setViewBox(QRect(0, 0, 256, 256));
    generator.setTitle(QStringLiteral("Pemvaro"));
    generator.setDescription(QStringLiteral("Pemvaro icon, painted by tools/artwork"));
    QPainter p;
    // The SVG is painted at 256, so the scale factor is 1.
    if (!p.begin(&generator)) return QStringLiteral("cannot write %1").arg(svg);
    paintAppIcon(p, 256);
    p.end();
    return {};
}

} // namespace pemvaro::artwork
