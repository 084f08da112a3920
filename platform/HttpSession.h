// HttpSession: small HTTP(S) GETs over libcurl for the desktop's version check. One session holds
// one transfer handle and is used by one thread at a time; Abort may be called from any thread and
// ends the running request (and every later one) at once. Loopback addresses never go through a
// proxy; every other request uses the proxy that the environment configures (http_proxy and
// friends), as the desktop's other programs do.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

struct HttpReply {
    long status = 0;  // HTTP status of the final response (after redirects); 0 when none arrived
    QByteArray body;  // the first bytes of the body, at most the limit given to Get
};

class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    // False when libcurl could not give a handle; Get then fails.
    bool IsValid() const { return m_multi != nullptr && m_easy != nullptr; }

    // The address in the browser's canonical form (scheme and host in lower case, default port and
    // dot segments removed, spaces and other unsafe characters percent-encoded); nothing when it is
    // no http or https address or the canonical form is longer than maxLength characters.
    static std::optional<QString> Canonicalize(const QString &url, int maxLength = 1024);

    // GET url, following redirects; reads at most maxBytes of the body and then stops the
    // transfer. True when a response arrived (whatever its status); false when the address cannot
    // be reached, the request times out or the session was aborted.
    bool Get(const QString &url, qsizetype maxBytes, HttpReply *reply);

    // Ends the running Get at once; every later Get fails at once.
    void Abort();
    bool IsAborted() const { return m_bAborted.load(); }

    // Limits for one request (the defaults of a browser-style fetch: 30 s to connect, 60 s in all).
    long m_nConnectTimeoutMs = 30000;
    long m_nTotalTimeoutMs = 60000;

private:
    void *m_multi = nullptr;  // CURLM*
    void *m_easy = nullptr;  // CURL*
    std::atomic<bool> m_bAborted{false};
};
