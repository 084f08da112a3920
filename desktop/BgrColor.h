// Colours are held as QColor. The program's colour constants are stated as 0x00BBGGRR numbers (red in
// the low byte, then green, then blue); ColorFromBgr makes such a number a QColor where it is given.
// Never assign the number itself: QColor would read it as 0xAARRGGBB and swap red and blue.
#pragma once

#include <QColor>
#include <QtGlobal>

constexpr QColor ColorFromBgr(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
