// Small helpers for pixel checks on grabbed widgets.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// The bounding box of the pixels in area whose colour is exactly colour (empty when none).
inline QRect BoxOfColour(const QImage &image, const QColor &colour, QRect area = QRect())
{
    if (area.isNull())
        area = image.rect();
    const QRgb want = colour.rgb() & 0xFFFFFF;
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == want)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The bounding box of the pixels in area that differ from background.
inline QRect BoxNotColour(const QImage &image, const QColor &background, QRect area = QRect())
{
    if (area.isNull())
        area = image.rect();
    const QRgb bg = background.rgb() & 0xFFFFFF;
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != bg)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Every distinct colour in area.
inline QList<QRgb> ColoursIn(const QImage &image, QRect area = QRect())
{
    if (area.isNull())
        area = image.rect();
    QList<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y) & 0xFFFFFF;
            if (!colours.contains(c))
                colours.append(c);
        }
    return colours;
}
