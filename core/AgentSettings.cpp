// The settings object: process-wide instance, config path and the locked accessors.
#include "core/AgentSettings.h"
#include "core/SettingsNotice.h"

#include <mutex>

namespace {
// Guards only the creation, lookup and clearing of the process-wide pointer. The values are
// guarded by m_valuesMutex and the XML file by m_lock.
std::mutex g_instanceMutex;
AgentSettings *g_pSettings = nullptr;
}  // namespace

// Creates the object on the first call; later calls return the same object until DeleteInstance
// clears it.
AgentSettings *AgentSettings::Instance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_pSettings)
        g_pSettings = new AgentSettings;
    return g_pSettings;
}

// Never creates: returns null before the first Instance call and after DeleteInstance.
AgentSettings *AgentSettings::Existing()
{
    std::lock_guard lock(g_instanceMutex);
    return g_pSettings;
}

// The pointer is cleared under the lock but the object is deleted after the lock is released, so
// its destructor does not run while g_instanceMutex is held. An Instance call after this builds a
// new object.
void AgentSettings::DeleteInstance()
{
    AgentSettings *settings = nullptr;
    {
        std::lock_guard lock(g_instanceMutex);
        settings = g_pSettings;
        g_pSettings = nullptr;
    }
    delete settings;
}

void AgentSettings::SetConfigPath(const QString &path)
{
    QMutexLocker lock(&m_valuesMutex);
    m_configPath = path;
}

QString AgentSettings::GetConfigPath() const
{
    QMutexLocker lock(&m_valuesMutex);
    return m_configPath;
}

bool AgentSettings::OpenXmlFile()
{
    // The path is read through GetConfigPath, which takes m_valuesMutex and releases it before
    // m_lock is taken, so this method never holds both locks. An empty path returns false without
    // touching the file.
    const QString path = GetConfigPath();
    if (path.isEmpty())
        return false;
    QString keptAs;
    bool opened = false;
    {
        QMutexLocker lock(&m_lock);
        // The open and the set-aside path are read under the same lock, so the path matches this
        // open.
        opened = m_xmlFile.Open(path);
        keptAs = m_xmlFile.GetSetAsidePath();
    }
    // Told after the lock is released: the desktop's box may read the settings.
    if (!keptAs.isEmpty())
        ReportSettingsUnreadable(path, keptAs);
    // The result of the open does not depend on whether a set-aside notice was sent.
    return opened;
}

QString AgentSettings::GetSetAsidePath() const
{
    QMutexLocker lock(&m_lock);
    return m_xmlFile.GetSetAsidePath();
}

// Returns a copy taken under the lock, so the caller gets all fields from one moment.
AgentSettingsValues AgentSettings::GetValues() const
{
    QMutexLocker lock(&m_valuesMutex);
    return m_values;
}

// Replaces every field at once.
void AgentSettings::SetValues(const AgentSettingsValues &values)
{
    QMutexLocker lock(&m_valuesMutex);
    m_values = values;
}

void AgentSettings::UpdateValues(const std::function<void(AgentSettingsValues &)> &change)
{
    QMutexLocker lock(&m_valuesMutex);
    // The change runs while the lock is held, so GetValues sees either all of its edits or none of
    // them.
    change(m_values);
}

