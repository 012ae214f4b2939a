#pragma once

#include <QImage>
#include <QString>

class QPainter;

namespace pemvaro::artwork {

// The program's icon: the banner's white shopping bag with the yuan sign,
// on the banner's orange ground, in a rounded square. Drawn in a 256 × 256
// space scaled to `size`, the same strokes for every size and for the SVG.
void paintAppIcon(QPainter& painter, qreal size);

// The icon as a transparent square image of size × size pixels.
QImage appIcon(int size);

// The sizes installed into the hicolor theme besides the scalable SVG.
inline constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Writes pemvaro-{size}.png for every size and pemvaro.svg into `dir`;
// returns an error text, empty on success.
QString writeAppIcons(const QString& dir);

} // namespace pemvaro::artwork
