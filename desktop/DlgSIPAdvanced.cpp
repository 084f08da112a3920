// CDlgSIPAdvanced: the "Advanced Settings" dialog.
#include "desktop/DlgSIPAdvanced.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

#include "core/AgentSettings.h"
#include "core/SipEngine.h"
#include "desktop/ArrowPair.h"
#include "desktop/DialogUnits.h"
#include "desktop/Resources.h"
#include "desktop/MessageBox.h"
#include "desktop/res/SipSettingsTemplate.h"
#include "desktop/res/Strings.h"
#include "sipstack/StackError.h"

namespace {

QStringList SplitList(const QString &text) { return text.split(QLatin1Char(';'), Qt::SkipEmptyParts); }

// The selected item of a single-selection list, or -1.
int SelectedRow(const QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

// Moves the selected item to the end of the other list; neither list has a selection afterwards.
void MoveSelected(QListWidget *from, QListWidget *to)
{
    const int row = SelectedRow(from);
    if (row < 0)
        return;
    QListWidgetItem *item = from->takeItem(row);
    item->setSelected(false);
    to->addItem(item);
    from->clearSelection();
    from->setCurrentItem(nullptr);
}

}  // namespace

CDlgSIPAdvanced::CDlgSIPAdvanced(QWidget *parent) : QDialog(parent)
{
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    CreateDialogControls(this, kSipAdvancedTemplate);
    setWindowIcon(AppIcon());
    OnInitDialog();
}

CDlgSIPAdvanced::~CDlgSIPAdvanced() = default;

bool CDlgSIPAdvanced::OnInitDialog()
{
    m_availableList = GetDlgItemAs<QListWidget>(this, IDC_AVAILABLE_CODECS);
    m_enabledList = GetDlgItemAs<QListWidget>(this, IDC_ENABLED_CODECS);
    m_micCombo = GetDlgItemAs<QComboBox>(this, IDC_MICROPHONE);
    m_speakerCombo = GetDlgItemAs<QComboBox>(this, IDC_SPEAKER);
    m_stunEdit = GetDlgItemAs<QLineEdit>(this, IDC_STUN_SERVER);
    m_iceBox = GetDlgItemAs<QCheckBox>(this, IDC_ENABLE_ICE);
    m_portEdit = GetDlgItemAs<QLineEdit>(this, IDC_SIP_PORT);
    auto *move = GetDlgItemAs<CArrowPair>(this, IDC_CODEC_MOVE);
    auto *order = GetDlgItemAs<CArrowPair>(this, IDC_CODEC_ORDER);
    Q_ASSERT(m_availableList && m_enabledList && m_micCombo && m_speakerCombo && m_stunEdit && m_iceBox && m_portEdit &&
             move && order);

    m_pSettings = AgentSettings::Instance();
    m_pEngine = SipEngine::Existing();
    if (m_pEngine) {
        if (!m_pEngine->m_bStarted) {
            try {
                m_pEngine->Start();
            } catch (const sipstack::StackError &) {
                // A stack that cannot start lists nothing; the dialog still edits STUN, ICE and port.
            }
        }
        FillCodecLists();
        FillDevices();
    }

    const AgentSettingsValues values = m_pSettings->GetValues();
    m_strStun = m_strStunOrig = values.stunserver;
    m_nPort = m_nPortOrig = static_cast<unsigned>(values.sipport);
    m_bIceOrig = values.ice;
    m_bIce = values.ice ? 1 : 0;
    UpdateData(false);

    connect(move, &CArrowPair::deltaPos, this, &CDlgSIPAdvanced::OnDeltaposCodecMove);
    connect(order, &CArrowPair::deltaPos, this, &CDlgSIPAdvanced::OnDeltaposCodecOrder);
    connect(m_micCombo, &QComboBox::activated, this, &CDlgSIPAdvanced::OnCbnSelchangeMicrophone);
    connect(m_speakerCombo, &QComboBox::activated, this, &CDlgSIPAdvanced::OnCbnSelchangeSpeaker);
    connect(m_stunEdit, &QLineEdit::textChanged, this, &CDlgSIPAdvanced::OnValueChanged);
    connect(m_portEdit, &QLineEdit::textChanged, this, &CDlgSIPAdvanced::OnValueChanged);
    connect(m_iceBox, &QCheckBox::clicked, this, &CDlgSIPAdvanced::OnValueChanged);
    if (auto *ok = GetDlgItemAs<QPushButton>(this, kAcceptButtonId))
        connect(ok, &QPushButton::clicked, this, &CDlgSIPAdvanced::OnBnClickedOk);
    if (auto *cancel = GetDlgItemAs<QPushButton>(this, kRejectButtonId))
        connect(cancel, &QPushButton::clicked, this, &CDlgSIPAdvanced::OnBnClickedCancel);
    return true;
}

// Enabled: the "acodecs" names in order, also those the engine does not offer. Available: every
// engine codec whose name is not one of them (whole names: a codec whose name lies inside another's
// stays available).
void CDlgSIPAdvanced::FillCodecLists()
{
    QString engineCodecs;
    try {
        m_pEngine->GetCodecList(engineCodecs);
    } catch (const sipstack::StackError &) {
        engineCodecs.clear();
    }
    const QStringList enabled = SplitList(m_pSettings->GetAudioCodecs());
    m_enabledList->addItems(enabled);
    for (const QString &codec : SplitList(engineCodecs))
        if (!enabled.contains(codec))
            m_availableList->addItem(codec);
}

// Each combo selects the last device whose name equals the setting ignoring case, else the first.
void CDlgSIPAdvanced::FillDevices()
{
    QString microphones;
    QString speakers;
    try {
        m_pEngine->GetSoundDevices(microphones, speakers);
    } catch (const sipstack::StackError &) {
        microphones.clear();
        speakers.clear();
    }
    const auto fill = [](QComboBox *combo, const QString &devices, const QString &setting) {
        const QStringList names = SplitList(devices);
        combo->addItems(names);
        int selected = names.isEmpty() ? -1 : 0;
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(setting, Qt::CaseInsensitive) == 0)
                selected = i;
        combo->setCurrentIndex(selected);
    };
    fill(m_micCombo, microphones, m_pSettings->GetSipMic());
    fill(m_speakerCombo, speakers, m_pSettings->GetSipSpeaker());
}

