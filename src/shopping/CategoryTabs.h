#pragma once

#include <QStringList>
#include <QWidget>

namespace pemvaro::shopping {

// A tab control whose tabs are flat buttons that wrap into as many rows as
// they need; the area below the tab rows holds the page content.
class CategoryTabs : public QWidget {
    Q_OBJECT
public:
    explicit CategoryTabs(QWidget* parent = nullptr);

    void setTabs(const QStringList& captions);
    QStringList tabs() const;
    int currentIndex() const;
    void setCurrentIndex(int index);

    // Area below the tab rows, where the page content goes.
    QWidget* displayArea() const;

signals:
    // The selected tab changed (not emitted when the selected tab is clicked again).
    void currentChanged(int index);

private:
    QStringList captions_;
    int current_ = -1;
    QWidget* display_ = nullptr;
};

} // namespace pemvaro::shopping
