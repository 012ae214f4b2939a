// How the main window draws what it shows, on the real window: whole letters
// in the value and hint labels, long item names shortened with "…", the page
// text of the records readable at any total, the selected category and the
// list headers in the window's colours, page tabs of 120 × 20, and every
// text in one face.
#include "GuiTestSupport.h"
#include "ScriptedServer.h"
#include "app/AppLook.h"
#include "app/Labels.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "service/RequestChannel.h"
#include "shopping/CategoryTabs.h"

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <string>

using pemvaro::test::GuiTestEnvironment;
using pemvaro::test::ScriptedServer;

namespace {

// Rows of the image that hold ink: pixels that clearly stand out from the
// paper, whose colour is the one in the top right corner.
int inkRows(const QImage& image)
{
    const int paper = qGray(image.pixel(image.width() - 1, 0));
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAbs(qGray(image.pixel(x, y)) - paper) > 80) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// The label's text drawn in its font and colours on paper tall enough for
// any glyph.
int inkRowsUnclipped(const QLabel* label, const QImage& drawn)
{
    const QFontMetrics fm = label->fontMetrics();
    QImage paper(fm.horizontalAdvance(label->text()) + 8, fm.height() * 3, QImage::Format_ARGB32);
    paper.fill(drawn.pixel(drawn.width() - 1, 0));
    QPainter p(&paper);
    p.setFont(label->font());
    p.setPen(label->palette().color(label->foregroundRole()));
    p.drawText(QPoint(4, fm.height() + fm.ascent()), label->text());
    p.end();
    return inkRows(paper);
}

// Whether every row of ink the label's text has is drawn in the label.
bool drawnWhole(QLabel* label, QString& why)
{
    const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int shown = inkRows(drawn);
    const int whole = inkRowsUnclipped(label, drawn);
    why = QStringLiteral("%1: %2 of %3 rows of ink drawn").arg(label->objectName()).arg(shown).arg(whole);
    return shown >= whole;
}

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<GuiTestEnvironment> env;
    std::unique_ptr<TForm1> form;

    template <typename T> T* child(const char* name) const
    {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no %s", name);
        return w;
    }

    // A look-up as the shopper makes it.
    void lookUp(const std::string& answer)
    {
        server->replyBody(answer);
        auto* bburl = child<QLineEdit>("bburl");
        bburl->setText(QStringLiteral("https://item.taobao.com/item.htm?id=5"));
        QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
        QTRY_VERIFY(child<QPushButton>("Button1")->isEnabled());
        QTRY_COMPARE(form->IdHTTP1->pending(), 0);
    }

