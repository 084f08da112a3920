// The white look of the settings pages.
#include "desktop/SettingsPageLook.h"

#include <QPalette>
#include <QWidget>

void ApplySettingsPageLook(QWidget *page)
{
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::white);
    page->setPalette(palette);
    page->setAutoFillBackground(true);
}
