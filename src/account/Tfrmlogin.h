#pragma once

#include "AccountDialog.h"

#include <QPointer>

#include <memory>

class TForm1;

namespace Ui {
class Tfrmlogin;
}

// The sign-in dialog. Made anew at each opening, owned by the main window,
// into whose fields and strip a successful sign-in writes.
class Tfrmlogin : public pemvaro::account::AccountDialog {
    Q_OBJECT
public:
    explicit Tfrmlogin(TForm1* owner);
    ~Tfrmlogin() override;

    std::unique_ptr<Ui::Tfrmlogin> ui;

    void FormShow();
    void chkautologinClick();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void clearSecrets() override;

private:
    QPointer<TForm1> form_;
};

// The sign-in dialog currently made.
extern QPointer<Tfrmlogin> frmlogin;
