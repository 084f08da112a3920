// The desktop's message boxes, through one function that tests can replace with a hook.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

using MessageBoxHook = std::function<int(QWidget *parent, const QString &text, const QString &caption,
                                         QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)>;

// Shows a modal message box (or calls the hook) and returns the button pressed.
int TarvoMessageBox(QWidget *parent, const QString &text, const QString &caption, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Replaces the message box; an empty hook restores it. Returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
