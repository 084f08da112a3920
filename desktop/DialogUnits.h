// Dialog units and templates: the desktop's dialogs are laid out from their templates' rectangles in
// dialog units of the template font (about 1.5 px per horizontal unit, 1.625 px per vertical unit).
#pragma once

#include <QRect>

#include "desktop/res/DialogTemplate.h"

class QWidget;

// Pixels per 4 horizontal and per 8 vertical dialog units ("MS Shell Dlg" 8 at 96 dpi).
inline constexpr int kDluBaseX = 6;
inline constexpr int kDluBaseY = 13;

QRect DluToPixels(int x, int y, int cx, int cy);

// Creates the template's controls as children of dialog, sets the dialog's caption, font and fixed
// client size. Each control with an id can be found again with GetDlgItem.
void CreateDialogControls(QWidget *dialog, const DlgTemplate &tmpl);

// The control with this id among dialog's children, or nullptr.
QWidget *GetDlgItem(const QWidget *dialog, int id);

template <typename T> T *GetDlgItemAs(const QWidget *dialog, int id)
{
    return qobject_cast<T *>(GetDlgItem(dialog, id));
}
