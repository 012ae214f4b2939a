#pragma once

#include "AccountDialog.h"

#include <QPointer>

#include <memory>

class TForm1;

namespace Ui {
class Tfrmreg;
}

// The registration dialog. Made anew at each opening, owned by the main
// window, whose account strip a successful registration switches.
class Tfrmreg : public pemvaro::account::AccountDialog {
    Q_OBJECT
public:
    explicit Tfrmreg(TForm1* owner);
    ~Tfrmreg() override;

    std::unique_ptr<Ui::Tfrmreg> ui;

    void Button1Click();
    void Button2Click();

protected:
    void clearSecrets() override;

private:
    QPointer<TForm1> form_;
};

// The registration dialog currently made.
extern QPointer<Tfrmreg> frmreg;
