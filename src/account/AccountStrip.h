#pragma once

#include "AccountLogic.h"

#include <QByteArray>
#include <QString>

class TForm1;

// The account strip along the bottom of the main window and the effects of a
// sign-in on the main window's fields.
namespace pemvaro::account {

// Signed in: the user and points labels, "积分换礼" and "退出登录" shown, the
// sign-in and registration links hidden. A registration shows the same strip
// without the settings button.
void showSignedInStrip(TForm1& form, bool withSettingsButton);
void showSignedOutStrip(TForm1& form);

// A successful sign-in, in its order: loggedin, Edit2 (alipayaccount only
// follows Edit2 when it loses the focus), user and points captions, the
// account's client code, the strip.
void applySignInEffects(TForm1& form, const QString& name, const LoginAnswer& answer);

// The key of the remembered-password cipher, as code-page bytes.
QByteArray cipherKeyBytes();

} // namespace pemvaro::account
