// Drives pop-up menus in tests: presses keys, one after another, in whichever pop-up menu is open at
// that moment (a submenu once it has opened), starting once a menu is up.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QtTest>

inline void KeysToMenus(QList<Qt::Key> keys)
{
    if (keys.isEmpty())
        return;
    QTimer::singleShot(60, [keys]() mutable {
        if (QWidget *popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, keys.takeFirst());
        KeysToMenus(keys);
    });
}
