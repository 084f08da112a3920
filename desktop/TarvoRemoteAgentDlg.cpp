// CTarvoRemoteAgentDlg: construction, the window's controls and the set-up when the window opens.
#include "desktop/TarvoRemoteAgentDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QMenuBar>
#include <QThread>

#include "core/AgentSettings.h"
#include "core/CallRecordQueue.h"
#include "core/CallTextMap.h"
#include "core/DialerMessageRouter.h"
#include "core/DispositionList.h"
#include "core/SettingsNotice.h"
#include "core/SipEngine.h"
#include "core/StringPairList.h"
#include "desktop/DialerLink.h"
#include "desktop/DialogUnits.h"
#include "desktop/MessageBox.h"
#include "desktop/Resources.h"
#include "desktop/ShellFunctions.h"
#include "desktop/res/MainDialogTemplate.h"
#include "desktop/res/Strings.h"

CTarvoRemoteAgentDlg *g_pMainDlg = nullptr;

namespace {
// Colour values of the labels.
const QColor kRed = ColorFromBgr(0xC0);

QRect ItemRect(const QWidget *dialog, int id)
{
    for (const DlgItemTemplate &item : kMainDialogItems)
        if (item.id == id)
            return DluToPixels(dialog, item.x, item.y, item.cx, item.cy);
    return {};
}
}  // namespace

CTarvoRemoteAgentDlg::CTarvoRemoteAgentDlg(QWidget *parent, CWaveOut::OutputFactory outputFactory)
    : QDialog(parent), m_waveOut(std::move(outputFactory)), m_statusLabel(this), m_callStateLabel(this),
      m_messageLabel(this)
{
    // A window with caption and close button, no minimise or maximise box, on the taskbar.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kMainDialogTemplate.caption));
    m_hIcon = AppIcon();
    m_talkTimer.setInterval(1000);
    m_availableTimer.setInterval(1000);
    connect(&m_talkTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_TALK); });
    connect(&m_availableTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_AVAILABLE); });
    m_letGoTimer.setSingleShot(true);
    m_letGoTimer.setInterval(1000);
    connect(&m_letGoTimer, &QTimer::timeout, this, [this] { AppearForCall(); });
}

CTarvoRemoteAgentDlg::~CTarvoRemoteAgentDlg()
{
    OnDestroy();
    SetQuitBegun(false);
    if (g_pMainDlg == this)
        g_pMainDlg = nullptr;
}

// The menu bar on top, then the client area of the template: the three labels (the call panel is
// placed over the message label when it is created).
void CTarvoRemoteAgentDlg::CreateControls()
{
    // Caption, font and client size from the template; the labels are made by the dialog itself.
    DlgTemplate frame = kMainDialogTemplate;
    frame.items = nullptr;
    frame.itemCount = 0;
    CreateDialogControls(this, frame);
    const QSize client = size();

    m_pMenuBar = new QMenuBar(this);
    for (const MainMenuItem &entry : kMainMenu) {
        QMenu *menu = m_pMenuBar->addMenu(QString::fromUtf8(entry.menu));
        QAction *action = menu->addAction(QString::fromUtf8(entry.item));
        action->setData(entry.command);
        connect(action, &QAction::triggered, this, [this, id = entry.command] { OnMenuCommand(id); });
    }
    const int top = m_pMenuBar->sizeHint().height();
    m_pMenuBar->setGeometry(0, 0, client.width(), top);

    m_statusLabel.setGeometry(ItemRect(this, IDC_STATUS_LABEL).translated(0, top));
    m_callStateLabel.setGeometry(ItemRect(this, IDC_CALL_STATE_LABEL).translated(0, top));
    m_messageLabel.setGeometry(ItemRect(this, IDC_MESSAGE_LABEL).translated(0, top));
    connect(&m_statusLabel, &CLabelEx::clicked, this, [this] { OnStnClickedStatusLabel(); });

    setFixedSize(client.width(), client.height() + top);
}

