// CDlgSipSettings: the "SIP Settings" page of the Options dialog.
#include "desktop/DlgSipSettings.h"

#include <QLineEdit>
#include <QPushButton>

#include "core/AgentSettings.h"
#include "desktop/DialogUnits.h"
#include "desktop/DlgSIPAdvanced.h"
#include "desktop/SettingsPageLook.h"
#include "desktop/res/SipSettingsTemplate.h"

// Nothing is built here; the edits and the settings pointer stay null until Create runs.
CDlgSipSettings::CDlgSipSettings() = default;

void CDlgSipSettings::Create(QWidget *parent)
{
    // The page joins the tab's host before its controls are made, and it stays hidden until the
    // dialog shows it.
    setParent(parent);
    hide();
    CreateDialogControls(this, kSipSettingsTemplate);
    ApplySettingsPageLook(this);
    // OnInitDialog looks the edits up by template id, so it must follow CreateDialogControls.
    OnInitDialog();
}

bool CDlgSipSettings::OnInitDialog()
{
    m_domainEdit = GetDlgItemAs<QLineEdit>(this, IDC_SIP_DOMAIN);
    m_userEdit = GetDlgItemAs<QLineEdit>(this, IDC_SIP_USER_ID);
    m_passwordEdit = GetDlgItemAs<QLineEdit>(this, IDC_SIP_PASSWORD);
    m_proxyEdit = GetDlgItemAs<QLineEdit>(this, IDC_SIP_PROXY);
    Q_ASSERT(m_domainEdit && m_userEdit && m_passwordEdit && m_proxyEdit);

    // Setting the pointer here is what lets Apply proceed.
    m_pSettings = AgentSettings::Instance();
    m_strDomain = m_pSettings->GetSipDomain();
    m_strUserId = m_pSettings->GetSipUser();
    m_strPassword = m_pSettings->GetSipPassword();
    m_strProxy = m_pSettings->GetSipProxy();
    // The edits are filled before their change signals are connected, so this first fill cannot
    // call back into OnEditChanged.
    UpdateData(false);

    for (QLineEdit *edit : {m_domainEdit, m_userEdit, m_passwordEdit, m_proxyEdit})
        connect(edit, &QLineEdit::textChanged, this, &CDlgSipSettings::OnEditChanged);
    if (auto *advanced = GetDlgItemAs<QPushButton>(this, IDC_ADVANCED_SETTINGS))
        connect(advanced, &QPushButton::clicked, this, &CDlgSipSettings::OnBnClickedAdvancedSettings);
    return true;
}

void CDlgSipSettings::UpdateData(bool save)
{
    if (save) {
        m_strDomain = m_domainEdit->text();
        m_strUserId = m_userEdit->text();
        m_strPassword = m_passwordEdit->text();
        m_strProxy = m_proxyEdit->text();
        return;
    }
    // Later fills are guarded the same way: each setText fires textChanged, which would copy edits
    // that are not yet filled back over the members.
    m_bUpdating = true;
    m_domainEdit->setText(m_strDomain);
    m_userEdit->setText(m_strUserId);
    m_passwordEdit->setText(m_strPassword);
    m_proxyEdit->setText(m_strProxy);
    m_bUpdating = false;
}

void CDlgSipSettings::OnEditChanged()
{
    if (!m_bUpdating)
        UpdateData(true);
}

// The advanced dialog stores and saves its own values; its result changes nothing here.
void CDlgSipSettings::OnBnClickedAdvancedSettings()
{
    // The dialog lives on the stack, parented to this page, and exec blocks until it closes.
    CDlgSIPAdvanced advanced(this);
    advanced.exec();
}

void CDlgSipSettings::Apply()
{
    if (!m_pSettings)
        return;
    // The user id is stored as sipauthoruser and the password as sippsd.
    m_pSettings->UpdateValues([this](AgentSettingsValues &v) {
        v.sipdomain = m_strDomain;
        v.sipauthoruser = m_strUserId;
        v.sipproxy = m_strProxy;
        v.sippsd = m_strPassword;
    });
    // The file is saved on every Apply, whether or not anything changed.
    m_pSettings->Save();
}
