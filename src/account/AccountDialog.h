#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;
class TForm1;

namespace pemvaro::account {

// Frame and closing rules shared by the account dialogs: a fixed-size dialog
// centred on the screen with only a close box, the dialog font, and a close
// that waits for a request in flight. The request's answer still lands on the
// main window, and the dialog closes once that attempt has ended.
class AccountDialog : public QDialog {
    Q_OBJECT
public:
    explicit AccountDialog(QWidget* owner);

    bool attemptWaiting() const { return waiting_; }
    // Whether a close was asked for while an attempt waits.
    bool closePending() const { return closePending_; }

    // Every way of closing ends here; while an attempt waits the close is
    // remembered and carried out when the attempt ends.
    void done(int result) override;

protected:
    // Handles the answer of an attempt; returns whether the dialog closes.
    using AttemptAnswer = std::function<bool(const QString& answer)>;

    // Fixes size, position and font once setupUi has built the contents.
    void finishSetup();
    // Sends one attempt through the main window: `button` waits disabled with
    // "请稍候.." until the attempt has ended, a failure is shown over this
    // dialog (over the main window when the dialog is gone), and the dialog
    // closes when `onAnswer` says so or a close was asked for meanwhile. The
    // main window takes the answer, so a close during the wait loses nothing.
    void sendAttempt(TForm1& form, QPushButton* button, const QByteArray& address, AttemptAnswer onAnswer);
    // Password texts leave the edits when the dialog closes.
    virtual void clearSecrets() {}

    void keyPressEvent(QKeyEvent* event) override;

private:
    void beginAttempt();
    void endAttempt(bool close);

    bool waiting_ = false;
    bool closePending_ = false;
};

} // namespace pemvaro::account
