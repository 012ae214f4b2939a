/*
 * Checks the packaged artwork and the installed layout. Two tests compare the stored icon images
 * and the scalable icon against the pixels the program itself paints, using a mean per-channel
 * difference. Two more run the build's cmake install into a throwaway prefix, one per component.
 * They then check what lands there: the binaries' --version output, the desktop entry, icons,
 * metainfo and the service unit. The helper run signals failure through its output rather than a
 * separate flag, and install reads that marker back.
 */
#include "AppIcon.h"
#include "BuildConfig.h"
#include "platform/InstallLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Mean difference per channel (alpha included) of two images of one size.
double difference(const QImage& a, const QImage& b)
{
    // Both images are converted to non-premultiplied ARGB32 so that each pixel reads as one QRgb
    // whatever format it was loaded or painted in. Callers first make the sizes equal, since y is
    // read with x's width and height.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col])) +
                qAbs(qBlue(p[col]) - qBlue(q[col])) + qAbs(qAlpha(p[col]) - qAlpha(q[col]));
    }
    // The sum is divided by four channels per pixel. For example, a 16x16 image whose every red is
    // off by 8 gives 2048 / (4 * 256) = 2.0, which already fails the stored-icon check.
    return double(sum) / (4.0 * x.width() * x.height());
}

QString iconFile(const QString& name)
{
    return QStringLiteral(PEMVARO_SOURCE_DIR "/packaging/icons/") + name;
}

// Runs a program to its end; its standard output, or a failure.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Standard error goes straight to the test's own log, so only standard output is returned and
    // compared.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // A timeout after 60 s, a crash or a nonzero exit all give back a text starting with "failed:
    // " and the command line. A failed run's standard output is dropped.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return "failed: " + program.toUtf8() + ' ' + arguments.join(QLatin1Char(' ')).toUtf8();
    return process.readAllStandardOutput();
}

bool install(const QString& prefix, const char* component)
{
    const QByteArray out = run(QStringLiteral(PEMVARO_CMAKE),
        {QStringLiteral("--install"), QStringLiteral(PEMVARO_BUILD_DIR), QStringLiteral("--prefix"), prefix,
            QStringLiteral("--component"), QLatin1String(component)});
    // Success is judged only by the absence of run's failure marker.
    return !out.startsWith("failed: ");
}

// The first of `dirs` that holds `name`, or empty.
QString findIn(const QStringList& dirs, const QString& name)
{
    // Returns the directory, not the file path, so callers can check that it lies under the
    // install prefix.
    for (const QString& dir : dirs)
        if (QFile::exists(dir + QLatin1Char('/') + name)) return dir;
    return {};
}

} // namespace

class PackagingTest : public QObject {
    Q_OBJECT

private slots:
    // The icon files are installed as they are; a change to the painting
    // without scripts/artwork would leave them behind.
    void iconFilesAreTheArtwork()
    {
        for (const int size : pemvaro::artwork::kAppIconSizes) {
            const QImage stored(iconFile(QStringLiteral("pemvaro-%1.png").arg(size)));
            // A missing file loads as a null image, so this fails before any size or pixel
            // comparison.
            QVERIFY2(!stored.isNull(), qPrintable(QStringLiteral("no pemvaro-%1.png: run scripts/artwork").arg(size)));
            QCOMPARE(stored.size(), QSize(size, size));
            const double d = difference(stored, pemvaro::artwork::appIcon(size));
            // The limit is on a 0 to 255 scale per channel, averaged over the whole image.
            QVERIFY2(d < 2.0,
                qPrintable(QStringLiteral("pemvaro-%1.png differs from the artwork by %2: run scripts/artwork")
                               .arg(size)
                               .arg(d)));
        }
    }

