// The status label: icon and text offsets, colours, fonts, underline, hover and click, checked on
// the grabbed pixels.
#include <QSignalSpy>
#include <QtTest>

#include "desktop/LabelEx.h"
#include "desktop/PixelProbe.h"

namespace {

// The probes treat every pixel that differs from this white as drawn, so each label's palette gets
// this colour and the background behind the text matches it exactly.
const QColor kBackground(Qt::white);

// A fixed family, pixel size and no antialiasing give glyph edges a single colour, so the text can
// be found by an exact colour match; the default of 12 is the size MakeLabel uses.
QFont PinnedFont(int pixelSize = 12)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// A label as the main dialog places its status label (134 x 12 units: 201 x 20 pixels).
std::unique_ptr<CLabelEx> MakeLabel(const QString &text, QSize size = QSize(201, 20))
{
    // Palette, font and size are set before the text, so the first grab already paints with them;
    // the unique_ptr destroys the label when the test returns.
    auto label = std::make_unique<CLabelEx>();
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, kBackground);
    label->setPalette(palette);
    label->setFont(PinnedFont());
    label->resize(size);
    label->setText(text);
    return label;
}

// Converting to RGB32 gives every grab one pixel format, so exact colour comparisons don't depend
// on how the widget's pixmap was stored.
QImage Grab(CLabelEx &label) { return label.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

class LabelTest : public QObject {
    Q_OBJECT
private slots:
    void textStartsAfterTheIconOrFourPixelsIn_data();
    void textStartsAfterTheIconOrFourPixelsIn();
    void iconStripUsesItsMaskColour();
    void textColourAndDisabledGrey();
    void textLineIsCentredVertically();
    void ownArialFontOfAnotherHeight();
    void centredText();
    void wordWrapBreaksLinesRightOfTheOffset();
    void height15PaintsWithTheParentsFont();
    void underlineBelowTheText();
    void emptyTextPaintsOnlyTheIcon();
    void hoverChangesColourAndUnderlineAndRestoresThem();
    void hoverTrackingOffIgnoresTheMouse();
    void clickNotifiesAndTogglesPressed();
};

// With the state icon the text is expected to start at x 20, past the 16-pixel-wide icon; without
// it, at the 4-pixel offset; the check allows 2 more pixels for the glyph's bearing.
void LabelTest::textStartsAfterTheIconOrFourPixelsIn_data()
{
    QTest::addColumn<bool>("icon");
    QTest::addColumn<int>("offset");
    QTest::newRow("with icon") << true << 20;
    QTest::newRow("without icon") << false << 4;
}

void LabelTest::textStartsAfterTheIconOrFourPixelsIn()
{
    QFETCH(bool, icon);
    QFETCH(int, offset);
    auto label = MakeLabel(QStringLiteral("Connecting ..."));
    // The text gets a red (BGR 0xC0, RGB 192,0,0) that differs from the icon's bar red (210,0,0),
    // so the box of that colour holds the text alone.
    label->m_crText = ColorFromBgr(0xC0);
    if (icon) {
        label->LoadStateIcons();
        label->m_nIconIndex = 2;
    }
    const QImage image = Grab(*label);
    const QRect text = BoxOfColour(image, ColorFromBgr(0xC0));
    QVERIFY(!text.isEmpty());
    // "C" has a left side bearing of a pixel or so in the pinned font.
    QVERIFY2(text.left() >= offset && text.left() <= offset + 2, qPrintable(QString::number(text.left())));
    // Without an icon every non-background pixel is text, so both boxes must be equal; with the
    // icon, drawing starts further left, at the bar's x 2.
    const QRect notBackground = BoxNotColour(image, kBackground);
    if (icon)
        QCOMPARE(notBackground.left(), 2);  // the red bar starts at x 2 of the icon
    else
        QCOMPARE(notBackground, text);
}

void LabelTest::iconStripUsesItsMaskColour()
{
    auto label = MakeLabel(QString(), QSize(40, 20));
    label->LoadStateIcons();
    // After LoadStateIcons the test expects four images, index 0 selected and the icon shown.
    QCOMPARE(label->m_imageList.size(), 4);
    QCOMPARE(label->m_nIconIndex, 0);
    QVERIFY(label->m_bShowIcon);

    // One colour per index: 0 grey, 1 green, 2 red, 3 yellow; each grab must contain its own
    // colour.
    const QColor grey(112, 112, 112), green(0, 150, 0), red(210, 0, 0), yellow(250, 210, 0);
    const QColor expected[] = {grey, green, red, yellow};
    for (int index = 0; index < 4; ++index) {
        label->m_nIconIndex = index;
        const QImage image = Grab(*label);
        // The picture lies inside the 16 x 16 icon at the label's top-left corner; the mask colour
        // never shows, the background does.
        QVERIFY(!BoxOfColour(image, expected[index]).isEmpty());
        // Drawing stays in the top-left 16 x 16, and the mask colour is replaced by background,
        // which is why pixel (0,0) reads white.
        QVERIFY(QRect(0, 0, 16, 16).contains(BoxNotColour(image, kBackground)));
        QVERIFY(BoxOfColour(image, CLabelEx::kIconMask).isEmpty());
        QCOMPARE(image.pixelColor(0, 0), kBackground);
    }
    label->m_nIconIndex = 2;
    const QImage bar = Grab(*label);
    // Index 2's red bar is expected at exactly x 2 to 13 and y 6 to 9.
    QCOMPARE(BoxOfColour(bar, red), QRect(2, 6, 12, 4));
}

void LabelTest::textColourAndDisabledGrey()
{
    auto label = MakeLabel(QStringLiteral("Available"));
    label->m_crText = ColorFromBgr(0xC000);  // green
    // Without antialiasing the grab should hold just two colours, the white background and the
    // text's green; the expected colour is compared without its alpha byte.
    QList<QRgb> colours = ColoursIn(Grab(*label));
    QCOMPARE(colours.size(), 2);
    QVERIFY(colours.contains(QColor(0, 0xC0, 0).rgb() & 0xFFFFFF));

    // Disabled, the label is expected to paint its text in grey 0xBD instead of its own colour.
    label->setEnabled(false);
    colours = ColoursIn(Grab(*label));
    QCOMPARE(colours.size(), 2);
    QVERIFY(colours.contains(QColor(0xBD, 0xBD, 0xBD).rgb() & 0xFFFFFF));
}

void LabelTest::textLineIsCentredVertically()
{
    auto label = MakeLabel(QStringLiteral("HHH"), QSize(100, 40));
    const QFontMetrics fm(label->font());
    // Example: in a 40-pixel label with a 15-pixel line, y = 12; "H" has no descender, so its last
    // row is y + ascent - 1, the row above the baseline.
    const int y = (40 - fm.height()) / 2;
    const QRect text = BoxOfColour(Grab(*label), Qt::black);
    // The cap height sits between the line's top and its baseline.
    QCOMPARE(text.bottom(), y + fm.ascent() - 1);
    QVERIFY(text.top() >= y);
}

void LabelTest::ownArialFontOfAnotherHeight()
{
    auto label = MakeLabel(QStringLiteral("No Call Available"), QSize(561, 49));
    label->m_crText = ColorFromBgr(0xC0);
    const QRect small = BoxOfColour(Grab(*label), ColorFromBgr(0xC0));
    // A height of 26 in bold must make the text more than half again as high and as wide as the
    // 12-pixel font; the 561 x 49 label leaves room for it.
    label->m_nFontHeight = 26;
    label->m_bFontBold = true;
    const QRect large = BoxOfColour(Grab(*label), ColorFromBgr(0xC0));
    QVERIFY2(large.height() > small.height() * 3 / 2,
             qPrintable(QStringLiteral("%1 vs %2").arg(large.height()).arg(small.height())));
    QVERIFY(large.width() > small.width() * 3 / 2);

    // 26 is the font's cell height (ascent + descent), as a positive font height is, not its em
    // size: a vertical bar is painted as the same bar of the Arial whose cell is 26 pixels high.
    QFont cell26(QStringLiteral("Arial"));
    cell26.setBold(true);
    cell26.setStyleStrategy(QFont::NoAntialias);
    // The do-while lowers the size before each try, so sizes 39, 38, ... are tried until the first
    // whose cell height is 26 or less.
    int pixels = 40;
    do
        cell26.setPixelSize(--pixels);
    while (QFontMetrics(cell26).height() > 26);
    label->setText(QStringLiteral("|"));
    const int bar = BoxOfColour(Grab(*label), ColorFromBgr(0xC0)).height();
    // The tight box of "|" at that size is the bar the label should paint; one pixel of difference
    // is allowed for rounding.
    const int expected = QFontMetrics(cell26).tightBoundingRect(QStringLiteral("|")).height();
    QVERIFY2(qAbs(bar - expected) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(bar).arg(expected)));
    // The text is restored so the bold and normal grabs below paint the same words.
    label->setText(QStringLiteral("No Call Available"));

    // Bold is heavier than normal at the same height.
    label->m_bFontBold = false;
    const QImage normal = Grab(*label);
    label->m_bFontBold = true;
    const QImage bold = Grab(*label);
    // Ink counts every pixel that isn't pure white, so bold versus normal is compared by amount
    // drawn, whatever the colour.
    auto ink = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        return n;
    };
    QVERIFY(ink(bold) > ink(normal));
}