    QImage grabbed(QWidget* w) const { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

private slots:
    // The window's look, as the program applies it at start.
    void initTestCase() { pemvaro::app::applyLook(*qApp); }

    void init()
    {
        server = std::make_unique<ScriptedServer>();
        env = std::make_unique<GuiTestEnvironment>(QString::fromStdString(server->base()));
        form = std::make_unique<TForm1>();
        form->Timer1->stop();
        form->Timer2->stop();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup()
    {
        form.reset();
        env.reset();
        server.reset();
    }

    // The lower parts of "g", "j" and the apostrophe's top are all drawn.
    void valueLabelsShowWholeLetters()
    {
        lookUp("Levi's jeans,http://r.example/1,1480g,5,0.5");
        for (const char* name : {"lblname", "lblprice", "lblf", "lbls", "Label3", "Label4", "Label5", "Label6"}) {
            auto* label = child<QLabel>(name);
            QVERIFY2(label->height() >= label->fontMetrics().height(), name);
            QString why;
            QVERIFY2(drawnWhole(label, why), qPrintable(why));
        }
        QCOMPARE(child<QLabel>("lblname")->text(), QString("Levi's jeans"));
        QCOMPARE(child<QLabel>("lblprice")->text(), QString("1480g元"));
    }

    // The red hints of the records page, and those of the search page.
    void redHintLabelsShowWholeLetters()
    {
        child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        QTRY_VERIFY(child<QWidget>("Panel1")->isHidden());
        for (const char* name : {"Label11", "Label7"}) {
            auto* label = child<QLabel>(name);
            label->show();
            QVERIFY2(label->height() >= label->fontMetrics().height(), name);
            QVERIFY2(label->geometry().bottom() < child<QTreeView>("ListView1")->geometry().top(), name);
            QString why;
            QVERIFY2(drawnWhole(label, why), qPrintable(why));
        }
        child<QTabWidget>("PageControl1")->setCurrentIndex(3);
        QVERIFY(child<QLabel>("Label12")->geometry().bottom() < child<QLabel>("Label14")->geometry().top());
        for (const char* name : {"Label12", "Label14"}) {
            auto* label = child<QLabel>(name);
            QVERIFY2(label->height() >= label->fontMetrics().height(), name);
            QString why;
            QVERIFY2(drawnWhole(label, why), qPrintable(why));
        }
    }

    void longItemNameEndsInEllipsis()
    {
        const QString longName = QStringLiteral("韩版修身显瘦百搭纯棉长袖衬衫男士商务休闲免烫职业正装白衬衣") +
            QStringLiteral("春秋季新款青年潮流英伦风格子衬衣大码宽松加绒加厚保暖打底衫送领带");
        lookUp((longName + ",http://r.example/1,99.00,6,5.94").toStdString());
        auto* label = child<pemvaro::app::ElidingLabel>("lblname");
        auto* group = label->parentWidget();
        QCOMPARE(label->text(), longName);
        QVERIFY(label->shownText().endsWith(u'…'));
        QVERIFY(longName.startsWith(label->shownText().chopped(1)));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->shownText()) <= label->contentsRect().width());
        QVERIFY(group->rect().contains(label->geometry()));
        QTRY_COMPARE(label->toolTip(), longName);

        // A name that fits is shown whole, without a tooltip.
        lookUp("Levi's jeans,http://r.example/1,1480,5,0.5");
        QCOMPARE(label->shownText(), QString("Levi's jeans"));
        QTRY_COMPARE(label->toolTip(), QString());
    }

    void pageInfoReadableAtAnyTotal_data()
    {
        QTest::addColumn<int>("total");
        QTest::newRow("none") << 0;
        QTest::newRow("five digits") << 99999;
        QTest::newRow("six digits") << 100000;
        QTest::newRow("ten million") << 10000000;
    }

