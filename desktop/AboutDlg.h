// CAboutDlg: the modal About box: the application icon (its owner window's icon), the text
// "TarvoRemoteAgent, Version 1.0.0.2" and OK.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);
    ~CAboutDlg() override;

    // "TarvoRemoteAgent, Version <the program's version>".
    static QString VersionText();
    // The program's version, four numbers ("1.0.0.2").
    static QString ProgramVersion();
};