    // The scalable icon draws the same picture as the pixel ones.
    void svgIsTheSamePicture()
    {
        QSvgRenderer svg(iconFile(QStringLiteral("pemvaro.svg")));
        QVERIFY(svg.isValid());
        // The SVG is drawn at 64 pixels, and render scales its 256 viewbox down to the image. That
        // is why the limit below is looser than for the stored icons.
        QCOMPARE(svg.viewBox(), QRect(0, 0, 256, 256));
        QImage drawn(64, 64, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter p(&drawn);
        svg.render(&p);
        // Painting is ended before the image is read.
        p.end();
        const double d = difference(drawn, pemvaro::artwork::appIcon(64));
        QVERIFY2(d < 4.0, qPrintable(QStringLiteral("pemvaro.svg differs from the artwork by %1").arg(d)));
    }

    // Under a prefix of its own, the installed client finds its browser
    // module and translations from where it is, and the desktop finds its
    // entry, icon and metainfo.
    void installedClientFindsItsParts()
    {
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        QVERIFY(install(prefix.path(), "client"));
        const QString bin = prefix.path() + QStringLiteral("/bin");

        const QStringList modules = pemvaro::platform::moduleDirs(bin);
        const QString moduleDir = findIn(modules, QStringLiteral(PEMVARO_MODULE_FILE_NAME));
        // On failure, the message lists every directory that was searched.
        QVERIFY2(!moduleDir.isEmpty(), qPrintable(modules.join(QLatin1Char(' '))));
        // A module found in a system directory rather than the fresh prefix still fails here.
        QVERIFY(moduleDir.startsWith(prefix.path()));
        // The translation check runs only in builds made with Qt translations.
        if (PEMVARO_WITH_QT_TRANSLATIONS) {
            const QStringList dirs = pemvaro::platform::translationDirs(bin);
            QVERIFY(findIn(dirs, QStringLiteral("qtbase_zh_CN.qm")).startsWith(prefix.path()));
        }

        // The whole standard output must match, trailing newline included.
        QCOMPARE(run(bin + QStringLiteral("/pemvaro"), {QStringLiteral("--version")}),
            QByteArray("pemvaro " PEMVARO_VERSION "\n"));

        const QString share = prefix.path() + QStringLiteral("/share");
        QSettings entry(share + QStringLiteral("/applications/pemvaro.desktop"), QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("pemvaro"));
        const QString icon = entry.value(QStringLiteral("Icon")).toString();
        QVERIFY(!icon.isEmpty());
        for (const int size : pemvaro::artwork::kAppIconSizes)
            QVERIFY(QFile::exists(share + QStringLiteral("/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(icon)));
        QVERIFY(QFile::exists(share + QStringLiteral("/icons/hicolor/scalable/apps/%1.svg").arg(icon)));

        QFile metainfo(share + QStringLiteral("/metainfo/" PEMVARO_APPSTREAM_ID ".metainfo.xml"));
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        const QByteArray xml = metainfo.readAll();
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">pemvaro.desktop</launchable>"));
        QVERIFY(xml.contains("<release version=\"" PEMVARO_VERSION "\""));
        // The installed metainfo may hold no '@' character at all.
        QVERIFY(!xml.contains('@'));
    }

    // The installed service answers --version, and its unit starts the
    // program where the install puts it.
    void installedServerAndUnit()
    {
        if (!PEMVARO_WITH_SERVER) QSKIP("the service is not built");
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        QVERIFY(install(prefix.path(), "server"));
        QCOMPARE(run(prefix.path() + QStringLiteral("/bin/pemvaro-server"), {QStringLiteral("--version")}),
            QByteArray("pemvaro-server " PEMVARO_VERSION "\n"));

        QFile unit(prefix.path() + QStringLiteral("/lib/systemd/system/pemvaro-server.service"));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(unit.readAll());
        // MultilineOption lets ^ match at each line start, and the capture is the program before "
        // serve ".
        const auto exec =
            QRegularExpression(QStringLiteral("^ExecStart=(\\S+) serve "), QRegularExpression::MultilineOption)
                .match(text);
        QVERIFY(exec.hasMatch());
        // The program is compared with the build's configured path, not with the temporary prefix.
        QCOMPARE(exec.captured(1), QStringLiteral(PEMVARO_UNIT_PROGRAM));
        QVERIFY(text.contains(QStringLiteral("\nProtectSystem=strict\n")));
        QVERIFY(text.contains(QStringLiteral("\nRestart=on-failure\n")));
        // The manual page is checked only when the build includes it.
        if (PEMVARO_WITH_SERVER_MAN)
            QVERIFY(QFile::exists(prefix.path() + QStringLiteral("/share/man/man1/pemvaro-server.1.gz")));
    }
};

QTEST_MAIN(PackagingTest)
#include "PackagingTest.moc"