    void pageInfoReadableAtAnyTotal()
    {
        QFETCH(int, total);
        server->setRouter([total](const std::string&) { return "A,5%,1.2,0|" + std::to_string(total); });
        child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        QTRY_VERIFY(form->recordsloaded && form->taobaopages > 0);
        // The last page, where every number is longest.
        const int pages = total <= 20 ? 1 : (total + 19) / 20;
        QCOMPARE(form->taobaopages, pages);
        form->taobaopage = pages;
        form->LoadBuyList();
        auto* label = child<pemvaro::app::WrappingLabel>("lblpageinfo");
        QTRY_COMPARE(label->text(), QStringLiteral("共%1条记录，第%2页，共%2页").arg(total).arg(pages));

        // Every line of what is drawn fits the label, and the label clears
        // the paging button and the page's edge.
        const QStringList lines = label->shownText().split(u'\n');
        QCOMPARE(lines.join(QString()), label->text());
        for (const QString& line : lines)
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(), qPrintable(line));
        QVERIFY(lines.size() * label->fontMetrics().height() <= label->contentsRect().height());
        QVERIFY(label->geometry().right() < child<QPushButton>("btnprev")->geometry().left());
        QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
        QVERIFY(label->geometry().top() > child<QTreeView>("ListView1")->geometry().bottom());
        // Broken, if at all, after a comma.
        if (lines.size() > 1) QVERIFY(lines.first().endsWith(u'，'));
    }

    // The selected category is drawn like the selected page tab.
    void selectedCategoryInTheWindowsColours()
    {
        auto* pages = child<QTabWidget>("PageControl1");
        pages->setCurrentIndex(4);
        auto* tabs = child<pemvaro::shopping::CategoryTabs>("TabControl1");
        QTest::mouseClick(tabs->tabButton(3), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 3);
        QToolButton* selected = tabs->tabButton(3);
        const QImage button = grabbed(selected);
        const QColor inside = button.pixelColor(3, button.height() / 2);
        const QRect pageTab = pages->tabBar()->tabRect(4);
        const QImage bar = grabbed(pages->tabBar());
        const QColor selectedTab = bar.pixelColor(pageTab.left() + 4, pageTab.center().y());
        QCOMPARE(inside.name(), selectedTab.name());
        // Not the same as the others.
        const QImage other = grabbed(tabs->tabButton(4));
        QVERIFY(other.pixelColor(3, other.height() / 2).name() != inside.name());
    }

    // Right of the last column the header keeps its own colour.
    void headerStripInTheHeadersColour()
    {
        child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        QTRY_VERIFY(child<QWidget>("Panel1")->isHidden());
        const std::pair<const char*, QTreeView*> views[] = {
            {"ListView1", form->ui->ListView1}, {"ListView3", form->ui->ListView3}, {"ListView2", form->ui->ListView2}};
        for (const auto& [name, view] : views) {
            QWidget* page = view->parentWidget();
            const bool hidden = view->isHidden();
            view->show();
            auto* tabsHost = child<QTabWidget>("PageControl1");
            tabsHost->setCurrentWidget(page);
            QHeaderView* header = view->header();
            const int last = header->count() - 1;
            const int end = header->sectionViewportPosition(last) + header->sectionSize(last);
            QVERIFY2(end + 10 < header->width(), name);
            const QImage strip = grabbed(header);
            const int y = strip.height() / 2;
            const QColor section = strip.pixelColor(header->sectionViewportPosition(0) + header->sectionSize(0) - 8, y);
            const QColor beyond = strip.pixelColor((end + header->width()) / 2, y);
            QVERIFY2(beyond.name() == section.name(),
                qPrintable(QStringLiteral("%1: %2 beside %3").arg(QLatin1String(name), beyond.name(), section.name())));
            if (hidden) view->hide();
        }
    }

    // Every text of the window, on every page, in the one face of the
    // window font, asked for by that face's own name and drawn without
    // OpenType shaping: a second face, a classic name matched again to the
    // same face, or shaped text costs start-up time and memory for nothing
    // visible.
    void everyTextInOneFaceUnshaped()
    {
        const QString face = QFontInfo(pemvaro::app::windowFont()).family();
        QVERIFY(!face.isEmpty());
        for (int page = 0; page < 5; ++page) form->ui->buildPage(page);
        const QList<QWidget*> widgets = form->findChildren<QWidget*>();
        QVERIFY(widgets.size() > 50);
        for (QWidget* w : widgets) {
            w->ensurePolished(); // fonts of the style sheets apply here
            const QString what =
                w->objectName().isEmpty() ? QLatin1String(w->metaObject()->className()) : w->objectName();
            QVERIFY2(QFontInfo(w->font()).family() == face,
                qPrintable(QStringLiteral("%1: %2, not %3").arg(what, QFontInfo(w->font()).family(), face)));
            QVERIFY2(w->font().family() == face,
                qPrintable(QStringLiteral("%1: asks for %2, not %3").arg(what, w->font().family(), face)));
            QVERIFY2(w->font().styleStrategy() & QFont::PreferNoShaping, qPrintable(what));
        }
    }

    void pageTabsMeasure120By20WithoutGaps()
    {
        QTabBar* bar = child<QTabWidget>("PageControl1")->tabBar();
        QCOMPARE(bar->count(), 5);
        for (int i = 0; i < bar->count(); ++i) {
            QCOMPARE(bar->tabRect(i).size(), QSize(120, 20));
            if (i > 0) QCOMPARE(bar->tabRect(i).left(), bar->tabRect(i - 1).right() + 1);
        }
    }
};

QTEST_MAIN(WindowLookTest)
#include "WindowLookTest.moc"
