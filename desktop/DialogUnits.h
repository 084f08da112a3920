// Dialog units and templates: the desktop's dialogs are laid out from their templates' rectangles in
// dialog units of the dialog's font, measured as the dialog system measures them: a horizontal unit
// is a quarter of the font's average character width, a vertical unit an eighth of its height. A
// larger font (or a higher font resolution) makes the whole dialog larger, so its texts still fit.
#pragma once

#include <QRect>
#include <QSize>

#include "desktop/res/DialogTemplate.h"

class QFont;
class QWidget;

// The base units of a font on widget's screen: width = the average advance of the 52 letters
// "A".."Z", "a".."z", rounded to the nearest pixel; height = the font's height (ascent + descent).
QSize DialogBaseUnits(const QFont &font, const QWidget *widget = nullptr);

// Maps a rectangle in dialog units to pixels with base units: each edge is scaled on its own
// (x × width / 4, y × height / 8, rounded half away from zero), so that controls which touch in
// dialog units touch in pixels too.
QRect MapDialogRect(const QSize &baseUnits, const QRect &dlu);

// The same, with the base units of the dialog's current font.
QRect DluToPixels(const QWidget *dialog, int x, int y, int cx, int cy);

// Creates the template's controls as children of dialog, sets the dialog's caption, font and fixed
// client size. Each control with an id can be found again with GetDlgItem.
void CreateDialogControls(QWidget *dialog, const DlgTemplate &tmpl);

// The control with this id among dialog's children, or nullptr.
QWidget *GetDlgItem(const QWidget *dialog, int id);

template <typename T> T *GetDlgItemAs(const QWidget *dialog, int id)
{
    return qobject_cast<T *>(GetDlgItem(dialog, id));
}