// Each Get/Set pair below reads or writes one AgentSettingsValues field through a member pointer;
// GetSettings and SetValues cover the whole set at once.
bool AgentSettings::GetAutoStart() const { return Get(&AgentSettingsValues::autostart); }
void AgentSettings::SetAutoStart(bool on) { Set(&AgentSettingsValues::autostart, on); }
bool AgentSettings::GetAutoAnswer() const { return Get(&AgentSettingsValues::autoanswer); }
void AgentSettings::SetAutoAnswer(bool on) { Set(&AgentSettingsValues::autoanswer, on); }
bool AgentSettings::GetRinging() const { return Get(&AgentSettingsValues::ringing); }
void AgentSettings::SetRinging(bool on) { Set(&AgentSettingsValues::ringing, on); }
bool AgentSettings::GetMsgPercent() const { return Get(&AgentSettingsValues::msgpercent); }
void AgentSettings::SetMsgPercent(bool on) { Set(&AgentSettingsValues::msgpercent, on); }
QString AgentSettings::GetNotes() const { return Get(&AgentSettingsValues::notes); }
void AgentSettings::SetNotes(const QString &text) { Set(&AgentSettingsValues::notes, text); }
QString AgentSettings::GetPos() const { return Get(&AgentSettingsValues::pos); }
void AgentSettings::SetPos(const QString &text) { Set(&AgentSettingsValues::pos, text); }
QString AgentSettings::GetSipDomain() const { return Get(&AgentSettingsValues::sipdomain); }
void AgentSettings::SetSipDomain(const QString &text) { Set(&AgentSettingsValues::sipdomain, text); }
// Several fields are named differently from their accessors: SipUser uses sipauthoruser,
// SipPassword uses sippsd, SipProxyType uses sippxtype.
QString AgentSettings::GetSipUser() const { return Get(&AgentSettingsValues::sipauthoruser); }
void AgentSettings::SetSipUser(const QString &text) { Set(&AgentSettingsValues::sipauthoruser, text); }
QString AgentSettings::GetSipPassword() const { return Get(&AgentSettingsValues::sippsd); }
void AgentSettings::SetSipPassword(const QString &text) { Set(&AgentSettingsValues::sippsd, text); }
QString AgentSettings::GetSipProxy() const { return Get(&AgentSettingsValues::sipproxy); }
void AgentSettings::SetSipProxy(const QString &text) { Set(&AgentSettingsValues::sipproxy, text); }
int AgentSettings::GetSipProxyType() const { return Get(&AgentSettingsValues::sippxtype); }
void AgentSettings::SetSipProxyType(int type) { Set(&AgentSettingsValues::sippxtype, type); }
int AgentSettings::GetSipPort() const { return Get(&AgentSettingsValues::sipport); }
void AgentSettings::SetSipPort(int port) { Set(&AgentSettingsValues::sipport, port); }
// AudioCodecs is kept as one QString in acodecs, and SipSpeaker uses the field sipspk.
QString AgentSettings::GetAudioCodecs() const { return Get(&AgentSettingsValues::acodecs); }
void AgentSettings::SetAudioCodecs(const QString &text) { Set(&AgentSettingsValues::acodecs, text); }
QString AgentSettings::GetSipMic() const { return Get(&AgentSettingsValues::sipmic); }
void AgentSettings::SetSipMic(const QString &text) { Set(&AgentSettingsValues::sipmic, text); }
QString AgentSettings::GetSipSpeaker() const { return Get(&AgentSettingsValues::sipspk); }
void AgentSettings::SetSipSpeaker(const QString &text) { Set(&AgentSettingsValues::sipspk, text); }
QString AgentSettings::GetStunServer() const { return Get(&AgentSettingsValues::stunserver); }
void AgentSettings::SetStunServer(const QString &text) { Set(&AgentSettingsValues::stunserver, text); }
bool AgentSettings::GetIce() const { return Get(&AgentSettingsValues::ice); }
void AgentSettings::SetIce(bool on) { Set(&AgentSettingsValues::ice, on); }
// EnScript (enscript) and CallScript (callscript) are separate fields; setting one does not change
// the other.
bool AgentSettings::GetEnScript() const { return Get(&AgentSettingsValues::enscript); }
void AgentSettings::SetEnScript(bool on) { Set(&AgentSettingsValues::enscript, on); }
QString AgentSettings::GetCallScript() const { return Get(&AgentSettingsValues::callscript); }
void AgentSettings::SetCallScript(const QString &text) { Set(&AgentSettingsValues::callscript, text); }
