// CDlgGeneralSettings: the "General" page of the Options dialog: start at login, answer calls
// automatically, play the ring tone. The check boxes start from the settings; Apply stores them,
// writes or removes the autostart entry and saves the settings file.
#pragma once

#include <QWidget>

class AgentSettings;
class QCheckBox;

class CDlgGeneralSettings : public QWidget {
    Q_OBJECT
public:
    CDlgGeneralSettings();

    // Builds the page's controls as a hidden child of parent and fills them from the settings.
    void Create(QWidget *parent);

    // Stores the three flags and saves the settings file; the autostart entry is written when
    // "Start when I log in" is ticked and removed when it is clear. Does nothing when the
    // page was never created.
    void Apply();

    // The check boxes' states (0 or 1), read at every click.
    int m_bAutoStart = 0;
    int m_bAutoAnswer = 0;
    int m_bRinging = 0;
    AgentSettings *m_pSettings = nullptr;

protected:
    bool OnInitDialog();
    void OnCheckBoxClicked();
    void UpdateData(bool save);

private:
    QCheckBox *m_autoStartBox = nullptr;
    QCheckBox *m_autoAnswerBox = nullptr;
    QCheckBox *m_ringingBox = nullptr;
};
