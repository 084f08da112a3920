// CTarvoRemoteAgentDlg: the ring tone, loaded from the program's folder, played at each ring.
#include <QDir>

#include "core/AgentSettings.h"
#include "desktop/MessageBox.h"
#include "desktop/ShellFunctions.h"
#include "desktop/TarvoRemoteAgentDlg.h"
#include "desktop/res/Strings.h"

// "ringtone.wav" from the program's folder into the ring tone and the player's copy of it.
void CTarvoRemoteAgentDlg::LoadRingTone()
{
    QString folder;
    if (!GetAppFolder(&folder))
        return;
    const QString path = folder + QStringLiteral("ringtone.wav");
    if (!IsFilePresent(path)) {
        TarvoMessageBox(this, Strings::FileMissing().arg(QDir::toNativeSeparators(path)), Strings::AppCaption(),
                        QMessageBox::Critical);
        return;
    }
    QString error;
    if (!m_ringTone.Load(path, &error)) {
        TarvoMessageBox(this, error, Strings::AppCaption(), QMessageBox::Critical);
        return;
    }
    m_waveOut.SetWave(m_ringTone);
}

// The tone rings while the call rings: it is stopped when the call is confirmed or ends, and a call
// confirmed (automatic answering) or ended before its ring was handled does not ring at all.
void CTarvoRemoteAgentDlg::OnRing()
{
    if (!m_pSettings || !m_pSettings->GetRinging() || !m_bCallInProgress || m_bCallConfirmed)
        return;
    if (m_waveOut.Open())
        m_waveOut.Play();
    else
        TarvoMessageBox(this, m_waveOut.GetErrorText(), Strings::AppCaption(), QMessageBox::NoIcon);
}

void CTarvoRemoteAgentDlg::StopRingTone()
{
    if (m_pSettings && m_pSettings->GetRinging())
        m_waveOut.Stop();
}