void LabelTest::centredText()
{
    auto label = MakeLabel(QStringLiteral("No Call Available"), QSize(146, 20));
    label->m_bCentred = true;
    const QRect text = BoxOfColour(Grab(*label), Qt::black);
    // Centred in the rectangle left of which the 4-pixel offset is taken, starting at its top.
    const int centre = (4 + 146) / 2;
    QVERIFY2(qAbs((text.left() + text.right() + 1) / 2 - centre) <= 2, qPrintable(QString::number(text.left())));
    QVERIFY(text.top() < 6);
}

void LabelTest::wordWrapBreaksLinesRightOfTheOffset()
{
    // 90 pixels is too narrow for the sentence, so word wrap must break it into lines.
    auto label = MakeLabel(QStringLiteral("Please config your SIP Account now"), QSize(90, 80));
    const QFontMetrics fm(label->font());
    label->m_bWordWrap = true;
    const QRect text = BoxOfColour(Grab(*label), Qt::black);
    QVERIFY(text.left() >= 4);
    QVERIFY(text.right() < 90);
    // More than two line heights means at least three lines.
    QVERIFY2(text.height() > 2 * fm.height(), qPrintable(QString::number(text.height())));  // three lines or more
    QVERIFY(text.top() < fm.height());  // from the top, not centred
}

