// CGroupFrame: a captioned group box whose etched frame line runs through the middle of its caption,
// at the top of its rectangle, as the dialog templates expect (styles that draw the caption above
// the frame push the frame into the group's first row of controls).
#pragma once

#include <QGroupBox>

class CGroupFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit CGroupFrame(const QString &title, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
