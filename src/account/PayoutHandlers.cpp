// Payouts to Alipay: handlers of TabSheet3.
#include "AccountLogic.h"
#include "AccountState.h"
#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "app/TextTableModel.h"
#include "platform/MessageBox.h"
#include "service/Addresses.h"
#include "service/RequestChannel.h"
#include "ui_TForm1.h"

#include <QDateTime>
#include <QLocale>

namespace account = pemvaro::account;
using pemvaro::platform::MessageBox;
using pemvaro::platform::MessageIcon;

namespace {

void showWithdrawable(TForm1& form)
{
    form.ui->Label2->setTextFormat(Qt::PlainText);
    form.ui->Label2->setText(account::withdrawableCaption(form.withdrawable));
}

// The local date and time in the user's regional short-date and long-time forms.
QString localRequestTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    return locale.toString(now.date(), QLocale::ShortFormat) + u' ' + locale.toString(now.time(), QLocale::LongFormat);
}

} // namespace

void TForm1::LoadPayoutList()
{
    ui->Panel2->show();
    ui->Panel2->raise();
    payoutListModel->clear();
    ++accountState->payoutLoadsWaiting;
    IdHTTP1->RequestText(pemvaro::address::gettxlist(clientcode), this, [this](const pemvaro::RequestResult& result) {
        pemvaro::guarded([&] {
            const bool lastWaiting = --accountState->payoutLoadsWaiting <= 0;
            if (lastWaiting) accountState->payoutLoadsWaiting = 0;
            if (!result.ok) {
                pemvaro::showNetworkFailure(this);
                if (lastWaiting) ui->Panel2->hide();
                return;
            }
            account::PayoutList list = account::parsePayoutList(result.text);
            // A later load's rows replace an earlier one's, never add to them.
            payoutListModel->clear();
            const bool anyRecord = !list.rows.empty();
            payoutListModel->appendRows(std::move(list.rows));
            if (anyRecord) ui->Button4->setEnabled(true);
            if (lastWaiting) ui->Panel2->hide();
            payoutsloaded = true;
            withdrawable = list.withdrawable;
            showWithdrawable(*this);
        });
    });
}

void TForm1::Button2Click()
{
    const QString account = ui->Edit2->text();
    if (account.isEmpty()) {
        MessageBox::show(nullptr, QStringLiteral("请填写您的支付宝帐号，返款将直接打入"),
            QStringLiteral("请填写您的支付宝帐号"), MessageIcon::Information);
        return;
    }
    if (!account::isAcceptableAlipayAccount(account)) {
        MessageBox::show(this, QStringLiteral("您填写的支付宝帐号不正确！可登录淘宝查看您的支付宝帐号"),
            QStringLiteral("支付宝帐号错误"), MessageIcon::Warning);
        return;
    }
    // A request still waiting has already claimed the amount.
    if (withdrawable == u"0" || withdrawable.isEmpty() || accountState->payoutWaiting) {
        MessageBox::show(nullptr, QStringLiteral("您当前可提款金额为0元，需通过本软件购买淘宝商品后才可返款！"),
            QStringLiteral("无可提款金额"), MessageIcon::Information);
        return;
    }
    accountState->payoutWaiting = true;
    const QString amount = withdrawable;
    IdHTTP1->RequestText(
        pemvaro::address::tixian(account, clientcode), this, [this, amount](const pemvaro::RequestResult& result) {
            pemvaro::guarded([&] {
                accountState->payoutWaiting = false;
                if (!result.ok) {
                    pemvaro::showNetworkFailure(this);
                    return;
                }
                ui->Label2->setText(account::withdrawableCaption(QStringLiteral("0")));
                payoutListModel->insertFirstRow({localRequestTime(), amount, account::payoutStateText(QString())});
                withdrawable = QStringLiteral("0");
                ui->Button4->setEnabled(true);
                MessageBox::show(nullptr,
                    QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！"),
                    QStringLiteral("已经提交"), MessageIcon::Information);
            });
        });
}

void TForm1::Button4Click()
{
    const QString account = ui->Edit2->text();
    if (account.isEmpty()) {
        MessageBox::show(nullptr, QStringLiteral("请填写您要修改的支付宝帐号"), QStringLiteral("请填写您的支付宝帐号"),
            MessageIcon::Information);
        return;
    }
    IdHTTP1->RequestText(
        pemvaro::address::editmail(account, clientcode), this, [this](const pemvaro::RequestResult& result) {
            pemvaro::guarded([&] {
                if (!result.ok) {
                    pemvaro::showNetworkFailure(this);
                    return;
                }
                MessageBox::show(nullptr, QStringLiteral("您已成功修改了支付宝帐号，系统将打款到您新的支付宝帐号中！"),
                    QStringLiteral("已经提交"), MessageIcon::Information);
            });
        });
}

void TForm1::Edit2Exit()
{
    alipayaccount = ui->Edit2->text();
}

void TForm1::btnrefresh2Click()
{
    LoadPayoutList();
}
