// CXPMenu: a pop-up menu whose items the desktop draws itself: 22 pixels high, text 8 pixels from
// the item's left edge, an optional 16 x 16 icon at +3,+3, and a highlighted item filled with the
// highlight colour inside a one-pixel black frame. Each item carries an XPMenuItemData that the
// caller owns while the menu is tracked.
#pragma once

#include <QColor>
#include <QFont>
#include <QMenu>
#include <QString>

struct XPMenuItemData {
    int nNormalIcon = 0;  // icon resource id when not highlighted; 0 = none
    int nSelectedIcon = 0;  // icon resource id when highlighted; 0 = none
    QString strText;
};

class CXPMenu : public QMenu {
    Q_OBJECT
public:
    // How an appended item is shown: its text as a plain item, or drawn by DrawItem from its item data.
    enum class ItemKind { Text, OwnerDrawn };
    // The state of an owner-drawn item being drawn.
    enum class DrawState : unsigned { Selected = 0x1, Greyed = 0x2, Disabled = 0x4 };
    Q_DECLARE_FLAGS(DrawStates, DrawState)

    explicit CXPMenu(QWidget *parent = nullptr);
    ~CXPMenu() override;

    // Empties the menu, ready for AppendMenu.
    bool CreatePopupMenu();
    // Appends an item with a command id. An owner-drawn item is described by data (which may be null:
    // such an item is neither measured nor drawn); a text item shows text.
    QAction *AppendMenu(ItemKind kind, int commandId, XPMenuItemData *data, const QString &text = {});
    // Shows the menu at pos and returns the chosen command id, or 0 when it was dismissed.
    int TrackPopupMenu(const QPoint &pos);

    // The item's size: width and height, or false (nothing set) without item data.
    bool MeasureItem(const XPMenuItemData *data, int *width, int *height) const;
    // Draws one item into rect in the given state.
    void DrawItem(QPainter &painter, const QRect &rect, DrawStates state, const XPMenuItemData *data) const;

    // The item data of an action appended by AppendMenu, or nullptr.
    static XPMenuItemData *ItemData(const QAction *action);
    static bool IsOwnerDrawn(const QAction *action);
    static int CommandId(const QAction *action);

    static constexpr int kItemHeight = 22;
    static constexpr int kTextOffset = 8;
    static constexpr int kIconOffset = 3;
    static constexpr int kIconSize = 16;
    static constexpr int kMenuCheckWidth = 13;  // width of the check-mark area the system adds

    QFont m_menuFont;
    QColor m_crMenu;
    QColor m_crHighlight;
    QColor m_crHighlightText;

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CXPMenu::DrawStates)
