// CTarvoRemoteAgentDlg: menus, closing, quitting and the teardown when the window goes.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>

#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "core/CallTextMap.h"
#include "core/DialerMessageRouter.h"
#include "core/DispositionList.h"
#include "core/SipEngine.h"
#include "core/StringPairList.h"
#include "desktop/DlgDialingControl.h"
#include "desktop/DlgOptions.h"
#include "desktop/ShellFunctions.h"
#include "desktop/TarvoRemoteAgentDlg.h"
#include "desktop/res/resource.h"

void CTarvoRemoteAgentDlg::AddTrayIcon() {}

void CTarvoRemoteAgentDlg::StartVersionCheck() {}

bool CTarvoRemoteAgentDlg::RunOptionsDialog()
{
    CDlgOptions options(this);
    return options.exec() == QDialog::Accepted;
}

void CTarvoRemoteAgentDlg::OnMenuCommand(int commandId)
{
    switch (commandId) {
    case ID_FILE_QUIT:
        OnFileQuit();
        break;
    case ID_TOOLS_OPTIONS:
        OnToolsOptions();
        break;
    case ID_HELP_ABOUT:
        OnHelpAbout();
        break;
    default:
        break;
    }
}

// The dialer learns that the agent is offline before the stack goes.
void CTarvoRemoteAgentDlg::OnFileQuit()
{
    SetAgentStatus(AgentSettings::StatusOffline);
    PumpMessages();
    m_bQuitting = true;
    QCoreApplication::quit();
}

void CTarvoRemoteAgentDlg::OnToolsOptions()
{
    if (RunOptionsDialog())
        RegisterAccount();
}

void CTarvoRemoteAgentDlg::OnHelpAbout() {}

void CTarvoRemoteAgentDlg::OnStnClickedStatusLabel() {}

// Closing only hides the window.
void CTarvoRemoteAgentDlg::closeEvent(QCloseEvent *e)
{
    e->ignore();
    hide();
}

// Enter and Esc never end the dialog.
void CTarvoRemoteAgentDlg::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CTarvoRemoteAgentDlg::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    m_bQuitting = true;
    m_talkTimer.stop();
    m_availableTimer.stop();
    // The engine first: its stack thread, which calls this dialog back, ends with it.
    SipEngine::DeleteInstance();
    m_pEngine = nullptr;
    SetPortOwnerNoticeHook({});
    CallRecordQueue::DeleteInstance();
    m_pQueue = nullptr;
    DialerMessageRouter::DeleteInstance();
    m_pRouter = nullptr;
    AgentSettings::DeleteInstance();
    m_pSettings = nullptr;
    CallTextMap::DeleteInstance();
    m_pTextMap = nullptr;
    StringPairList::DeleteGreetingList();
    m_pGreetings = nullptr;
    DispositionList::DeleteInstance();
    m_pDispositions = nullptr;
    StringPairList::DeleteTransferList();
    m_pTransfers = nullptr;
    delete m_callPanel;
    m_callPanel = nullptr;
}
