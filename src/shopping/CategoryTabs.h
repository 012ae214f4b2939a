#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QToolButton;

namespace pemvaro::shopping {

// A tab control whose tabs are flat checkable buttons that wrap into as many
// rows as they need; the area below the tab rows holds the page content.
class CategoryTabs : public QWidget {
    Q_OBJECT
public:
    explicit CategoryTabs(QWidget* parent = nullptr);

    // Replaces the tabs; the first one becomes the selected tab (no signal).
    void setTabs(const QStringList& captions);
    QStringList tabs() const;
    int currentIndex() const;
    // Selects a tab; emits currentChanged only when the selection changes.
    void setCurrentIndex(int index);
    // The button of a tab, for tests and accessibility; null outside the range.
    QToolButton* tabButton(int index) const;

    // Area below the tab rows, where the page content goes. It has a layout
    // without margins, so a widget added to it fills it.
    QWidget* displayArea() const;

signals:
    // The selected tab changed (not emitted when the selected tab is clicked again).
    void currentChanged(int index);

private:
    QStringList captions_;
    int current_ = -1;
    QWidget* tabRows_ = nullptr;
    QButtonGroup* group_ = nullptr;
    QWidget* display_ = nullptr;
};

} // namespace pemvaro::shopping
