#pragma once

#include <QValidator>

class QLineEdit;

namespace pemvaro::account {

// Refuses any edit that would make the text longer than a number of bytes of
// the system code page, as the single-line edits of the dialogs count their
// limit (a Chinese character takes two). QLineEdit::setMaxLength counts
// characters, so it cannot express this.
class ByteLengthValidator : public QValidator {
    Q_OBJECT
public:
    ByteLengthValidator(int maxBytes, QObject* parent);
    State validate(QString& input, int& pos) const override;
    int maxBytes() const { return maxBytes_; }

private:
    int maxBytes_;
};

// Installs a ByteLengthValidator on the edit.
void limitToBytes(QLineEdit* edit, int maxBytes);

} // namespace pemvaro::account
