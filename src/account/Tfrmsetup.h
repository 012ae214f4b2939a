#pragma once

#include "AccountDialog.h"

#include <QPointer>

#include <memory>

class TForm1;

namespace Ui {
class Tfrmsetup;
}

// The settings dialog: whether sign-in is required to open the pages other
// than the first, and whether an item link on the clipboard is offered in
// the look-up edit. Only its button writes the settings.
class Tfrmsetup : public pemvaro::account::AccountDialog {
    Q_OBJECT
public:
    explicit Tfrmsetup(TForm1* owner);
    ~Tfrmsetup() override;

    std::unique_ptr<Ui::Tfrmsetup> ui;

    void FormShow();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<TForm1> form_;
};

// The settings dialog currently made.
extern QPointer<Tfrmsetup> frmsetup;
