// Registers the desktop's compiled-in resources; the library is static, so they must be named once.
#include "desktop/Resources.h"

#include <QIcon>
#include <QtCore/qglobal.h>

#include <mutex>

static void InitDesktopResourcesOnce() { Q_INIT_RESOURCE(desktop); }

void InitDesktopResources()
{
    static std::once_flag once;
    std::call_once(once, InitDesktopResourcesOnce);
}

QIcon AppIcon()
{
    InitDesktopResources();
    return QIcon(QString::fromLatin1(kAppIconPath));
}
