/*
 * Gives the account dialogs a fixed frame and a close that waits for a request in flight.
 * sendAttempt marks an attempt begun, disables its button and hands the request to the main
 * window; when the window runs the restore step, endAttempt either closes the dialog or leaves it
 * open. done is where closes arrive: while waiting_ is set it only records closePending_, so a
 * close asked for mid-request takes effect once the attempt ends.
 */
#include "AccountDialog.h"

#include "app/AppLook.h"
#include "app/TForm1.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <memory>

namespace pemvaro::account {

AccountDialog::AccountDialog(QWidget* owner)
    : QDialog(owner,
          Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{}

void AccountDialog::finishSetup()
{
    setFont(app::windowFont());
    // The size setupUi produced is frozen, so the dialog cannot be resized.
    setFixedSize(size());
    setSizeGripEnabled(false);
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // Moving before the first showing keeps QDialog from centring over the owner.
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void AccountDialog::done(int result)
{
    if (waiting_) {
        closePending_ = true;
        return;
    }
    closePending_ = false;
    // Password texts are cleared before the dialog is hidden, on each close that gets this far.
    clearSecrets();
    QDialog::done(result);
}

void AccountDialog::beginAttempt()
{
    waiting_ = true;
    closePending_ = false;
}

void AccountDialog::endAttempt(bool close)
{
    // waiting_ is cleared first; otherwise done would only record the close again.
    waiting_ = false;
    if (close || closePending_) done(QDialog::Rejected);
}

void AccountDialog::sendAttempt(TForm1& form, QPushButton* button, const QByteArray& address, AttemptAnswer onAnswer)
{
    const QString caption = button->text();
    button->setText(QStringLiteral("请稍候.."));
    button->setEnabled(false);
    beginAttempt();

    // Shared by the answer handler, which sets it from onAnswer, and restore, which reads it; it
    // stays false when no answer was handled, so the dialog then closes only on a pending close.
    const auto close = std::make_shared<bool>(false);
    app::SendSteps steps;
    steps.restore = [self = QPointer<AccountDialog>(this), button, caption, close] {
        if (!self) return; // the button went with its dialog
        button->setText(caption);
        button->setEnabled(true);
        self->endAttempt(*close);
    };
    steps.failureOwner = this;
    form.sendRequest(
        address, app::OnFailure::ShowNetworkFailure,
        [close, onAnswer = std::move(onAnswer)](const QString& answer) { *close = onAnswer(answer); },
        std::move(steps));
}

void AccountDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape does not close these dialogs; only their buttons and the close box do.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace pemvaro::account
