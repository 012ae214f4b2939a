#pragma once

#include <QValidator>

class QLineEdit;

namespace pemvaro::account {

// Limits an edit to a number of bytes of the system code page, as the
// single-line edits of the dialogs count their limit (a Chinese character
// takes two). QLineEdit::setMaxLength counts characters, so it cannot express
// this. A typed character that does not fit is refused; of a paste that does
// not fit, the longest beginning that fits is kept.
class ByteLengthValidator : public QValidator {
    Q_OBJECT
public:
    // Follows `edit`'s text, so that a change can be told from what it changed.
    ByteLengthValidator(int maxBytes, QLineEdit* edit);
    State validate(QString& input, int& pos) const override;
    int maxBytes() const { return maxBytes_; }

private:
    int maxBytes_;
    QString accepted_; // the edit's text before the change under validation
};

// Installs a ByteLengthValidator on the edit.
void limitToBytes(QLineEdit* edit, int maxBytes);

} // namespace pemvaro::account
