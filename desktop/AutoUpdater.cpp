// CAutoUpdater: the version check over the platform's HTTP session.
#include "desktop/AutoUpdater.h"

#include <chrono>

#include "platform/NetworkState.h"

#ifndef TARVO_UPDATE_SITE
// With no site from the build, ConfiguredSite is empty, SetSite makes no session and
// CheckForUpdate returns kNoConnection.
#define TARVO_UPDATE_SITE ""
#endif

CAutoUpdater::CAutoUpdater() : CAutoUpdater(ConfiguredSite()) {}

CAutoUpdater::CAutoUpdater(const QString &siteBase) : m_isConnected(&IsNetworkConnected) { SetSite(siteBase); }

void CAutoUpdater::SetSite(const QString &siteBase)
{
    // The old session goes first, so an empty or failing site keeps no handle from the previous
    // one.
    m_hInternet.reset();
    m_strSite = siteBase.trimmed();
    // " base/dir " becomes "base/dir/", to which VersionFileUrl appends "veragent.htm".
    if (!m_strSite.isEmpty() && !m_strSite.endsWith(u'/'))
        m_strSite += u'/';
    if (!m_strSite.isEmpty()) {
        m_hInternet = std::make_unique<HttpSession>();
        // An unusable session is dropped, so CheckForUpdate reports kNoConnection rather than
        // attempting a request.
        if (!m_hInternet->IsValid())
            m_hInternet.reset();
    }
}

CAutoUpdater::~CAutoUpdater() = default;

QString CAutoUpdater::ConfiguredSite() { return QString::fromUtf8(TARVO_UPDATE_SITE); }

int CAutoUpdater::CheckForUpdate()
{
    if (!m_hInternet || !m_isConnected || !m_isConnected())
        return kNoConnection;
    QString address = VersionFileUrl();
    HttpReply reply;
    if (!OpenUrl(address, &reply))
        return kCannotOpen;
    if (reply.body.isEmpty())
        return kNoVersionText;

    // The text up to the first zero byte, as UTF-8, compared whole: spaces and line breaks count.
    QByteArray bytes = reply.body;
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    const QString text = QString::fromUtf8(bytes).toLower();
    // A "<" marks an HTML answer sent with status 200, not a version text.
    if (text.isEmpty() || text.contains(u'<'))
        return kNoVersionText;
    // "1001" gives kUpToDate; "1002" or "1001 " gives kNewVersion.
    return text.compare(ThisVersion(), Qt::CaseInsensitive) == 0 ? kUpToDate : kNewVersion;
}

bool CAutoUpdater::OpenUrl(QString &address, HttpReply *reply)
{
    const std::optional<QString> canonical = HttpSession::Canonicalize(address);
    if (!canonical || !m_hInternet)
        return false;
    // address stays as given when it cannot be canonicalised.
    address = *canonical;
    return m_hInternet->Get(address, kMaxRead, reply) && reply->status == 200;
}

bool CAutoUpdater::WaitBeforeCheck()
{
    std::unique_lock lock(m_lock);
    // The predicate is tested before sleeping, so an earlier Abort ends the wait at once and
    // spurious wakeups do not.
    m_wake.wait_for(lock, std::chrono::milliseconds(m_nStartDelayMs), [this] { return m_bAborted; });
    return !m_bAborted;
}

void CAutoUpdater::Abort()
{
    {
        std::lock_guard lock(m_lock);
        // Set under the lock before the notify, so a waiter between its test and its sleep cannot
        // miss it.
        m_bAborted = true;
    }
    m_wake.notify_all();
    if (m_hInternet)
        m_hInternet->Abort();
}

bool CAutoUpdater::IsAborted() const
{
    std::lock_guard lock(m_lock);
    return m_bAborted;
}
