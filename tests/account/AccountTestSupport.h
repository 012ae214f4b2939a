#pragma once

#include "MainWindowFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace pemvaro::test {

// Object names of the widgets the Tab key visits, from `first` round the chain.
inline QStringList tabOrder(QWidget* first)
{
    QStringList names;
    QWidget* w = first;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) names.append(w->objectName());
        w = w->nextInFocusChain();
    } while (w && w != first);
    return names;
}

} // namespace pemvaro::test
