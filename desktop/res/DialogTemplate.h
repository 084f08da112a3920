// Dialog templates: each control's kind, id, text and rectangle in dialog units, as the desktop's
// dialogs are laid out. CreateDialogControls (desktop/DialogUnits.h) turns a template into widgets.
#pragma once

enum class DlgItemKind {
    Static,  // a left-aligned label
    RightStatic,  // a right-aligned label
    Edit,  // single-line edit
    PasswordEdit,  // single-line edit that shows its text masked
    NumberEdit,  // single-line edit that accepts digits only
    MultiEdit,  // multi-line edit with a vertical scroll bar; Enter inserts a line break
    Button,  // push button
    DefButton,  // default push button
    DatePicker,  // date picker, short date format, calendar drop-down
    TimePicker,  // time picker with up-down arrows
    GroupBox,  // a frame around other controls, captioned with the text when it has one
    DropDown,  // editable drop-down combo box with a vertical scroll bar, unsorted
    DropDownList,  // drop-down list (not editable), unsorted
    CheckBox,  // check box that toggles itself
    ListView,  // one-column list without a header, single selection
    HorzArrows,  // a pair of arrows pointing left and right (CArrowPair)
    VertArrows,  // a pair of arrows pointing up and down (CArrowPair)
    TabControl,  // tabs over a panel
};

// Window styles beyond the kind's own; they combine with |.
enum class DlgItemStyle : unsigned {
    None = 0,
    Hidden = 1,  // created without the visible style
    Disabled = 2,  // created disabled
};

constexpr DlgItemStyle operator|(DlgItemStyle a, DlgItemStyle b) { return DlgItemStyle(unsigned(a) | unsigned(b)); }

constexpr bool HasStyle(DlgItemStyle set, DlgItemStyle style) { return (unsigned(set) & unsigned(style)) != 0; }

struct DlgItemTemplate {
    DlgItemKind kind;
    int id;  // control id (0 for labels without one)
    const char *text;
    int x, y, cx, cy;  // dialog units; for drop-downs cy is the height with the list open
    DlgItemStyle style = DlgItemStyle::None;
};

struct DlgTemplate {
    int id;
    const char *caption;
    int cx, cy;  // client size in dialog units
    const char *fontFace;
    int fontPoints;
    const DlgItemTemplate *items;
    int itemCount;
};
