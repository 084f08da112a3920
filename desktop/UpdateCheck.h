// The version check as the main dialog runs it: the check thread's work (wait, ask, hand a newer
// version to the user-interface thread) and the upgrade offer shown there.
#pragma once

#include <QString>

class CAutoUpdater;
class QWidget;

// The version-check thread's body: waits the updater's start delay, checks, and on a newer version
// queues OfferUpgrade for owner's thread. Returns the check's result, or 0 when aborted first. owner
// must outlive the call (the caller joins the thread before deleting it); an offer still queued when
// owner is deleted is dropped.
int RunUpdateCheck(CAutoUpdater &updater, QWidget *owner);

// On the user-interface thread: the OK/Cancel box; OK opens upgradeUrl in the desktop's browser.
void OfferUpgrade(QWidget *owner, const QString &upgradeUrl);
