#pragma once

#include <QLabel>

#include <initializer_list>

namespace pemvaro::app {

// A one-line label for texts that may be wider than the label: a text that
// does not fit ends in "…", and the whole text is its tooltip. text() stays
// the whole text.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    // The text as drawn.
    QString shownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncToolTip();
};

// A label for a text that is usually one line: when the text is wider than
// the label, it is drawn on two lines, broken after the last "，" that lets
// the first line fit (or, without one, where the line is full). text() stays
// the text as set.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    // The text as drawn, its lines separated by "\n".
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Makes each label at least as tall as a line of its font, keeping its top:
// the fixed heights of the window were measured for the classic bitmap
// fonts, whose lines are shorter than those of the fonts standing in here.
void fitHeightsToFont(std::initializer_list<QLabel*> labels);

} // namespace pemvaro::app
