#pragma once

#include <QDialog>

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
    // Fixes size, position and font once setupUi has built the contents.
    void finishSetup();
    void beginAttempt();
    // Ends the attempt; closes the dialog when `close` or a close was asked
    // for meanwhile.
    void endAttempt(bool close);
    // Password texts leave the edits when the dialog closes.
    virtual void clearSecrets() {}

    void keyPressEvent(QKeyEvent* event) override;

private:
    bool waiting_ = false;
    bool closePending_ = false;
};

} // namespace pemvaro::account
