/*
 * A validator that remembers the edit's last accepted text and hands each proposed text to
 * fitEdit, which cuts or refuses the change.
 */
#include "ByteLimitedEdit.h"

#include "AccountLogic.h"

#include <QLineEdit>

namespace pemvaro::account {

ByteLengthValidator::ByteLengthValidator(int maxBytes, QLineEdit* edit)
    : QValidator(edit)
    , maxBytes_(maxBytes)
    , accepted_(edit->text())
{
    // Updated after every text change, programmatic ones included, so validate always compares
    // with the text before the change.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { accepted_ = text; });
}

QValidator::State ByteLengthValidator::validate(QString& input, int& pos) const
{
    const std::optional<EditResult> fitted = fitEdit(accepted_, input, pos, maxBytes_);
    // Invalid makes the edit keep its old text.
    if (!fitted) return Invalid;
    input = fitted->text;
    pos = static_cast<int>(fitted->cursor);
    return Acceptable;
}

void limitToBytes(QLineEdit* edit, int maxBytes)
{
    // The validator is parented to the edit and dies with it.
    edit->setValidator(new ByteLengthValidator(maxBytes, edit));
}

} // namespace pemvaro::account
