// CArrowPair: the arrow pair that stands in for an up-down control.
#include "desktop/ArrowPair.h"

#include <QKeyEvent>
#include <QToolButton>

namespace {
QToolButton *MakeArrow(Qt::ArrowType arrow, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    // Clicking an arrow leaves the focus where it was (on the list whose selection it moves).
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
}  // namespace

CArrowPair::CArrowPair(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), m_orientation(orientation),
      m_decrease(MakeArrow(orientation == Qt::Horizontal ? Qt::RightArrow : Qt::UpArrow, this)),
      m_increase(MakeArrow(orientation == Qt::Horizontal ? Qt::LeftArrow : Qt::DownArrow, this))
{
    setFocusPolicy(Qt::TabFocus);
    connect(m_decrease, &QToolButton::clicked, this, [this] { emit deltaPos(-1); });
    connect(m_increase, &QToolButton::clicked, this, [this] { emit deltaPos(+1); });
}

void CArrowPair::keyPressEvent(QKeyEvent *event)
{
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int key = event->key();
    if ((horizontal && key == Qt::Key_Right) || (!horizontal && key == Qt::Key_Up))
        emit deltaPos(-1);
    else if ((horizontal && key == Qt::Key_Left) || (!horizontal && key == Qt::Key_Down))
        emit deltaPos(+1);
    else
        QWidget::keyPressEvent(event);
}

// Left arrow on the left half (or the upper arrow on the upper half), the other beside it.
void CArrowPair::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    if (m_orientation == Qt::Horizontal) {
        m_increase->setGeometry(0, 0, w / 2, h);
        m_decrease->setGeometry(w / 2, 0, w - w / 2, h);
    } else {
        m_decrease->setGeometry(0, 0, w, h / 2);
        m_increase->setGeometry(0, h / 2, w, h - h / 2);
    }
}
