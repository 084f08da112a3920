// CAutoUpdater: once per start, asks the maker's web site which version is current. It fetches
// "veragent.htm" under the site's base address (build configuration: TARVO_UPDATE_SITE) and compares
// its text with this build's version number "1001". With no site configured it has no handle and
// makes no request. Abort (from any thread) ends the wait before the check and a running request at
// once, so quitting never waits for the web site.
#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/HttpSession.h"

class CAutoUpdater {
public:
    // Results of CheckForUpdate.
    enum Result {
        kNoConnection = 1,  // no handle (no site configured), or the machine has no network connection
        kCannotOpen = 2,  // the version file cannot be fetched, or the server answered other than 200
        kNoVersionText = 3,  // nothing read, an empty text, or an HTML page (it contains "<")
        kUpToDate = 6,  // the text equals this build's version number
        kNewVersion = 8,  // any other text
    };
    static constexpr qsizetype kMaxRead = 4096;  // only the version file's first bytes count
    static constexpr int kStartDelayMs = 18000;

    CAutoUpdater();  // the site of the build configuration
    explicit CAutoUpdater(const QString &siteBase);  // "" = none; a missing final "/" is added
    virtual ~CAutoUpdater();
    CAutoUpdater(const CAutoUpdater &) = delete;
    CAutoUpdater &operator=(const CAutoUpdater &) = delete;

    // Replaces the site (and the handle); only before the check runs.
    void SetSite(const QString &siteBase);

    // Blocking; called on the version-check thread only. One of Result.
    int CheckForUpdate();
    // Canonicalises address in place and fetches at most kMaxRead bytes of it. False when the address
    // is not a valid one, the request fails or the answer's status is not 200.
    bool OpenUrl(QString &address, HttpReply *reply);

    // Waits m_nStartDelayMs; false when Abort came first.
    bool WaitBeforeCheck();
    void Abort();
    bool IsAborted() const;

    QString VersionFileUrl() const
    {
        return m_strSite.isEmpty() ? QString() : m_strSite + QStringLiteral("veragent.htm");
    }
    QString UpgradePageUrl() const
    {
        return m_strSite.isEmpty() ? QString() : m_strSite + QStringLiteral("upgrade.html");
    }
    static QString ConfiguredSite();
    static QString ThisVersion() { return QStringLiteral("1001"); }

    std::unique_ptr<HttpSession> m_hInternet;  // none without a site or when libcurl gave no handle
    QString m_strSite;  // the base address, ending with "/", or empty
    int m_nStartDelayMs = kStartDelayMs;
    std::function<bool()> m_isConnected;  // the machine's connection state (tests replace it)

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bAborted = false;
};
