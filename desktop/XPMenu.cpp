// CXPMenu: the owner-drawn pop-up menu, drawn through a proxy style that hands each item of the
// menu back to CXPMenu::MeasureItem and CXPMenu::DrawItem.
#include "desktop/XPMenu.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace {

// Names of the properties under which AppendMenu stores each action's item-data pointer,
// owner-draw flag and command id.
const char kDataProperty[] = "xpMenuItemData";
const char kOwnerDrawProperty[] = "xpMenuOwnerDraw";
const char kCommandProperty[] = "xpMenuCommand";

// Owner-drawn items and the panel, frame and margins of any CXPMenu are handled here; everything
// else goes to the base style.
class XPMenuStyle : public QProxyStyle {
public:
    // Built from the application style's name, so the proxy gets its own base style instead of
    // sharing the application's.
    XPMenuStyle() : QProxyStyle(QApplication::style()->name()) {}

    // The action comes through styleObject, which CXPMenu::initStyleOption sets; any other object
    // yields null here.
    static const QAction *ActionOf(const QStyleOption *option)
    {
        return option ? qobject_cast<const QAction *>(option->styleObject) : nullptr;
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *menu = qobject_cast<const CXPMenu *>(widget);
        const QAction *action = ActionOf(option);
        if (type == CT_MenuItem && menu && CXPMenu::IsOwnerDrawn(action)) {
            int width = 0;
            int height = 0;
            // An item without data measures as 0 x 0.
            if (!menu->MeasureItem(CXPMenu::ItemData(action), &width, &height))
                return QSize(0, 0);
            // The menu adds the check-mark area to the measured width, less one pixel.
            return QSize(width + CXPMenu::kMenuCheckWidth - 1, height);
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *menu = qobject_cast<const CXPMenu *>(widget);
        const QAction *action = ActionOf(option);
        if (element == CE_MenuItem && menu && CXPMenu::IsOwnerDrawn(action)) {
            // A disabled action sets both Greyed and Disabled; DrawItem greys the text only on
            // Greyed.
            CXPMenu::DrawStates state;
            if (option->state & State_Selected)
                state |= CXPMenu::DrawState::Selected;
            if (!(option->state & State_Enabled))
                state |= CXPMenu::DrawState::Greyed | CXPMenu::DrawState::Disabled;
            // save and restore keep DrawItem's pen and background mode from leaking into later
            // items.
            painter->save();
            painter->setFont(menu->font());
            // DrawItem keeps this pen as the text colour of an item that is neither greyed nor
            // selected.
            painter->setPen(option->palette.color(QPalette::Active, QPalette::WindowText));
            menu->DrawItem(*painter, option->rect, state, CXPMenu::ItemData(action));
            painter->restore();
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        const auto *menu = qobject_cast<const CXPMenu *>(widget);
        // The background uses the colour read from the palette at construction, not the current
        // palette.
        if (menu && element == PE_PanelMenu) {
            painter->fillRect(option->rect, menu->m_crMenu);
            return;
        }
        // A one-pixel frame, matching the panel width of 1 below; the -1 adjustment keeps the
        // right and bottom lines inside rect.
        if (menu && element == PE_FrameMenu) {
            painter->setPen(option->palette.color(QPalette::Dark));
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // These metric overrides apply only to a CXPMenu.
        if (qobject_cast<const CXPMenu *>(widget)) {
            switch (metric) {
            case PM_MenuPanelWidth:
                return 1;
            case PM_MenuHMargin:
            case PM_MenuVMargin:
                return 2;
            case PM_MenuDesktopFrameWidth:
                return 0;
            default:
                break;
            }
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

void FillSolid(QPainter &painter, const QRect &rect, const QColor &colour) { painter.fillRect(rect, colour); }

}  // namespace

// The colours and font are read once here, so later palette or font changes do not reach them.
CXPMenu::CXPMenu(QWidget *parent) : QMenu(parent)
{
    const QPalette palette = QApplication::palette(this);
    m_crMenu = palette.color(QPalette::Active, QPalette::Window);
    m_crHighlight = palette.color(QPalette::Active, QPalette::Highlight);
    m_crHighlightText = palette.color(QPalette::Active, QPalette::HighlightedText);
    m_menuFont = QApplication::font("QMenu");
    setFont(m_menuFont);
    // The style is parented to the menu, so it is deleted with it.
    auto *style = new XPMenuStyle;
    style->setParent(this);
    setStyle(style);
}

CXPMenu::~CXPMenu() = default;

// Empties the menu and always reports success.
bool CXPMenu::CreatePopupMenu()
{
    clear();
    return true;
}

QAction *CXPMenu::AppendMenu(ItemKind kind, int commandId, XPMenuItemData *data, const QString &text)
{
    const bool ownerDraw = kind == ItemKind::OwnerDrawn;
    // An owner-drawn item with data takes the action's text from the data, and text is then
    // ignored.
    QAction *action = addAction(ownerDraw && data ? data->strText : text);
    action->setProperty(kOwnerDrawProperty, ownerDraw);
    // The pointer is stored as an integer and is not owned, so data must outlive the action; other
    // items store 0.
    action->setProperty(kDataProperty, QVariant::fromValue<quintptr>(ownerDraw ? quintptr(data) : 0));
    action->setProperty(kCommandProperty, commandId);
    return action;
}

int CXPMenu::TrackPopupMenu(const QPoint &pos)
{
    // exec runs a nested event loop in which the menu may be deleted; the QPointer shows whether
    // this is still alive before chosen is read.
    QPointer<CXPMenu> self(this);
    QAction *chosen = exec(pos);
    // A cancelled menu returns 0, the same value as an item appended with command id 0.
    if (!self || !chosen)
        return 0;
    return CommandId(chosen);
}

XPMenuItemData *CXPMenu::ItemData(const QAction *action)
{
    if (!action)
        return nullptr;
    // An action not made by AppendMenu has no such property, which reads as 0 and so gives null.
    return reinterpret_cast<XPMenuItemData *>(action->property(kDataProperty).value<quintptr>());
}

bool CXPMenu::IsOwnerDrawn(const QAction *action) { return action && action->property(kOwnerDrawProperty).toBool(); }

int CXPMenu::CommandId(const QAction *action) { return action ? action->property(kCommandProperty).toInt() : 0; }

void CXPMenu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    QMenu::initStyleOption(option, action);
    // The style finds the item's data through its action.
    option->styleObject = const_cast<QAction *>(action);
}

bool CXPMenu::MeasureItem(const XPMenuItemData *data, int *width, int *height) const
{
    if (!data)
        return false;
    const QFontMetrics fm(m_menuFont);
    if (height)
        *height = kItemHeight;
    if (width)
        *width = fm.horizontalAdvance(data->strText) + 18 + 1 - kMenuCheckWidth;
    return true;
}

void CXPMenu::DrawItem(QPainter &painter, const QRect &rect, DrawStates state, const XPMenuItemData *data) const
{
    // In transparent background mode, drawText does not fill behind the text.
    painter.setBackgroundMode(Qt::TransparentMode);
    if (!data)
        return;
    int icon = 0;
    // A normal item gets the menu colour and the normal icon; a selected one gets a black
    // one-pixel border around the highlight colour and the selected icon.
    if (!state.testFlag(DrawState::Selected)) {
        FillSolid(painter, rect, m_crMenu);
        icon = data->nNormalIcon;
    } else {
        FillSolid(painter, rect, Qt::black);
        FillSolid(painter, rect.adjusted(1, 1, -1, -1), m_crHighlight);
        icon = data->nSelectedIcon;
    }
    if (icon != 0) {
        // Icons come from resources by number, e.g. 3 loads ":/res/icon3.png"; 0 means no icon.
        const QIcon pic(QStringLiteral(":/res/icon%1.png").arg(icon));
        if (!pic.isNull())
            pic.paint(&painter, QRect(rect.left() + kIconOffset, rect.top() + kIconOffset, kIconSize, kIconSize));
    }
    // Greyed takes precedence over Selected; otherwise the pen the style set stays.
    QColor textColour = painter.pen().color();
    if (state.testFlag(DrawState::Greyed))
        textColour = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    else if (state.testFlag(DrawState::Selected))
        textColour = m_crHighlightText;
    painter.setPen(textColour);
    // The text starts kTextOffset pixels in and is centred vertically on one line.
    painter.drawText(rect.adjusted(kTextOffset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     data->strText);
}
