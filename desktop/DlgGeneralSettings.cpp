// CDlgGeneralSettings: the "General" page of the Options dialog.
#include "desktop/DlgGeneralSettings.h"

#include <QCheckBox>

#include "core/AgentSettings.h"
#include "desktop/DialogUnits.h"
#include "desktop/SettingsPageLook.h"
#include "desktop/res/OptionsTemplate.h"
#include "platform/AutoStart.h"

CDlgGeneralSettings::CDlgGeneralSettings() = default;

// The controls must exist before OnInitDialog looks them up by id, and the page stays hidden until
// it is shown.
void CDlgGeneralSettings::Create(QWidget *parent)
{
    setParent(parent);
    hide();
    CreateDialogControls(this, kGeneralSettingsTemplate);
    ApplySettingsPageLook(this);
    OnInitDialog();
}

// Loads the stored flags into the member ints and then into the boxes. The handlers are connected
// afterwards, and clicked fires only on the user's clicks, not on setChecked.
bool CDlgGeneralSettings::OnInitDialog()
{
    m_autoStartBox = GetDlgItemAs<QCheckBox>(this, IDC_AUTOSTART);
    m_autoAnswerBox = GetDlgItemAs<QCheckBox>(this, IDC_AUTO_ANSWER);
    m_ringingBox = GetDlgItemAs<QCheckBox>(this, IDC_PLAY_RINGTONE);
    Q_ASSERT(m_autoStartBox && m_autoAnswerBox && m_ringingBox);

    m_pSettings = AgentSettings::Instance();
    const AgentSettingsValues values = m_pSettings->GetValues();
    m_bAutoStart = values.autostart ? 1 : 0;
    m_bAutoAnswer = values.autoanswer ? 1 : 0;
    m_bRinging = values.ringing ? 1 : 0;
    UpdateData(false);

    for (QCheckBox *box : {m_autoStartBox, m_autoAnswerBox, m_ringingBox})
        connect(box, &QCheckBox::clicked, this, &CDlgGeneralSettings::OnCheckBoxClicked);
    return true;
}

// With save true it copies the boxes into the flags, and with save false it copies the flags into
// the boxes.
void CDlgGeneralSettings::UpdateData(bool save)
{
    if (save) {
        m_bAutoStart = m_autoStartBox->isChecked() ? 1 : 0;
        m_bAutoAnswer = m_autoAnswerBox->isChecked() ? 1 : 0;
        m_bRinging = m_ringingBox->isChecked() ? 1 : 0;
        return;
    }
    m_autoStartBox->setChecked(m_bAutoStart != 0);
    m_autoAnswerBox->setChecked(m_bAutoAnswer != 0);
    m_ringingBox->setChecked(m_bRinging != 0);
}

// Any click copies all three boxes, so the flags that Apply reads match what the page shows.
void CDlgGeneralSettings::OnCheckBoxClicked() { UpdateData(true); }

// The autostart entry's result is not shown: the flags are stored and saved whatever it gave.
void CDlgGeneralSettings::Apply()
{
    // Before OnInitDialog has run there are no settings to write to, so nothing happens.
    if (!m_pSettings)
        return;
    if (m_bAutoStart)
        EnableAutoStart();
    else
        DisableAutoStart();
    // The flags are written into the settings in memory, and Save then stores them.
    m_pSettings->UpdateValues([this](AgentSettingsValues &v) {
        v.autostart = m_bAutoStart != 0;
        v.autoanswer = m_bAutoAnswer != 0;
        v.ringing = m_bRinging != 0;
    });
    m_pSettings->Save();
}
