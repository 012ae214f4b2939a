#include "ByteLimitedEdit.h"

#include "AccountLogic.h"

#include <QLineEdit>

namespace pemvaro::account {

ByteLengthValidator::ByteLengthValidator(int maxBytes, QObject* parent)
    : QValidator(parent)
    , maxBytes_(maxBytes)
{}

QValidator::State ByteLengthValidator::validate(QString& input, int&) const
{
    return fitsBytes(input, maxBytes_) ? Acceptable : Invalid;
}

void limitToBytes(QLineEdit* edit, int maxBytes)
{
    edit->setValidator(new ByteLengthValidator(maxBytes, edit));
}

} // namespace pemvaro::account