bool CTarvoRemoteAgentDlg::OnInitDialog()
{
    CreateControls();
    setWindowIcon(m_hIcon);
    AddTrayIcon();

    g_pMainDlg = this;
    m_bQuitting = false;
    SetQuitBegun(false);
    m_bReportSaved = false;
    m_nTalkSeconds = 0;

    // The data folder; a folder that cannot be made leaves a settings file that cannot be saved.
    const QString dataFolder = GetDataFolder();
    if (!dataFolder.isEmpty() && !IsFilePresent(dataFolder)) {
        if (!QDir().mkdir(dataFolder))
            CreateFolderTree(dataFolder);
    }

    // The process-wide objects, in this order; the lists that a settings load made already are kept.
    m_pSettings = AgentSettings::Instance();
    m_pEngine = SipEngine::Instance();
    m_pQueue = CallRecordQueue::Instance();
    m_pRouter = DialerMessageRouter::Instance();
    m_pTextMap = CallTextMap::Instance();
    m_pGreetings = StringPairList::GreetingList();
    m_pDispositions = DispositionList::Instance();
    m_pTransfers = StringPairList::TransferList();
    m_pRouter->SetWindow(this);
    UseSipEngineForDialer();
    // The engine names a process that holds the SIP port when it starts: on this thread (the set-up,
    // Tools > Options) or, re-registering, on the stack thread. The box is always shown on this one.
    SetPortOwnerNoticeHook([this](const QString &text, const QString &caption) {
        QMetaObject::invokeMethod(
            this, [this, text, caption] { TarvoMessageBox(this, text, caption, QMessageBox::Warning); },
            QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
    });
    // A "config.xml" that cannot be read (kept aside when the settings are opened below) is told at
    // once; one that cannot be written is told once for a run of failed saves. Both run on this thread
    // (the set-up, the settings dialogs' Apply); the box is shown on this one whatever thread it was.
    SetSettingsNoticeHook([this](const QString &text, const QString &caption) {
        QMetaObject::invokeMethod(
            this, [this, text, caption] { TarvoMessageBox(this, text, caption, QMessageBox::Warning); },
            QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
    });

    // "config.xml" in the data folder.
    m_pSettings->SetConfigPath(dataFolder + QStringLiteral("config.xml"));
    if (!m_pSettings->GetConfigPath().isEmpty())
        m_pSettings->OpenXmlFile();
    m_pSettings->Load();

    // The engine calls these on the stack thread.
    if (m_pEngine) {
        m_pEngine->m_pfnRegState = [this](bool active, const std::string &text, int code) {
            OnRegistrationState(active, text, code);
        };
        m_pEngine->m_pfnIncomingCall = [this](MyCall &call, const QString &caller) { OnIncomingCall(call, caller); };
        m_pEngine->m_pfnCallState = [this](MyCall &call, int state, int code) {
            OnCallStateChanged(call, state, code);
        };
    }

    m_statusLabel.m_crText = kRed;
    m_statusLabel.m_bColourOnHover = false;
    m_statusLabel.setText(Strings::Connecting());
    m_statusLabel.m_bHoverTracking = true;
    m_statusLabel.LoadStateIcons();
    m_statusLabel.m_nIconIndex = 0;

    m_callStateLabel.m_bCentred = true;
    m_callStateLabel.m_bColourOnHover = false;
    m_callStateLabel.m_bHoverTracking = false;
    m_callStateLabel.setText(Strings::NoCallAvailable());

    m_messageLabel.m_bColourOnHover = false;
    m_messageLabel.m_crText = kRed;
    m_messageLabel.m_bCentred = true;
    m_messageLabel.m_nFontHeight = 26;
    m_messageLabel.m_bFontBold = true;
    m_messageLabel.m_bHoverTracking = false;
    m_messageLabel.setText(Strings::NoCallAvailable());

    if (HasAccount()) {
        RegisterAccount();
    } else {
        m_messageLabel.setText(Strings::ConfigSipAccount());
        if (RunOptionsDialog())
            RegisterAccount();
    }

    CreateCallPanel();
    LoadRingTone();
    StartVersionCheck();
    return true;
}

// Registers the account (starting the stack first); the stack's refusal of the account leaves the
// agent offline with "Connecting ..." shown, as a registration that never answers does. The message
// line stops asking for an account, however the account was given (at the start or in Options). An
// account without its domain or user is not registered: see WithdrawAccount.
bool CTarvoRemoteAgentDlg::HasAccount() const
{
    return !m_pSettings->GetSipUser().isEmpty() && !m_pSettings->GetSipDomain().isEmpty();
}

void CTarvoRemoteAgentDlg::RegisterAccount()
{
    if (!HasAccount()) {
        WithdrawAccount();
        return;
    }
    m_messageLabel.setText(Strings::NoCallAvailable());
    if (!m_pEngine)
        return;
    try {
        m_pEngine->Register();
    } catch (const std::exception &) {
    }
}
