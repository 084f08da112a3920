// CTarvoRemoteAgentDlg: the version check's thread. It is started at the end of the set-up when a
// site is configured, and stopped and joined by the teardown, so it never outlives the dialog.
#include "desktop/TarvoRemoteAgentDlg.h"

#include "desktop/UpdateCheck.h"

void CTarvoRemoteAgentDlg::StartVersionCheck()
{
    // Without a site there is nothing to ask: no thread.
    if (m_updateThread.joinable() || !m_updater.m_hInternet)
        return;
    m_updateThread = std::thread([this] { UpdateThreadProc(this); });
}

int CTarvoRemoteAgentDlg::UpdateThreadProc(CTarvoRemoteAgentDlg *dlg)
{
    RunUpdateCheck(dlg->m_updater, dlg);
    return 0;
}

void CTarvoRemoteAgentDlg::StopVersionCheck()
{
    m_updater.Abort();
    if (m_updateThread.joinable())
        m_updateThread.join();
}
