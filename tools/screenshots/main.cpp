// Renders the main window (each of its pages, signed out and signed in) and
// every dialog to PNG files, offscreen, for review and for the README.
// Nothing reaches the network: boxes, shell and browser are recorders.
#include "GuiTestSupport.h"
#include "account/Tfrmlogin.h"
#include "account/Tfrmreg.h"
#include "account/Tfrmsetup.h"
#include "app/AppLook.h"
#include "app/TForm1.h"
#include "app/TextTableModel.h"
#include "ui_TForm1.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace {

bool save(QWidget* widget, const QString& path)
{
    widget->repaint();
    QCoreApplication::processEvents();
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pemvaro"));
    pemvaro::app::applyLook(app);

    const QString outdir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (!QDir().mkpath(outdir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(outdir));
        return 1;
    }

    // A service address nobody answers; the notice timer is stopped anyway.
    pemvaro::test::GuiTestEnvironment env(QStringLiteral("http://127.0.0.1:9"));
    bool ok = true;

    TForm1 form;
    form.Timer2->stop();
    form.Timer1->stop();
    form.show();

    // Some sample rows, so the lists show their columns at work.
    form.buyListModel->appendRow({QStringLiteral("夏季纯棉短袖T恤 男士圆领"), QStringLiteral("8%"),
        QStringLiteral("3.20"), QStringLiteral("已返")});
    form.buyListModel->appendRow(
        {QStringLiteral("不锈钢保温杯 500ml"), QStringLiteral("5%"), QStringLiteral("1.45"), QStringLiteral("否")});
    form.payoutListModel->appendRow(
        {QStringLiteral("2012-5-3 14:22:10"), QStringLiteral("25.5"), QStringLiteral("已支付")});
    form.ui->lblname->setText(QStringLiteral("夏季纯棉短袖T恤 男士圆领"));
    form.ui->lblprice->setText(QStringLiteral("39.00元"));
    form.ui->lblf->setText(QStringLiteral("8%"));
    form.ui->lbls->setText(QStringLiteral("3.12元"));

    const QStringList names = {"page1-lookup", "page2-records", "page3-payouts", "page4-search", "page5-malls"};
    for (int page = 0; page < names.size(); ++page) {
        // Pages are switched without the page-change handler: no loads.
        const QSignalBlocker blocker(form.ui->PageControl1);
        form.ui->PageControl1->setCurrentIndex(page);
        ok = save(&form, outdir + QStringLiteral("/main-%1.png").arg(names[page])) && ok;
    }
    {
        const QSignalBlocker blocker(form.ui->PageControl1);
        form.ui->PageControl1->setCurrentIndex(0);
    }

    // The account strip signed in.
    form.ui->lbllogin->hide();
    form.ui->lblreg->hide();
    form.ui->lbluserinfo->setText(QStringLiteral("用户名：zhangsan"));
    form.ui->lbljf->setText(QStringLiteral("积分：120"));
    for (QWidget* w : std::initializer_list<QWidget*>{
             form.ui->lbluserinfo, form.ui->lbljf, form.ui->lbljfhl, form.ui->lblexit, form.ui->BitBtn1})
        w->show();
    ok = save(&form, outdir + QStringLiteral("/main-signed-in.png")) && ok;

    {
        Tfrmlogin dialog(&form);
        dialog.show();
        ok = save(&dialog, outdir + QStringLiteral("/dialog-login.png")) && ok;
    }
    {
        Tfrmreg dialog(&form);
        dialog.show();
        ok = save(&dialog, outdir + QStringLiteral("/dialog-register.png")) && ok;
    }
    {
        Tfrmsetup dialog(&form);
        dialog.show();
        ok = save(&dialog, outdir + QStringLiteral("/dialog-settings.png")) && ok;
    }

    form.close();
    return ok ? 0 : 1;
}
