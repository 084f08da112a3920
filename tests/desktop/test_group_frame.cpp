// The templates' captioned group box: its frame's top line runs through the middle of the caption,
// so the controls the templates place just below the caption stay inside the frame, under any style.
#include <QtTest>

#include "PixelProbe.h"
#include "desktop/GroupFrame.h"

class GroupFrameTest : public QObject {
    Q_OBJECT
private slots:
    void frameLineRunsThroughTheCaption();
};

void GroupFrameTest::frameLineRunsThroughTheCaption()
{
    QWidget host;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    host.setFont(font);
    host.resize(220, 80);
    CGroupFrame group(QStringLiteral("Port"), &host);
    group.setGeometry(0, 0, 200, 60);
    const QImage image = group.grab().toImage();
    const QColor background = group.palette().color(QPalette::Window);
    const int middle = group.fontMetrics().height() / 2;

    // Right of the caption the top line lies at the caption's middle, and nothing is drawn between
    // it and the group's first row.
    const QRect rightOfCaption(150, 0, 40, group.fontMetrics().height() + 6);
    const QRect line = BoxNotColour(image, background, rightOfCaption);
    QCOMPARE(line.top(), middle);
    QVERIFY2(line.height() <= 2, "an etched line is at most two pixels high");
    // The caption's text: above and below the line, left of where it stops.
    const QRect text = BoxNotColour(image, background, QRect(4, 0, 100, group.fontMetrics().height()));
    QVERIFY(text.top() < middle && text.bottom() > middle);
    // The sides and the bottom are drawn.
    QVERIFY(!BoxNotColour(image, background, QRect(0, 30, 2, 10)).isEmpty());
    QVERIFY(!BoxNotColour(image, background, QRect(80, 58, 10, 2)).isEmpty());
}

QTEST_MAIN(GroupFrameTest)
#include "test_group_frame.moc"
