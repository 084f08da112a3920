// Drives pop-up menus in tests: presses keys, one after another, in whichever pop-up menu is open at
// that moment (a submenu once it has opened), starting once a menu is up.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <functional>

// beforeLast, when given, runs just before the last key is pressed: the moment the choice is made.
inline void KeysToMenus(QList<Qt::Key> keys, std::function<void()> beforeLast = {})
{
    if (keys.isEmpty())
        return;
    QTimer::singleShot(60, [keys, beforeLast]() mutable {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            if (keys.size() == 1 && beforeLast)
                beforeLast();
            QTest::keyClick(popup, keys.takeFirst());
        }
        KeysToMenus(keys, beforeLast);
    });
}
