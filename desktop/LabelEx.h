// CLabelEx: a static text that paints itself: text colour, its own Arial font, centring, a 16 x 16
// status icon in front of the text, and a hover reaction (hand cursor, colour, underline). A click
// emits clicked().
#pragma once

#include <QCursor>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include "desktop/BgrColor.h"

class CLabelEx : public QWidget {
    Q_OBJECT
public:
    explicit CLabelEx(QWidget *parent = nullptr);
    ~CLabelEx() override;

    void setText(const QString &text);
    QString text() const { return m_strText; }

    // Loads the four status icons (offline, available, busy, clock) and shows icon 0.
    void LoadStateIcons();
    // Repaints the label at once, and the parent's area under it.
    void RedrawWithParent();

    // Set by the owner directly, then repainted with update() or RedrawWithParent().
    QCursor m_hHandCursor{Qt::PointingHandCursor};
    bool m_bFontBold = false;
    bool m_bPressed = false;
    bool m_bHover = false;
    bool m_bUnderline = false;
    bool m_bUnderlineOnHover = false;
    bool m_bColourOnHover = true;
    bool m_bWordWrap = false;
    bool m_bCentred = false;
    QColor m_crText = ColorFromBgr(0);
    QColor m_crUnderline = ColorFromBgr(0xFF0000);
    QColor m_crSavedText = ColorFromBgr(0);
    bool m_bShowIcon = false;
    QList<QPixmap> m_imageList;
    int m_nIconIndex = 0;
    bool m_bHoverTracking = true;
    int m_nFontHeight = 15;  // 15: the label's own font; otherwise Arial of this cell height in pixels

    static constexpr QColor kDisabledText = ColorFromBgr(0xBDBDBD);
    static constexpr QColor kHoverColour = ColorFromBgr(0xFF0000);  // blue
    static constexpr QColor kIconMask = ColorFromBgr(0xE0DDD9);  // red 217, green 221, blue 224
    static constexpr int kIconSize = 16;
    static constexpr int kTextOffsetIcon = 20;
    static constexpr int kTextOffsetPlain = 4;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

    void OnPaint();
    void OnMouseMove(const QPoint &pos);
    void OnLButtonDown();
    void OnMouseLeave();

private:
    void EndHover();

    QString m_strText;
};
