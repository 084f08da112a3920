// The owner-drawn menu: item geometry, the drawing of normal, highlighted and greyed items, items
// without data, and tracking driven by keys.
#include <QPainter>
#include <QTimer>
#include <QtTest>

#include "desktop/PixelProbe.h"
#include "desktop/XPMenu.h"

namespace {

// Without antialiasing, glyph pixels take only the pen colour, so the tests below can count
// colours exactly and find text by a single colour.
QFont PinnedFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The menu measures and draws with m_menuFont, while the widget font sets the laid-out geometry.
// Both are set so that every width matches PinnedFont's metrics.
void PinFonts(CXPMenu &menu)
{
    menu.m_menuFont = PinnedFont();
    menu.setFont(menu.m_menuFont);
}

// Magenta marks every pixel DrawItem leaves untouched. The default 160x22 size equals one item's
// height, so the frame checks can test the last row (21) and column (159).
QImage DrawOne(const CXPMenu &menu, CXPMenu::DrawStates state, const XPMenuItemData *data, QSize size = QSize(160, 22))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    painter.setFont(menu.m_menuFont);
    painter.setPen(Qt::black);  // the menu text colour the menu sets before drawing
    menu.DrawItem(painter, QRect(QPoint(0, 0), size), state, data);
    return image;
}

// Keys for the menu once it is up.
void KeysToPopup(QList<Qt::Key> keys)
{
    // The 50 ms delay lets the popup show before the keys go out. If no popup is active by then,
    // no key is sent.
    QTimer::singleShot(50, [keys] {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            return;
        for (Qt::Key key : keys)
            QTest::keyClick(popup, key);
    });
}

}  // namespace

class MenuTest : public QObject {
    Q_OBJECT
private slots:
    void itemsAre22HighAndTextPlus18Wide();
    void itemWithoutDataIsNeitherMeasuredNorDrawn();
    void normalItemIsFilledWithTheMenuColour();
    void highlightedItemHasAOnePixelBlackFrame();
    void greyedItemUsesGreyTextEvenWhenHighlighted();
    void grabbedMenuShowsTheHighlightFrame();
    void trackingReturnsTheChosenCommandOrZero();
};

void MenuTest::itemsAre22HighAndTextPlus18Wide()
{
    CXPMenu menu;
    PinFonts(menu);
    XPMenuItemData items[3];
    items[0].strText = QStringLiteral("Online Status: Busy");
    items[1].strText = QStringLiteral("Online Status: Available");
    items[2].strText = QStringLiteral("x");
    menu.CreatePopupMenu();
    QAction *a[3];
    for (int i = 0; i < 3; ++i)
        a[i] = menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4097 + i, &items[i]);

    int width = 0, height = 0;
    QVERIFY(menu.MeasureItem(&items[1], &width, &height));
    const QFontMetrics fm(PinnedFont());
    QCOMPARE(height, 22);
    // MeasureItem reports text + 18 + 1 - kMenuCheckWidth. The laid-out item below is text + 18
    // wide, so the two widths differ by kMenuCheckWidth - 1.
    QCOMPARE(width, fm.horizontalAdvance(items[1].strText) + 18 + 1 - CXPMenu::kMenuCheckWidth);

    menu.popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    const QRect r0 = menu.actionGeometry(a[0]);
    const QRect r1 = menu.actionGeometry(a[1]);
    const QRect r2 = menu.actionGeometry(a[2]);
    QCOMPARE(r0.height(), 22);
    QCOMPARE(r1.height(), 22);
    // Items follow one another with no gap: each top is the row after the previous bottom.
    QCOMPARE(r1.top(), r0.bottom() + 1);
    QCOMPARE(r2.top(), r1.bottom() + 1);
    // Every item is as wide as the widest text + 18, inside a 3-pixel frame.
    QCOMPARE(r1.width(), fm.horizontalAdvance(items[1].strText) + 18);
    QCOMPARE(r0.width(), r1.width());
    // The first item starts inside the 3-pixel frame, at (3, 3).
    QCOMPARE(r0.topLeft(), QPoint(3, 3));
    QCOMPARE(menu.width(), r1.width() + 6);
    // Three 22-pixel items plus 3 pixels of frame above and below: 66 + 6 = 72.
    QCOMPARE(menu.height(), 3 * 22 + 6);
    menu.hide();
}

void MenuTest::itemWithoutDataIsNeitherMeasuredNorDrawn()
{
    CXPMenu menu;
    int width = -1, height = -1;
    // Null data is refused, and the -1 sentinels show the out values are left unwritten.
    QVERIFY(!menu.MeasureItem(nullptr, &width, &height));
    QCOMPARE(width, -1);
    QCOMPARE(height, -1);
    const QImage image = DrawOne(menu, CXPMenu::DrawState::Selected, nullptr);
    // Only the magenta fill remains. rgb() is masked to drop its alpha byte, so it compares equal
    // with the values ColoursIn returns.
    QCOMPARE(ColoursIn(image), QList<QRgb>{QColor(Qt::magenta).rgb() & 0xFFFFFF});

    XPMenuItemData item;
    item.strText = QStringLiteral("Busy");
    // This item has command id 1 and no data; it precedes the real item.
    menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 1, nullptr);
    QAction *real = menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 2, &item);
    menu.popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // The real item starts right at the frame, at y = 3, as if it were first.
    QCOMPARE(menu.actionGeometry(real).top(), 3);  // the item without data takes no room
    menu.hide();
}