void LabelTest::height15PaintsWithTheParentsFont()
{
    // The label's own font is never set; its height of 15 is expected to make it paint with the
    // parent's font, so doubling the parent's pixel size from 10 to 20 must widen the text more
    // than 1.5 times.
    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, kBackground);
    parent.setPalette(palette);
    CLabelEx label(&parent);
    label.setGeometry(0, 0, 300, 40);
    label.setText(QStringLiteral("No Call Available"));
    QCOMPARE(label.m_nFontHeight, 15);
    parent.resize(300, 40);
    parent.setFont(PinnedFont(10));
    // The parent is grabbed so the label is painted as its child, with the font the parent passes
    // on.
    const QRect a = BoxOfColour(parent.grab().toImage().convertToFormat(QImage::Format_RGB32), Qt::black);
    parent.setFont(PinnedFont(20));
    const QRect b = BoxOfColour(parent.grab().toImage().convertToFormat(QImage::Format_RGB32), Qt::black);
    QVERIFY2(b.width() > a.width() * 3 / 2, qPrintable(QStringLiteral("%1 vs %2").arg(b.width()).arg(a.width())));
}

void LabelTest::underlineBelowTheText()
{
    auto label = MakeLabel(QStringLiteral("Busy"));
    label->m_bUnderline = true;
    label->m_crUnderline = ColorFromBgr(0xFF0000);  // blue
    const QFontMetrics fm(label->font());
    const int y = (20 - fm.height()) / 2;
    const QRect line = BoxOfColour(Grab(*label), QColor(0, 0, 255));
    // Example: with y as in the centred test, the underline is one pixel high at y + line height +
    // 1, starting at x 4 and exactly as wide as the advance of "Busy".
    QCOMPARE(line, QRect(4, y + fm.height() + 1, fm.horizontalAdvance(QStringLiteral("Busy")), 1));
}

