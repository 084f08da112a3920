// Message boxes of the main-dialog tests: recorded instead of shown, answered with OK.
#include <QStringList>

#include "desktop/MessageBox.h"

void RecordMessageBoxes(QStringList *boxes)
{
    if (!boxes) {
        SetMessageBoxHook({});
        return;
    }
    SetMessageBoxHook(
        [boxes](QWidget *, const QString &text, const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) {
            *boxes << text;
            return int(QMessageBox::Ok);
        });
}
