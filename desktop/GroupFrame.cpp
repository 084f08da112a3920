// CGroupFrame: the templates' group box.
#include "desktop/GroupFrame.h"

#include <QPainter>
#include <qdrawutil.h>

CGroupFrame::CGroupFrame(const QString &title, QWidget *parent) : QGroupBox(title, parent) {}

void CGroupFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics fm = fontMetrics();
    // An etched line: the styles' own group frames leave room for a caption above them.
    qDrawShadeRect(&painter, rect().adjusted(0, title().isEmpty() ? 0 : fm.height() / 2, 0, 0), palette(), true, 1);
    if (title().isEmpty())
        return;
    // The caption on the line, on the group's background, a little in from the left edge.
    const int pad = fm.averageCharWidth() / 2 + 1;
    const QRect textRect(fm.averageCharWidth() * 3 / 2, 0, fm.horizontalAdvance(title()) + 2 * pad, fm.height());
    painter.fillRect(textRect, palette().window());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, title());
}
