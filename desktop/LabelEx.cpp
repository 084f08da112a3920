// CLabelEx: the self-painting status label.
#include "desktop/LabelEx.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "desktop/Resources.h"

// Mouse tracking delivers moves with no button held, which the hover handling in OnMouseMove needs
// in order to start a hover.
CLabelEx::CLabelEx(QWidget *parent) : QWidget(parent) { setMouseTracking(true); }

CLabelEx::~CLabelEx() = default;

void CLabelEx::setText(const QString &text)
{
    // The same text again causes no repaint.
    if (text == m_strText)
        return;
    m_strText = text;
    update();
}

void CLabelEx::LoadStateIcons()
{
    // The icon is shown from the start, with index 0, even when the strip then fails to load and
    // the list stays empty.
    m_nIconIndex = 0;
    m_bShowIcon = true;
    InitDesktopResources();
    QImage strip(QString::fromLatin1(kStatusIconsPath));
    m_imageList.clear();
    if (strip.isNull())
        return;
    // Every pixel whose red, green and blue match the mask colour becomes fully transparent,
    // whatever its alpha.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb mask = kIconMask.rgb();
    for (int y = 0; y < strip.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (mask & 0xFFFFFF))
                line[x] = 0;
    }
    // Up to four 16 x 16 icons are cut from the strip's left edge, stopping where the strip ends.
    // For example, a strip 40 pixels wide gives two icons.
    for (int i = 0; i < 4 && (i + 1) * kIconSize <= strip.width(); ++i)
        m_imageList.append(QPixmap::fromImage(strip.copy(i * kIconSize, 0, kIconSize, kIconSize)));
}

void CLabelEx::RedrawWithParent()
{
    // repaint() paints at once rather than queueing. The parent then redraws the area under the
    // label, since OnPaint fills no background.
    repaint();
    if (parentWidget())
        parentWidget()->update(geometry());
}

void CLabelEx::paintEvent(QPaintEvent *) { OnPaint(); }

void CLabelEx::OnPaint()
{
    QPainter p(this);
    const QRect client = rect();
    const QColor textColour = isEnabled() ? m_crText : kDisabledText;

    int offset = kTextOffsetPlain;
    if (m_bShowIcon) {
        // An index outside the list draws no icon, yet the text still moves right to the icon's
        // offset of 20.
        if (m_nIconIndex >= 0 && m_nIconIndex < m_imageList.size())
            p.drawPixmap(client.topLeft(), m_imageList.at(m_nIconIndex));
        offset = kTextOffsetIcon;
    }

    // The text line is placed with the height of the label's own font, also when an Arial font of
    // another height paints the text.
    const int textHeight = QFontMetrics(font()).height();
    QFont textFont = font();
    if (m_nFontHeight != 15) {
        textFont = QFont(QStringLiteral("Arial"));
        textFont.setWeight(m_bFontBold ? QFont::Bold : QFont::Normal);
        textFont.setStyleStrategy(font().styleStrategy());
        // The height is the font's cell height (ascent + descent), not its em size: take the
        // largest pixel size whose cell fits it.
        int pixels = qMax(1, m_nFontHeight);
        textFont.setPixelSize(pixels);
        // Example: a height of 26 starts at pixel size 26 and steps down one at a time until the
        // Arial cell is at most 26 pixels high.
        while (pixels > 1 && QFontMetrics(textFont).height() > m_nFontHeight)
            textFont.setPixelSize(--pixels);
    }
    p.setFont(textFont);
    p.setPen(textColour);
    const QFontMetrics fm(textFont);
    // Centres a cell of textHeight in the client area. Example: a client 20 pixels high with
    // textHeight 16 gives y = (20 - 16) / 2 = 2.
    const int y = client.top() + (client.bottom() + 1 - textHeight - client.top()) / 2;

    // With empty text only the icon is drawn, and no underline either.
    if (m_strText.isEmpty())
        return;
    const QRect textRect = client.adjusted(offset, 0, 0, 0);
    // Wrapped and centred text start at the top of the rectangle; only the plain case uses the
    // centred y.
    if (m_bWordWrap)
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip, m_strText);
    else if (m_bCentred)
        p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, m_strText);
    else
        p.drawText(QPoint(offset, y + fm.ascent()), m_strText);

    if (m_bUnderline) {
        const int width = fm.horizontalAdvance(m_strText);
        // The underline is drawn on the second pixel row below the text cell, and its width comes
        // from the painting font.
        const int lineY = y + textHeight + 1;
        p.setPen(QPen(m_crUnderline, 0));
        if (width > 0)
            p.drawLine(offset, lineY, offset + width - 1, lineY);
    }
}

void CLabelEx::mouseMoveEvent(QMouseEvent *event)
{
    OnMouseMove(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void CLabelEx::OnMouseMove(const QPoint &pos)
{
    if (!m_bHoverTracking)
        return;
    // The first move while tracking starts the hover; a later move outside the rectangle ends it.
    if (!m_bHover) {
        m_bHover = true;
        if (m_bUnderlineOnHover) {
            m_bUnderline = true;
            m_crUnderline = kHoverColour;
        }
        if (m_bColourOnHover) {
            // The colour is kept so that EndHover can restore it.
            m_crSavedText = m_crText;
            m_crText = kHoverColour;
        }
        RedrawWithParent();
        setCursor(m_hHandCursor);
    } else if (!rect().contains(pos)) {
        EndHover();
    }
}

// Qt reports the mouse leaving instead of delivering moves outside to a captured window, so leaving
// ends the hover just as a move outside does.
void CLabelEx::leaveEvent(QEvent *event)
{
    OnMouseLeave();
    QWidget::leaveEvent(event);
}

void CLabelEx::OnMouseLeave()
{
    // A leave without an active hover changes nothing.
    if (m_bHover)
        EndHover();
}

void CLabelEx::EndHover()
{
    if (m_bUnderlineOnHover) {
        m_bUnderline = false;
        m_crUnderline = ColorFromBgr(0xFFFFFF);
    }
    if (m_bColourOnHover)
        m_crText = m_crSavedText;
    RedrawWithParent();
    unsetCursor();
    // Cleared last, so the next move inside starts a fresh hover.
    m_bHover = false;
}

void CLabelEx::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown();
    QWidget::mousePressEvent(event);
}

void CLabelEx::OnLButtonDown()
{
    // Each left press flips the pressed state and emits clicked() after the repaint.
    m_bPressed = !m_bPressed;
    RedrawWithParent();
    emit clicked();
}
