// Colour values as the desktop stores them: 0x00BBGGRR (red in the low byte, then green, then blue).
#pragma once

#include <QColor>
#include <QtGlobal>

using COLORREF = quint32;

constexpr COLORREF MakeColorRef(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}

inline QColor ColorFromRef(COLORREF cr)
{
    return QColor(int(cr & 0xFF), int((cr >> 8) & 0xFF), int((cr >> 16) & 0xFF));
}

inline COLORREF RefFromColor(const QColor &c) { return MakeColorRef(c.red(), c.green(), c.blue()); }