void LabelTest::emptyTextPaintsOnlyTheIcon()
{
    auto label = MakeLabel(QString());
    label->LoadStateIcons();
    label->m_nIconIndex = 1;
    // Underline is on but the text is empty, so no blue line may appear; only the icon is painted.
    label->m_bUnderline = true;
    const QImage image = Grab(*label);
    QVERIFY(QRect(0, 0, 16, 16).contains(BoxNotColour(image, kBackground)));
    QVERIFY(BoxOfColour(image, QColor(0, 0, 255)).isEmpty());
}

void LabelTest::hoverChangesColourAndUnderlineAndRestoresThem()
{
    auto label = MakeLabel(QStringLiteral("Available"));
    label->m_crText = ColorFromBgr(0xC000);
    label->m_bUnderlineOnHover = true;
    label->show();
    // The label is shown and exposed so the mouse events and cursor changes act on a real window.
    QVERIFY(QTest::qWaitForWindowExposed(label.get()));

    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), label->mapToGlobal(QPointF(10, 10)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label.get(), &move);
    QVERIFY(label->m_bHover);
    // Hover swaps the text to blue (BGR 0xFF0000), underlines it and sets the hand cursor; the
    // grab must then hold blue and no green.
    QCOMPARE(label->m_crText, ColorFromBgr(0xFF0000));
    QVERIFY(label->m_bUnderline);
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    const QImage hovered = Grab(*label);
    QVERIFY(!BoxOfColour(hovered, QColor(0, 0, 255)).isEmpty());
    QVERIFY(BoxOfColour(hovered, QColor(0, 0xC0, 0)).isEmpty());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label.get(), &leave);
    QVERIFY(!label->m_bHover);
    // Leaving restores the saved green, removes the underline, sets the underline colour to white
    // and the arrow cursor again.
    QCOMPARE(label->m_crText, ColorFromBgr(0xC000));
    QVERIFY(!label->m_bUnderline);
    QCOMPARE(label->m_crUnderline, ColorFromBgr(0xFFFFFF));
    QCOMPARE(label->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(BoxOfColour(Grab(*label), QColor(0, 0, 255)).isEmpty());

    // The status label's settings: no colour change, no underline, only the hand cursor.
    label->m_bColourOnHover = false;
    label->m_bUnderlineOnHover = false;
    // With both hover options off, the same move only sets hover and the hand cursor; the colour
    // stays green.
    QApplication::sendEvent(label.get(), &move);
    QVERIFY(label->m_bHover);
    QCOMPARE(label->m_crText, ColorFromBgr(0xC000));
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
}

void LabelTest::hoverTrackingOffIgnoresTheMouse()
{
    auto label = MakeLabel(QStringLiteral("No Call Available"));
    label->m_bHoverTracking = false;
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label.get(), &move);
    QVERIFY(!label->m_bHover);
    // With tracking off the move is ignored: no hover, and the text keeps its colour 0, black.
    QCOMPARE(label->m_crText, ColorFromBgr(0));
}

void LabelTest::clickNotifiesAndTogglesPressed()
{
    auto label = MakeLabel(QStringLiteral("Busy"));
    label->show();
    QSignalSpy clicked(label.get(), &CLabelEx::clicked);
    QTest::mouseMove(label.get(), QPoint(8, 8));
    QTest::mouseClick(label.get(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    QCOMPARE(clicked.count(), 1);
    QVERIFY(label->m_bPressed);
    QTest::mouseClick(label.get(), Qt::RightButton, Qt::NoModifier, QPoint(8, 8));
    QCOMPARE(clicked.count(), 1);
    // The right click emitted nothing and didn't toggle the pressed state, since this second left
    // click brings it back to false.
    QTest::mouseClick(label.get(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    QCOMPARE(clicked.count(), 2);
    QVERIFY(!label->m_bPressed);
}

// QTEST_MAIN builds the application and runs the slots; the moc include is needed because Q_OBJECT
// is declared in this source file.
QTEST_MAIN(LabelTest)
#include "test_label.moc"
