// CArrowPair: two small arrow buttons side by side (left and right) or stacked (up and down), the
// desktop's form of an up-down control. A click on an arrow, or the matching arrow key while the pair
// has focus, emits deltaPos with the step an up-down control of the default range (100 down to 0)
// reports: -1 for the right and the upper arrow, +1 for the left and the lower arrow.
#pragma once

#include <QWidget>

class QToolButton;

class CArrowPair : public QWidget {
    Q_OBJECT
public:
    explicit CArrowPair(Qt::Orientation orientation, QWidget *parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    // The arrow that reports -1 (right or up) and the one that reports +1 (left or down).
    QToolButton *decreaseButton() const { return m_decrease; }
    QToolButton *increaseButton() const { return m_increase; }

signals:
    void deltaPos(int delta);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Qt::Orientation m_orientation;
    QToolButton *m_decrease;
    QToolButton *m_increase;
};