void MenuTest::normalItemIsFilledWithTheMenuColour()
{
    CXPMenu menu;
    PinFonts(menu);
    menu.m_crMenu = QColor(240, 240, 240);
    XPMenuItemData item;
    item.strText = QStringLiteral("Online Status: Busy");
    const QImage image = DrawOne(menu, {}, &item);
    const QList<QRgb> colours = ColoursIn(image);
    // Only the fill colour and the black pen appear; a normal item gets no frame.
    QCOMPARE(colours.size(), 2);  // menu colour and text, no frame
    QCOMPARE(image.pixelColor(0, 0), QColor(240, 240, 240));
    QCOMPARE(image.pixelColor(159, 21), QColor(240, 240, 240));
    const QRect text = BoxOfColour(image, Qt::black);
    // The text begins at x = 8 or 9. The range allows a one-pixel difference in the glyph's left
    // bearing.
    QVERIFY2(text.left() >= 8 && text.left() <= 9, qPrintable(QString::number(text.left())));
    // A single line centred vertically.
    QVERIFY(qAbs((text.top() + text.bottom()) - 21) <= 3);
}

void MenuTest::highlightedItemHasAOnePixelBlackFrame()
{
    CXPMenu menu;
    PinFonts(menu);
    menu.m_crHighlight = QColor(51, 153, 255);
    menu.m_crHighlightText = QColor(255, 255, 255);
    XPMenuItemData item;
    item.strText = QStringLiteral("Online Status: Available");
    const QImage image = DrawOne(menu, CXPMenu::DrawState::Selected, &item);
    // A one-pixel black frame runs along all four edges: rows 0 and 21, columns 0 and 159.
    for (int x = 0; x < 160; ++x) {
        QCOMPARE(image.pixelColor(x, 0), QColor(Qt::black));
        QCOMPARE(image.pixelColor(x, 21), QColor(Qt::black));
    }
    for (int y = 0; y < 22; ++y) {
        QCOMPARE(image.pixelColor(0, y), QColor(Qt::black));
        QCOMPARE(image.pixelColor(159, y), QColor(Qt::black));
    }
    // Inside the frame, from (1, 1) to (158, 20), the item is filled with m_crHighlight.
    QCOMPARE(image.pixelColor(1, 1), QColor(51, 153, 255));
    QCOMPARE(image.pixelColor(158, 20), QColor(51, 153, 255));
    const QRect text = BoxOfColour(image, Qt::white);
    QVERIFY2(text.left() >= 8 && text.left() <= 9, qPrintable(QString::number(text.left())));
    // Exactly three colours: the black frame, the highlight fill and the white text.
    QCOMPARE(ColoursIn(image).size(), 3);
}

void MenuTest::greyedItemUsesGreyTextEvenWhenHighlighted()
{
    CXPMenu menu;
    PinFonts(menu);
    menu.m_crHighlight = QColor(51, 153, 255);
    menu.m_crHighlightText = QColor(255, 255, 255);
    XPMenuItemData item;
    item.strText = QStringLiteral("Busy");
    // Greyed text is expected in the palette's disabled WindowText colour, not in a colour of the
    // menu's own.
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    for (CXPMenu::DrawStates state :
         {CXPMenu::DrawStates(CXPMenu::DrawState::Greyed), CXPMenu::DrawState::Greyed | CXPMenu::DrawState::Selected}) {
        const QImage image = DrawOne(menu, state, &item);
        QVERIFY(!BoxOfColour(image, grey).isEmpty());
        // The search is limited to the inside of the frame. No highlight text colour may appear
        // there, even with Selected set.
        QVERIFY(BoxOfColour(image, Qt::white, image.rect().adjusted(1, 1, -1, -1)).isEmpty());
    }
}

void MenuTest::grabbedMenuShowsTheHighlightFrame()
{
    CXPMenu menu;
    PinFonts(menu);
    XPMenuItemData items[2];
    items[0].strText = QStringLiteral("Online Status: Busy");
    items[1].strText = QStringLiteral("Online Status: Available");
    QAction *busy = menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4097, &items[0]);
    QAction *available = menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4098, &items[1]);
    menu.popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // Making the second item active has the menu draw it highlighted, so the grab shows the frame
    // on screen.
    menu.setActiveAction(available);
    const QImage image = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect hi = menu.actionGeometry(available);
    const QRect lo = menu.actionGeometry(busy);
    QCOMPARE(image.pixelColor(hi.topLeft()), QColor(Qt::black));
    QCOMPARE(image.pixelColor(hi.bottomRight()), QColor(Qt::black));
    QCOMPARE(image.pixelColor(hi.topLeft() + QPoint(1, 1)), menu.m_crHighlight);
    // The unhighlighted item's corner keeps the menu colour, so it has no frame.
    QCOMPARE(image.pixelColor(lo.topLeft()), menu.m_crMenu);
    QVERIFY(!BoxOfColour(image, menu.m_crHighlightText, hi.adjusted(1, 1, -1, -1)).isEmpty());
    menu.hide();
}

void MenuTest::trackingReturnsTheChosenCommandOrZero()
{
    XPMenuItemData items[2];
    items[0].strText = QStringLiteral("Online Status: Busy");
    items[1].strText = QStringLiteral("Online Status: Available");
    {
        CXPMenu menu;
        menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4097, &items[0]);
        menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4098, &items[1]);
        // The expected 4098 shows that two Down presses end on the second item, and Return chooses
        // it.
        KeysToPopup({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
        QCOMPARE(menu.TrackPopupMenu(QPoint(10, 10)), 4098);
    }
    {
        CXPMenu menu;
        menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4097, &items[0]);
        menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4098, &items[1]);
        KeysToPopup({Qt::Key_Escape});
        // Escape closes the menu without a choice, and TrackPopupMenu returns 0.
        QCOMPARE(menu.TrackPopupMenu(QPoint(10, 10)), 0);
    }
}

QTEST_MAIN(MenuTest)
#include "test_menu.moc"
