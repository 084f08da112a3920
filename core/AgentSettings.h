// The process-wide settings object: every setting of the agent (options, preset notes, SIP
// account, media and network settings, and four values the file carries for others), plus the
// agent's current status, which is never saved. Loaded from and saved to "config.xml".
//
// Thread safety: the settings are read on the user-interface thread and on the SIP stack's
// thread. Every getter returns a copy taken under a short internal lock, every setter assigns
// under it, and GetValues/UpdateValues read or change several settings at once consistently.
// m_lock (recursive) is held by Load and Save for their whole length. The agent status is atomic.
#pragma once

#include "core/ConfigXmlFile.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <atomic>
#include <functional>

// One copy of every setting, named by its key in "config.xml"; defaults are the constructor's.
struct AgentSettingsValues {
    bool autostart = false;
    bool autoanswer = false;
    bool ringing = true;
    bool msgpercent = true;
    QString notes;  // preset notes, separated by ";"
    QString pos;
    QString sipdomain;
    QString sipauthoruser;  // SIP user id, also the digest user name
    QString sippsd;  // SIP password
    QString sipproxy;  // outbound proxy host
    int sippxtype = 0;  // 1 registers through the outbound proxy
    int sipport = 5062;
    QString acodecs = QStringLiteral("G711 uLaw/8000/1;G711 aLaw/8000/1;");
    QString sipmic;  // capture device name
    QString sipspk;  // playback device name
    QString stunserver;
    bool ice = false;
    bool enscript = false;
    QString callscript;

    bool operator==(const AgentSettingsValues &) const = default;
};

class AgentSettings {
public:
    enum AgentStatus { StatusOffline = 0, StatusAvailable = 1, StatusBusy = 2 };

    AgentSettings() = default;
    AgentSettings(const AgentSettings &) = delete;
    AgentSettings &operator=(const AgentSettings &) = delete;

    // The process-wide object, created with the defaults by the first call.
    static AgentSettings *Instance();
    // The process-wide object or nullptr; creates nothing.
    static AgentSettings *Existing();
    // Deletes the process-wide object (the settings are not saved) and clears the reference.
    static void DeleteInstance();

    // Path of "config.xml": the data folder followed by "config.xml".
    void SetConfigPath(const QString &path);
    QString GetConfigPath() const;
    // Opens the XML document at the config path; false when the path is empty or the existing
    // file could not be parsed (it is then moved aside and the load runs on defaults).
    bool OpenXmlFile();
    // Where an unreadable file was moved by OpenXmlFile; empty when nothing was moved.
    QString GetSetAsidePath() const;

    // Fills the settings and the three process-wide lists from the document; false when the load
    // ended early (no document). Never throws.
    bool Load();
    // Writes the settings and the non-empty lists into the document and the document to the
    // config path; false when the file could not be written (the old file is then unchanged). A
    // file that cannot be written is reported to the user once, through the hook of
    // core/SettingsNotice.h, after the lock is released.
    bool Save();

    // Every setting at once.
    AgentSettingsValues GetValues() const;
    void SetValues(const AgentSettingsValues &values);
    // Changes several settings under one lock, e.g. the four fields of the SIP account page.
    // The change must not call back into this object (the lock is not recursive).
    void UpdateValues(const std::function<void(AgentSettingsValues &)> &change);

    // "autostart", "autoanswer", "ringing", "msgpercent"
    bool GetAutoStart() const;
    void SetAutoStart(bool on);
    bool GetAutoAnswer() const;
    void SetAutoAnswer(bool on);
    bool GetRinging() const;
    void SetRinging(bool on);
    bool GetMsgPercent() const;
    void SetMsgPercent(bool on);
    // "notes", "pos"
    QString GetNotes() const;
    void SetNotes(const QString &text);
    QString GetPos() const;
    void SetPos(const QString &text);
    // "sipdomain", "sipauthoruser", "sippsd", "sipproxy", "sippxtype", "sipport"
    QString GetSipDomain() const;
    void SetSipDomain(const QString &text);
    QString GetSipUser() const;
    void SetSipUser(const QString &text);
    QString GetSipPassword() const;
    void SetSipPassword(const QString &text);
    QString GetSipProxy() const;
    void SetSipProxy(const QString &text);
    int GetSipProxyType() const;
    void SetSipProxyType(int type);
    int GetSipPort() const;
    void SetSipPort(int port);
    // "acodecs", "sipmic", "sipspk", "stunserver", "ice"
    QString GetAudioCodecs() const;
    void SetAudioCodecs(const QString &text);
    QString GetSipMic() const;
    void SetSipMic(const QString &text);
    QString GetSipSpeaker() const;
    void SetSipSpeaker(const QString &text);
    QString GetStunServer() const;
    void SetStunServer(const QString &text);
    bool GetIce() const;
    void SetIce(bool on);
    // "enscript", "callscript"
    bool GetEnScript() const;
    void SetEnScript(bool on);
    QString GetCallScript() const;
    void SetCallScript(const QString &text);

    // 0 offline, 1 available, 2 busy; not a setting, never saved.
    int GetAgentStatus() const { return m_agentStatus.load(); }
    void SetAgentStatus(int status) { m_agentStatus.store(status); }

private:
    bool SaveLocked(QString &failedPath, QString &reason);  // Save under m_lock; the failed write's path and reason
    // One field copied in or out under the value lock. Defined here, not in a source file: the
    // settings file's loader instantiates them too, and an optimised build emits no out-of-line copy
    // for another translation unit to link against.
    template <typename T> T Get(T AgentSettingsValues::*field) const
    {
        QMutexLocker lock(&m_valuesMutex);
        return m_values.*field;
    }
    template <typename T> void Set(T AgentSettingsValues::*field, const T &value)
    {
        QMutexLocker lock(&m_valuesMutex);
        m_values.*field = value;
    }

    mutable QRecursiveMutex m_lock;  // held by Load and Save for their whole length
    ConfigXmlFile m_xmlFile;
    QString m_configPath;
    mutable QMutex m_valuesMutex;  // held only while a value is copied in or out
    AgentSettingsValues m_values;
    std::atomic<int> m_agentStatus{StatusOffline};
};
