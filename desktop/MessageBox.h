// The desktop's message boxes, through one function that tests can replace with a hook.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

using MessageBoxHook = std::function<int(QWidget *parent, const QString &text, const QString &caption,
                                         QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)>;

// Shows a modal message box (or calls the hook) and returns the button pressed. Once a quit has
// begun, no box opens and the hook is not called: the text goes to the program's log, and the answer
// is the one that changes nothing (No where offered, else Cancel, else OK).
int TarvoMessageBox(QWidget *parent, const QString &text, const QString &caption, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Replaces the message box; an empty hook restores it. Returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// The main dialog marks the start of a quit (File > Quit, the tray's Quit, a signal, the teardown)
// and clears the mark when it opens and when it goes. From the mark on, a box would wait for a click
// that nobody may give (the agent has logged out), and the quit would never end.
void SetQuitBegun(bool begun);
bool IsQuitBegun();
