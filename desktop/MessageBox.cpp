// The desktop's message boxes.
#include "desktop/MessageBox.h"

#include <utility>

namespace {
MessageBoxHook &Hook()
{
    static MessageBoxHook hook;
    return hook;
}
}  // namespace

int TarvoMessageBox(QWidget *parent, const QString &text, const QString &caption, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons buttons)
{
    if (Hook())
        return Hook()(parent, text, caption, icon, buttons);
    QMessageBox box(icon, caption, text, buttons, parent);
    return box.exec();
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) { return std::exchange(Hook(), std::move(hook)); }
