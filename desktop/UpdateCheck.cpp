// The version check's thread body and the upgrade offer.
#include "desktop/UpdateCheck.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>
#include <QWidget>

#include "desktop/AutoUpdater.h"
#include "desktop/MessageBox.h"
#include "desktop/res/Strings.h"

// The check thread runs this body; the UI part is only queued to owner, never run here.
int RunUpdateCheck(CAutoUpdater &updater, QWidget *owner)
{
    // A false wait ends the check before any request is made, so 0 comes back.
    if (!updater.WaitBeforeCheck())
        return 0;
    const int result = updater.CheckForUpdate();
    // The abort is tested again after the request, so a teardown that began during CheckForUpdate
    // queues no offer.
    if (result == CAutoUpdater::kNewVersion && owner && !updater.IsAborted()) {
        const QString url = updater.UpgradePageUrl();
        // The URL is captured by value and, with owner as context, the call runs later on owner's
        // thread.
        QMetaObject::invokeMethod(
            owner, [owner, url] { OfferUpgrade(owner, url); }, Qt::QueuedConnection);
    }
    return result;
}

void OfferUpgrade(QWidget *owner, const QString &upgradeUrl)
{
    const int button = TarvoMessageBox(owner, Strings::NewVersionAvailable(), Strings::AppCaption(),
                                       QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel);
    // An empty URL still shows the box, but OK then opens nothing.
    if (button == QMessageBox::Ok && !upgradeUrl.isEmpty())
        QDesktopServices::openUrl(QUrl(upgradeUrl));
}
