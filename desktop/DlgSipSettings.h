// CDlgSipSettings: the "SIP Settings" page of the Options dialog: the account's domain, user id,
// password and outbound proxy, and the button "Advanced Settings" that runs CDlgSIPAdvanced. Apply
// stores the four texts as they stand (empty ones too) and saves the settings file.
#pragma once

#include <QString>
#include <QWidget>

class AgentSettings;
class QLineEdit;

class CDlgSipSettings : public QWidget {
    Q_OBJECT
public:
    CDlgSipSettings();

    // Builds the page's controls as a hidden child of parent and fills them from the settings.
    void Create(QWidget *parent);

    // Stores the account and saves the settings file; does nothing when the page was never created.
    void Apply();

    // The edits' texts, read at every change.
    QString m_strDomain;
    QString m_strUserId;
    QString m_strPassword;
    QString m_strProxy;
    AgentSettings *m_pSettings = nullptr;

public slots:
    void OnBnClickedAdvancedSettings();

protected:
    bool OnInitDialog();
    void OnEditChanged();
    void UpdateData(bool save);

private:
    QLineEdit *m_domainEdit = nullptr;
    QLineEdit *m_userEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QLineEdit *m_proxyEdit = nullptr;
    bool m_bUpdating = false;
};
