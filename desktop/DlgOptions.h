// CDlgOptions: the modal "Options" dialog with the pages "General" (CDlgGeneralSettings) and
// "SIP Settings" (CDlgSipSettings). It changes nothing until "Apply", which stores both pages (each
// saves the settings file) and ends the dialog with Accepted; "Cancel", Esc and the close box store
// nothing.
//
// Opening it (from Tools > Options, the tray menu, or at start when the SIP domain or user is empty):
//     CDlgOptions options(this);
//     if (options.exec() == QDialog::Accepted)
//         ...register the account again (SipEngine::Register)...
// The "Advanced Settings" dialog that the SIP page opens stores and saves its own values at its own
// "Apply", whatever the Options dialog ends with.
#pragma once

#include <QDialog>

#include "desktop/DlgGeneralSettings.h"
#include "desktop/DlgSipSettings.h"

class QTabWidget;

class CDlgOptions : public QDialog {
    Q_OBJECT
public:
    explicit CDlgOptions(QWidget *parent = nullptr);
    ~CDlgOptions() override = default;

    QTabWidget *m_tabCtrl = nullptr;
    CDlgGeneralSettings m_generalPage;
    CDlgSipSettings m_sipPage;

public slots:
    void OnBnClickedOk();

protected:
    bool OnInitDialog();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PlacePage(QWidget *host, QWidget *page);
};