bool CDlgSIPAdvanced::UpdateData(bool save)
{
    if (!save) {
        m_bUpdating = true;
        m_stunEdit->setText(m_strStun);
        m_iceBox->setChecked(m_bIce != 0);
        m_portEdit->setText(QString::number(m_nPort));
        m_bUpdating = false;
        return true;
    }
    m_strStun = m_stunEdit->text();
    m_bIce = m_iceBox->isChecked() ? 1 : 0;
    // The edit takes digits only: it is empty, or holds a number (too large for one, maybe).
    bool ok = false;
    const unsigned port = m_portEdit->text().toUInt(&ok);
    if (!ok) {
        const QString text = m_portEdit->text().isEmpty() ? Strings::EnterPositiveInteger()
                                                          : Strings::EnterPortInRange(kMinPort, kMaxPort);
        TarvoMessageBox(this, text, Strings::AppCaption(), QMessageBox::Warning);
        m_portEdit->setFocus();
        return false;
    }
    m_nPort = port;
    return true;
}

void CDlgSIPAdvanced::OnValueChanged()
{
    if (!m_bUpdating)
        UpdateData(true);
}

void CDlgSIPAdvanced::OnDeltaposCodecMove(int delta)
{
    if (delta < 0)
        MoveSelected(m_availableList, m_enabledList);
    else
        MoveSelected(m_enabledList, m_availableList);
}

void CDlgSIPAdvanced::OnDeltaposCodecOrder(int delta)
{
    const int row = SelectedRow(m_enabledList);
    if (row < 0)
        return;
    const int target = delta <= 0 ? row - 1 : row + 1;
    if (target < 0 || target >= m_enabledList->count())
        return;
    QListWidgetItem *a = m_enabledList->item(row);
    QListWidgetItem *b = m_enabledList->item(target);
    const QString text = a->text();
    a->setText(b->text());
    b->setText(text);
    m_enabledList->setCurrentRow(target);
}

void CDlgSIPAdvanced::OnCbnSelchangeMicrophone() { m_bDevicesChanged = true; }

void CDlgSIPAdvanced::OnCbnSelchangeSpeaker() { m_bDevicesChanged = true; }

void CDlgSIPAdvanced::OnBnClickedOk()
{
    // The port is checked before anything is stored: a refused port leaves the settings, the file
    // and the engine as they were, and the dialog open.
    if (!UpdateData(true))
        return;
    if (m_nPort < kMinPort || m_nPort > kMaxPort) {
        TarvoMessageBox(this, Strings::EnterPortInRange(kMinPort, kMaxPort), Strings::AppCaption(),
                        QMessageBox::Warning);
        m_portEdit->setFocus();
        m_portEdit->selectAll();
        return;
    }

    bool changed = false;
    QStringList enabled;
    for (int i = 0; i < m_enabledList->count(); ++i)
        enabled << m_enabledList->item(i)->text();
    const QString codecs = enabled.join(QLatin1Char(';'));
    // An empty enabled list keeps the stored order: a call needs at least one codec.
    if (!codecs.isEmpty()) {
        if (m_pEngine) {
            try {
                m_pEngine->SetCodecPriorities(codecs);
            } catch (const sipstack::StackError &) {
                // The stack is gone; the order is stored and applied at the next registration.
            }
        }
        m_pSettings->SetAudioCodecs(codecs);
        changed = true;
    }

    if (m_bDevicesChanged) {
        const QString mic = m_micCombo->currentText();
        const QString speaker = m_speakerCombo->currentText();
        if (!mic.isEmpty() && !speaker.isEmpty()) {
            if (m_pEngine) {
                try {
                    m_pEngine->SetSoundDevices(mic, speaker);
                } catch (const sipstack::StackError &) {
                }
            }
            m_pSettings->UpdateValues([&](AgentSettingsValues &v) {
                v.sipmic = mic;
                v.sipspk = speaker;
            });
            changed = true;
        }
    }

    // A change of letter case only is not stored.
    if (m_strStun.compare(m_strStunOrig, Qt::CaseInsensitive) != 0) {
        m_pSettings->SetStunServer(m_strStun);
        changed = true;
    }
    if ((m_bIce != 0) != m_bIceOrig) {
        m_pSettings->SetIce(m_bIce != 0);
        changed = true;
    }
    const bool portChanged = m_nPort != m_nPortOrig;
    if (portChanged) {
        m_pSettings->SetSipPort(static_cast<int>(m_nPort));
        changed = true;
    }
    if (changed)
        m_pSettings->Save();
    // A running stack keeps listening on the port it was started on: the agent is told when the new
    // one takes effect.
    if (portChanged && m_pEngine && m_pEngine->m_bStarted)
        TarvoMessageBox(this, Strings::SipPortAtNextStart(m_nPort), Strings::AppCaption(), QMessageBox::Information);
    accept();
}

void CDlgSIPAdvanced::OnBnClickedCancel() { reject(); }
