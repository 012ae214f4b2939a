// The start-up benchmark's list of shown texts: with PEMVARO_BENCH_TEXTS set,
// the window's first paint writes every text its visible widgets show, in
// their fonts and places, and nothing hidden.
#include "MainWindowFixture.h"
#include "app/ExitAfterFirstPaint.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <map>

using pemvaro::test::MainWindowFixture;

namespace {

// The written lines by their text (the last column, unescaped as far as the
// cases here need), each as its columns.
std::map<QString, QStringList> shownTexts(const QString& path)
{
    std::map<QString, QStringList> rows;
    QFile file(path);
    // A missing or unreadable file gives an empty map rather than an error.
    if (!file.open(QIODevice::ReadOnly)) return rows;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        const QStringList columns = QString::fromUtf8(line).split(QLatin1Char('\t'));
        // Rows that do not have nine columns are kept under a "malformed: " key, so a comparison
        // or check lists them instead of dropping them. A later row with the same text replaces an
        // earlier one.
        if (columns.size() == 9)
            rows[columns[8]] = columns;
        else
            rows[QStringLiteral("malformed: ") + QString::fromUtf8(line)] = columns;
    }
    return rows;
}

// Shows `window` with the hook installed and returns what its first paint wrote.
std::map<QString, QStringList> firstPaintTexts(QWidget& window)
{
    // The temporary directory and its file are removed when this function returns, so the file is
    // read into the map before that.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("texts.tsv"));
    // The variable is set only while the hook is installed and is cleared before the window is
    // shown, so the hook must take the path when it is installed.
    qputenv("PEMVARO_BENCH_TEXTS", path.toLocal8Bit());
    pemvaro::app::installExitAfterFirstPaint(window);
    qunsetenv("PEMVARO_BENCH_TEXTS");
    window.show();
    // A window that never gets exposed yields an empty map, which fails the text comparison in the
    // first test and the emptiness check in the second.
    if (!QTest::qWaitForWindowExposed(&window)) return {};
    QTest::qWait(0);
    // Polls every 20 ms, at most 100 times (about two seconds), for the first paint to write the
    // file.
    for (int i = 0; i < 100 && !QFile::exists(path); ++i) QTest::qWait(20);
    return shownTexts(path);
}

} // namespace

class ShownTextsTest : public QObject {
    Q_OBJECT

private slots:
    void writesVisibleTextsWithFontAndPlace()
    {
        QWidget window;
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("一行"), &window));
        auto* hidden = new QLabel(QStringLiteral("隐藏"), &window);
        layout->addWidget(hidden);
        // The hidden label's text must not appear among the written texts.
        hidden->hide();
        // Rich text is written as it is shown, without its tags: the expected text is "粗体".
        layout->addWidget(new QLabel(QStringLiteral("<b>粗体</b>"), &window));
        // The expected row has the newline and the tab escaped as \n and \t, which also keeps the
        // row's tab-separated columns at nine.
        layout->addWidget(new QLabel(QStringLiteral("两行\n第二\t行"), &window));
        auto* button = new QPushButton(QStringLiteral("按钮"), &window);
        QFont big = button->font();
        big.setPixelSize(16);
        big.setBold(true);
        button->setFont(big);
        layout->addWidget(button);
        auto* box = new QGroupBox(QStringLiteral("分组"), &window);
        auto* edit = new QLineEdit(QStringLiteral("输入"), box);
        (new QVBoxLayout(box))->addWidget(edit);
        layout->addWidget(box);
        auto* tabs = new QTabWidget(&window);
        // Both tab captions are expected, but only the current page's label is, because the second
        // page's "第二页" is not visible.
        tabs->addTab(new QLabel(QStringLiteral("第一页")), QStringLiteral("甲"));
        tabs->addTab(new QLabel(QStringLiteral("第二页")), QStringLiteral("乙"));
        layout->addWidget(tabs);

        const auto rows = firstPaintTexts(window);
        QStringList texts;
        for (const auto& [text, columns] : rows) texts.append(text);
        QStringList expected{QStringLiteral("一行"), QStringLiteral("粗体"), QStringLiteral("两行\\n第二\\t行"),
            QStringLiteral("按钮"), QStringLiteral("分组"), QStringLiteral("输入"), QStringLiteral("甲"),
            QStringLiteral("乙"), QStringLiteral("第一页")};
        // Both lists are sorted because the map orders its keys by QString comparison, not in
        // layout order.
        texts.sort();
        expected.sort();
        QCOMPARE(texts, expected);

        const QStringList b = rows.at(QStringLiteral("按钮"));
        // Column 0 holds the pixel size (16) and column 1 the bold flag; column 7 holds the whole
        // font in QFont::toString form, which must parse back equal to the font set.
        QCOMPARE(b[0], QStringLiteral("16"));
        QCOMPARE(b[1], QStringLiteral("1"));
        QFont written;
        QVERIFY(written.fromString(b[7]));
        QCOMPARE(written, big);
        // Places are in the window, through the group box.
        const QStringList e = rows.at(QStringLiteral("输入"));
        // Columns 2 to 4 give the edit's contents rectangle: its top-left corner mapped through
        // the group box into window coordinates, then its width.
        const QPoint at = edit->mapTo(&window, edit->contentsRect().topLeft());
        QCOMPARE(e[2].toInt(), at.x());
        QCOMPARE(e[3].toInt(), at.y());
        QCOMPARE(e[4].toInt(), edit->contentsRect().width());
    }

    void writesTheMainWindowsFrameAndFirstPage()
    {
        MainWindowFixture f;
        TForm1& form = *f.form;
        const auto rows = firstPaintTexts(form);
        QVERIFY(!rows.empty());
        for (const auto& [text, columns] : rows)
            QVERIFY2(!text.startsWith(QStringLiteral("malformed")), qPrintable(text));
        // Every tab caption, though only the first page is shown.
        for (int page = 0; page < form.ui->PageControl1->count(); ++page)
            QVERIFY2(
                rows.count(form.ui->PageControl1->tabText(page)), qPrintable(form.ui->PageControl1->tabText(page)));
        // The first page's and the account strip's own texts, as shown.
        int found = 0;
        // Labels and buttons whose text is empty, hidden or rich are skipped, but at least two of
        // these five must be found written.
        for (const char* name : {"lbllogin", "BitBtn1", "bburl", "Button1", "lblname"}) {
            const auto* w = form.findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(w, name);
            QString text;
            if (const auto* label = qobject_cast<const QLabel*>(w))
                text = label->text();
            else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
                text = button->text();
            if (text.isEmpty() || !w->isVisible() || Qt::mightBeRichText(text)) continue;
            QVERIFY2(rows.count(text), name);
            ++found;
        }
        QVERIFY(found >= 2);
    }
};

QTEST_MAIN(ShownTextsTest)
#include "ShownTextsTest.moc"
