// CDlgSIPAdvanced: the modal "Advanced Settings" dialog: the enabled voice codecs in order of
// preference, the microphone and speaker, the STUN server, ICE and the local SIP port.
//
// The codec lists and device combos come from the process-wide engine when one exists (it is started
// if it has not started; none is created). "Apply" checks the SIP port first (1 to 65535, else
// "Enter a positive integer." and nothing is stored); then it applies the codec order and the devices
// to the engine at once, stores what changed and saves the settings file when anything did. The STUN
// server, ICE and the port take effect at the engine's next start or registration.
#pragma once

#include <QDialog>
#include <QString>

class AgentSettings;
class SipEngine;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

class CDlgSIPAdvanced : public QDialog {
    Q_OBJECT
public:
    explicit CDlgSIPAdvanced(QWidget *parent = nullptr);
    ~CDlgSIPAdvanced() override;

    // The lowest and highest SIP port "Apply" accepts.
    static constexpr unsigned kMinPort = 1;
    static constexpr unsigned kMaxPort = 65535;

    SipEngine *m_pEngine = nullptr;
    AgentSettings *m_pSettings = nullptr;
    bool m_bDevicesChanged = false;
    QString m_strStun;
    QString m_strStunOrig;
    bool m_bIceOrig = false;
    int m_bIce = 0;
    unsigned m_nPort = 0;
    unsigned m_nPortOrig = 0;

public slots:
    // A step of the arrow pair between the lists: negative moves the selected available codec to the
    // end of the enabled list, otherwise the selected enabled codec goes back to the available list.
    void OnDeltaposCodecMove(int delta);
    // A step of the arrow pair beside the enabled list: 0 or less moves the selected codec up, more
    // moves it down.
    void OnDeltaposCodecOrder(int delta);
    void OnCbnSelchangeMicrophone();
    void OnCbnSelchangeSpeaker();
    void OnBnClickedOk();
    void OnBnClickedCancel();

protected:
    bool OnInitDialog();
    void OnValueChanged();
    // Moves the members into the controls (save false) or the controls into the members (save true).
    // Reading takes the STUN server and ICE; an empty port, or one too large for a number, shows
    // "Enter a positive integer.", keeps m_nPort and gives false.
    bool UpdateData(bool save);

private:
    void FillCodecLists();
    void FillDevices();

    QListWidget *m_availableList = nullptr;
    QListWidget *m_enabledList = nullptr;
    QComboBox *m_micCombo = nullptr;
    QComboBox *m_speakerCombo = nullptr;
    QLineEdit *m_stunEdit = nullptr;
    QCheckBox *m_iceBox = nullptr;
    QLineEdit *m_portEdit = nullptr;
    bool m_bUpdating = false;
};
