// Dialog templates: each control's kind, id, text and rectangle in dialog units, as the desktop's
// dialogs are laid out. CreateDialogControls (desktop/DialogUnits.h) turns a template into widgets.
#pragma once

enum class DlgItemKind {
    Static,  // a left-aligned label
    Edit,  // single-line edit
    MultiEdit,  // multi-line edit with a vertical scroll bar; Enter inserts a line break
    Button,  // push button
    DefButton,  // default push button
    DatePicker,  // date picker, short date format, calendar drop-down
    TimePicker,  // time picker with up-down arrows
};

struct DlgItemTemplate {
    DlgItemKind kind;
    int id;  // control id (0 for labels without one)
    const char *text;
    int x, y, cx, cy;  // dialog units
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
