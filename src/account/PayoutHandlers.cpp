// Payouts to Alipay: handlers of TabSheet3.
#include "AccountLogic.h"
#include "AccountState.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "app/TextTableModel.h"
#include "platform/MessageBox.h"
#include "service/Addresses.h"

#include <QLocale>

#include <algorithm>

namespace account = pemvaro::account;
using pemvaro::app::OnFailure;
using pemvaro::platform::MessageBox;
using pemvaro::platform::MessageIcon;

namespace {

void showWithdrawable(TForm1& form)
{
    // The amount comes from the service, so it is never read as rich text.
    form.ui->Label2->setTextFormat(Qt::PlainText);
    form.ui->Label2->setText(account::withdrawableCaption(form.withdrawable));
}

} // namespace

void TForm1::LoadPayoutList()
{
    ui->Panel2->show();
    ui->Panel2->raise();
    // Old rows go at once, so nothing stale shows while the answer is awaited.
    payoutListModel->clear();
    // Counted before sending. Overlapping loads each add one, and the clamp at zero keeps the
    // count from going negative.
    ++accountState->payoutLoadsWaiting;
    pemvaro::app::SendSteps steps;
    steps.settle = [this] {
        accountState->payoutLoadsWaiting = std::max(accountState->payoutLoadsWaiting - 1, 0);
        return true;
    };
    // Panel2 stays up while a later load still waits.
    steps.restore = [this] {
        if (accountState->payoutLoadsWaiting == 0) ui->Panel2->hide();
    };
    sendRequest(
        pemvaro::address::gettxlist(clientcode), OnFailure::ShowNetworkFailure,
        [this](const QString& answer) {
            account::PayoutList list = account::parsePayoutList(answer);
            // A later load's rows replace an earlier one's, never add to them.
            payoutListModel->clear();
            const bool anyRecord = !list.rows.empty();
            payoutListModel->appendRows(std::move(list.rows));
            // Button4 is only ever enabled here, never disabled.
            if (anyRecord) ui->Button4->setEnabled(true);
            payoutsloaded = true;
            // The list's last element becomes the amount that Button2Click checks.
            withdrawable = list.withdrawable;
            showWithdrawable(*this);
        },
        std::move(steps));
}

void TForm1::Button2Click()
{
    // Checks run in order: empty, account form, then amount or a request already waiting.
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
    // Set before sending, so a second click is refused until settle clears it.
    accountState->payoutWaiting = true;
    // The amount is taken now because the answer handler sets withdrawable to "0".
    const QString amount = withdrawable;
    pemvaro::app::SendSteps steps;
    steps.settle = [this] {
        accountState->payoutWaiting = false;
        return true;
    };
    sendRequest(
        pemvaro::address::tixian(account, clientcode), OnFailure::ShowNetworkFailure,
        [this, amount](const QString&) {
            ui->Label2->setText(account::withdrawableCaption(QStringLiteral("0")));
            // The new row goes first, stamped by the state's clock; its empty flag reads "否".
            payoutListModel->insertFirstRow({account::requestTimeText(accountState->clock(), QLocale::system()), amount,
                account::payoutStateText(QString())});
            withdrawable = QStringLiteral("0");
            ui->Button4->setEnabled(true);
            MessageBox::show(nullptr,
                QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！"),
                QStringLiteral("已经提交"), MessageIcon::Information);
        },
        std::move(steps));
}

void TForm1::Button4Click()
{
    // Only emptiness is checked here; the account is sent as typed.
    const QString account = ui->Edit2->text();
    if (account.isEmpty()) {
        MessageBox::show(nullptr, QStringLiteral("请填写您要修改的支付宝帐号"), QStringLiteral("请填写您的支付宝帐号"),
            MessageIcon::Information);
        return;
    }
    sendRequest(pemvaro::address::editmail(account, clientcode), OnFailure::ShowNetworkFailure, [](const QString&) {
        MessageBox::show(nullptr, QStringLiteral("您已成功修改了支付宝帐号，系统将打款到您新的支付宝帐号中！"),
            QStringLiteral("已经提交"), MessageIcon::Information);
    });
}

void TForm1::Edit2Exit()
{
    // alipayaccount follows Edit2 only when the edit loses the focus.
    alipayaccount = ui->Edit2->text();
}

void TForm1::btnrefresh2Click()
{
    // A refresh is a full reload with its own Panel2 count.
    LoadPayoutList();
}
