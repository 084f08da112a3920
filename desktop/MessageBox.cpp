// The desktop's message boxes.
#include "desktop/MessageBox.h"

#include <atomic>
#include <utility>

#include "sipstack/StackLog.h"

namespace {
MessageBoxHook &Hook()
{
    // Constructed on first use; it stays empty, and so shows the real box, until a hook is set.
    static MessageBoxHook hook;
    return hook;
}

// Atomic, so the mark can be set and read from different threads without a data race.
std::atomic<bool> s_quitBegun{false};
}  // namespace

int TarvoMessageBox(QWidget *parent, const QString &text, const QString &caption, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons buttons)
{
    if (s_quitBegun) {
        sipstack::WriteProgramLogLine("Not shown, the program quits: " + text.toStdString());
        // Example: Yes|No gives No, OK|Cancel gives Cancel, and OK alone gives OK.
        return buttons & QMessageBox::No       ? QMessageBox::No
               : buttons & QMessageBox::Cancel ? QMessageBox::Cancel
                                               : QMessageBox::Ok;
    }
    // An empty std::function tests false, which leads to the real box.
    if (Hook())
        return Hook()(parent, text, caption, icon, buttons);
    QMessageBox box(icon, caption, text, buttons, parent);
    return box.exec();
}

// Swaps in the new hook and hands back the old one, so a test can restore it.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) { return std::exchange(Hook(), std::move(hook)); }

void SetQuitBegun(bool begun) { s_quitBegun = begun; }

bool IsQuitBegun() { return s_quitBegun; }
