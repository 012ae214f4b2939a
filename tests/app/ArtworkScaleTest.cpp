// The banner and the settings glyph at the screen's density: the window
// draws the 2× artwork when the screen has twice as many pixels per unit
// (run once plain and once with QT_SCALE_FACTOR=2), and every artwork file is
// what the artwork tool paints.
#include "GuiTestSupport.h"
#include "app/AppLook.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"

#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

// Mean difference per colour channel of two images of one size.
double meanDifference(const QImage& first, const QImage& second)
{
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size()) return 255;
    qint64 difference = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            difference += qAbs(qRed(pa[x]) - qRed(pb[x])) + qAbs(qGreen(pa[x]) - qGreen(pb[x])) +
                qAbs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    return double(difference) / (3.0 * a.width() * a.height());
}

QImage resource(const QString& name, int scale)
{
    const bool banner = name == QLatin1String("banner");
    return pemvaro::app::storedArtwork(name, banner ? QSize(580, 100) : QSize(16, 16), scale);
}

// The scale the run was started with.
int expectedScale()
{
    const int factor = qEnvironmentVariableIntValue("QT_SCALE_FACTOR");
    return factor > 0 ? factor : 1;
}

} // namespace

class ArtworkScaleTest : public QObject {
    Q_OBJECT

private slots:
    void windowDrawsTheArtworkOfItsScreen()
    {
        pemvaro::test::GuiTestEnvironment env;
        TForm1 form;
        form.Timer2->stop();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int scale = expectedScale();
        QCOMPARE(form.devicePixelRatio(), qreal(scale));

        const QImage banner = resource(QStringLiteral("banner"), scale);
        QCOMPARE(banner.size(), QSize(580, 100) * scale);
        const QPixmap shown = form.ui->Image1->pixmap();
        QCOMPARE(shown.devicePixelRatio(), qreal(scale));
        QCOMPARE(shown.toImage().convertToFormat(QImage::Format_RGB32), banner.convertToFormat(QImage::Format_RGB32));

        // What reaches the screen: the banner's place in the drawn window
        // holds the image of this scale, pixel for pixel, and not the 1×
        // image enlarged.
        const QImage drawn = form.grab().toImage();
        const QRect place = form.ui->Image1->geometry();
        const QImage region = drawn.copy(QRect(place.topLeft() * scale, place.size() * scale));
        const double fromOwn = meanDifference(region, banner);
        qInfo("banner drawn at %dx differs from its own image by %.3f per channel", scale, fromOwn);
        QVERIFY(fromOwn < 0.5);
        if (scale == 2) {
            const QImage enlarged = resource(QStringLiteral("banner"), 1)
                                        .scaled(banner.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const double fromEnlarged = meanDifference(region, enlarged);
            qInfo("and from the 1x image enlarged by %.3f", fromEnlarged);
            QVERIFY(fromEnlarged > fromOwn + 1.0);
        }

        // The settings glyph at the same density.
        const QImage glyph = resource(QStringLiteral("settings"), scale);
        QCOMPARE(glyph.size(), QSize(16, 16) * scale);
        const QPixmap icon = form.ui->BitBtn1->icon().pixmap(QSize(16, 16), form.devicePixelRatio());
        QCOMPARE(icon.size(), QSize(16, 16) * scale);
        QCOMPARE(icon.toImage().convertToFormat(QImage::Format_ARGB32), glyph.convertToFormat(QImage::Format_ARGB32));
        form.close();
    }

    // A change to the artwork without new files would go unseen in the
    // window; a file that is unreadable makes the window paint the artwork
    // at every start.
    void filesAreTheArtwork_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("scale");
        QTest::newRow("banner 1x") << "banner" << 1;
        QTest::newRow("banner 2x") << "banner" << 2;
        QTest::newRow("glyph 1x") << "settings" << 1;
        QTest::newRow("glyph 2x") << "settings" << 2;
    }

    void filesAreTheArtwork()
    {
        QFETCH(QString, name);
        QFETCH(int, scale);
        const bool banner = name == QLatin1String("banner");
        const QString file = pemvaro::app::artworkFileName(name, scale);
        const QImage stored = resource(name, scale);
        const QImage painted =
            (banner ? pemvaro::app::paintBanner(scale) : pemvaro::app::paintSettingsGlyph(scale)).toImage();
        QCOMPARE(stored.size(), (banner ? QSize(580, 100) : QSize(16, 16)) * scale);
        QCOMPARE(painted.size(), stored.size());
        // Font versions may move a few pixels of text; the picture stays.
        const double perChannel = meanDifference(stored, painted);
        QVERIFY2(perChannel < 4.0,
            qPrintable(QString("%1 differs from the artwork by %2 per channel: run scripts/artwork")
                           .arg(file)
                           .arg(perChannel)));
    }
};

QTEST_MAIN(ArtworkScaleTest)
#include "ArtworkScaleTest.moc"
