#include "AppLook.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QResource>
#include <QtMath>

#include <algorithm>

// Resources of a static library must be registered by name, outside any namespace.
static void registerAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace pemvaro::app {

namespace {

// The faces that stand in for a classic Windows face no Linux machine has, in
// the order preferred. One CJK face for every fixed text of the interface:
// each further face costs its own font file, glyph tables and caches at start
// (the serif face alone 7.4 MiB resident), and the window's Song, Kai and
// MS Sans Serif texts then keep one look. MS Sans Serif carries no CJK glyphs
// at all.
QStringList standIns(const QString& classic)
{
    QStringList faces = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")};
    faces << (classic == QLatin1String("MS Sans Serif") ? QStringLiteral("DejaVu Sans")
                                                        : QStringLiteral("Noto Serif CJK SC"));
    return faces;
}

const QStringList& classicFaces()
{
    static const QStringList faces = {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("楷体_GB2312"),
        QStringLiteral("MS Sans Serif")};
    return faces;
}

} // namespace

void installFontSubstitutions()
{
    static bool done = false;
    if (done) return;
    done = true;
    registerAppResources();
    for (const QString& classic : classicFaces()) QFont::insertSubstitutions(classic, standIns(classic));
}

QString interfaceFamily(const QString& classic)
{
    installFontSubstitutions();
    static QHash<QString, QString> resolved;
    const auto found = resolved.constFind(classic);
    if (found != resolved.constEnd()) return *found;
    QString family = classic;
    if (classicFaces().contains(classic) && !QFontDatabase::hasFamily(classic)) {
        const QStringList faces = standIns(classic);
        const auto installed = std::find_if(faces.begin(), faces.end(), QFontDatabase::hasFamily);
        if (installed != faces.end()) family = *installed;
    }
    resolved.insert(classic, family);
    return family;
}

QFont windowFont()
{
    QFont font(interfaceFamily(QStringLiteral("MS Sans Serif")));
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

void applyLook(QApplication& app)
{
    QApplication::setFont(windowFont());
    QFile sheet(QStringLiteral(":/app/pemvaro.qss"));
    if (sheet.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

namespace {

// The artwork as tools/artwork stored it, converted for drawing; a null
// pixmap when it is missing or not of the expected size.
QPixmap artworkResource(const QString& name, QSize logicalSize, int scale, bool opaque)
{
    // Straight into the format the window is drawn in: an opaque banner is
    // then copied to the screen rather than blended.
    QImage image =
        storedArtwork(name, logicalSize, scale, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    return QPixmap::fromImage(std::move(image));
}

// The artwork is painted at 1× and 2×; any higher density uses the 2×.
int artworkScale(qreal devicePixelRatio)
{
    return devicePixelRatio > 1 ? 2 : 1;
}

} // namespace

QString artworkFileName(const QString& name, int scale)
{
    return scale > 1 ? QStringLiteral("%1@%2x.rgba").arg(name).arg(scale) : name + QStringLiteral(".rgba");
}

QImage storedArtwork(const QString& name, QSize logicalSize, int scale, QImage::Format format)
{
    // Raw pixels rather than PNG: decoding the banner's PNG took about a
    // tenth of the window's start-up, and any image reader first looks
    // through every image format plug-in installed.
    const QResource resource(QStringLiteral(":/app/") + artworkFileName(name, scale));
    const QSize size = logicalSize * scale;
    const qsizetype rowBytes = qsizetype(size.width()) * 4;
    const QByteArray bytes = resource.uncompressedData();
    if (size.isEmpty() || bytes.size() != rowBytes * size.height()) return {};
    const QImage stored(reinterpret_cast<const uchar*>(bytes.constData()), size.width(), size.height(), rowBytes,
        QImage::Format_RGBA8888_Premultiplied);
    // An image of its own, never one that points into the bytes read.
    QImage image = format == stored.format() ? stored.copy() : stored.convertToFormat(format);
    image.setDevicePixelRatio(scale);
    return image;
}

QByteArray artworkBytes(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const qsizetype rowBytes = qsizetype(rgba.width()) * 4;
    QByteArray bytes;
    bytes.reserve(rowBytes * rgba.height());
    for (int y = 0; y < rgba.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rowBytes);
    return bytes;
}

QPixmap bannerPixmap(qreal devicePixelRatio)
{
    // Drawn once, by paintBanner(), into resources: painting it at every
    // start loaded two more fonts and cost about a tenth of the start-up.
    const int scale = artworkScale(devicePixelRatio);
    const QPixmap stored = artworkResource(QStringLiteral("banner"), QSize(580, 100), scale, true);
    return stored.isNull() ? paintBanner(scale) : stored;
}

QPixmap paintBanner(int scale)
{
    installFontSubstitutions();
    // Painted in the banner's own 580 × 100 units at every scale.
    QPixmap pixmap(580 * scale, 100 * scale);
    pixmap.setDevicePixelRatio(scale);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 580, 100);
    sky.setColorAt(0.0, QColor(0xd9, 0x3a, 0x1f));
    sky.setColorAt(0.55, QColor(0xf2, 0x73, 0x1c));
    sky.setColorAt(1.0, QColor(0xf8, 0xb1, 0x32));
    p.fillRect(QRect(0, 0, 580, 100), sky);

    // Soft coins drifting to the right.
    for (int i = 0; i < 7; ++i) {
        const qreal r = 10 + i * 3.5;
        const QPointF c(330 + i * 38, 22 + ((i * 37) % 60));
        QRadialGradient coin(c, r);
        coin.setColorAt(0, QColor(255, 236, 150, 170));
        coin.setColorAt(1, QColor(255, 200, 60, 40));
        p.setPen(QPen(QColor(255, 245, 200, 120), 1.2));
        p.setBrush(coin);
        p.drawEllipse(c, r, r);
        p.setPen(QPen(QColor(190, 90, 20, 140), 1.5));
        QFont yen(QStringLiteral("DejaVu Sans"));
        yen.setPixelSize(int(r));
        yen.setBold(true);
        p.setFont(yen);
        p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter, QStringLiteral("¥"));
    }

    // A shopping bag.
    QPainterPath bag;
    bag.addRoundedRect(QRectF(26, 34, 46, 50), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawPath(bag);
    p.setPen(QPen(QColor(255, 255, 255, 235), 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(37, 20, 24, 28), 0, 180 * 16);
    p.setPen(QPen(QColor(0xe0, 0x4f, 0x1d), 3));
    QFont mark(QStringLiteral("DejaVu Sans"));
    mark.setPixelSize(26);
    mark.setBold(true);
    p.setFont(mark);
    p.drawText(QRectF(26, 40, 46, 44), Qt::AlignCenter, QStringLiteral("¥"));

    // Name and motto.
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(120, 30, 0, 90));
    p.drawText(QPointF(92, 54), QStringLiteral("Pemvaro"));
    p.setPen(Qt::white);
    p.drawText(QPointF(90, 52), QStringLiteral("Pemvaro"));

    QFont motto(QStringLiteral("宋体"));
    motto.setPixelSize(17);
    motto.setBold(true);
    p.setFont(motto);
    p.setPen(QColor(255, 250, 235));
    p.drawText(QPointF(92, 82), QStringLiteral("淘宝购物 先查返利 省下每一分钱"));
    p.end();
    return pixmap;
}

QIcon settingsIcon()
{
    QIcon icon;
    for (int scale : {1, 2}) {
        const QPixmap stored = artworkResource(QStringLiteral("settings"), QSize(16, 16), scale, false);
        icon.addPixmap(stored.isNull() ? paintSettingsGlyph(scale) : stored);
    }
    return icon;
}

QPixmap paintSettingsGlyph(int scale)
{
    QPixmap pixmap(16 * scale, 16 * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(8, 8);
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal angle = M_PI * i / teeth;
        const qreal r = (i % 2 == 0) ? 7.4 : 5.6;
        const qreal a1 = angle - M_PI / (teeth * 2.6);
        const qreal a2 = angle + M_PI / (teeth * 2.6);
        const QPointF p1 = centre + QPointF(r * qCos(a1), r * qSin(a1));
        const QPointF p2 = centre + QPointF(r * qCos(a2), r * qSin(a2));
        if (i == 0)
            gear.moveTo(p1);
        else
            gear.lineTo(p1);
        gear.lineTo(p2);
    }
    gear.closeSubpath();
    gear.addEllipse(centre, 2.4, 2.4);
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(QPen(QColor(0x3b, 0x4a, 0x5c), 0.8));
    p.setBrush(QColor(0x6d, 0x7f, 0x95));
    p.drawPath(gear);
    p.end();
    return pixmap;
}

} // namespace pemvaro::app
