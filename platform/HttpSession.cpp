// HttpSession: HTTP(S) GETs over libcurl's multi interface, so that Abort can wake the transfer's
// wait (curl_multi_wakeup) and end it at once instead of at the next progress tick.
#include "platform/HttpSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace {

void InitCurlOnce()
{
    // curl_global_init is not safe to race with other libcurl calls; every session calls it first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The reply body being filled and its byte limit. full records that the limit was reached, so Get
// can tell a transfer stopped by the limit from a real write failure.
struct BodySink {
    QByteArray *body;
    qsizetype limit;
    bool full = false;
};

// libcurl's write callback: appends only what fits under the limit. With limit 10, 8 bytes held
// and a 5-byte chunk, it takes 2 and returns 2 instead of 5, which makes libcurl stop. With limit
// 10, 6 held and a 4-byte chunk, it takes all 4 but returns 0, since returning 4 would let the
// transfer go on.
size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<BodySink *>(user);
    const size_t length = size * count;
    const size_t room = size_t(std::max<qsizetype>(0, sink->limit - sink->body->size()));
    const size_t take = std::min(length, room);
    sink->body->append(data, qsizetype(take));
    if (sink->body->size() < sink->limit)
        return length;
    // Enough read: a short count makes libcurl stop the transfer (CURLE_WRITE_ERROR).
    sink->full = true;
    // With limit 0, room and take are 0 and the first chunk already sets full.
    return take == length ? 0 : take;
}

// Owns one CURLU handle. handle is null when curl_url fails, which Canonicalize checks before use.
struct CurlUrl {
    CURLU *handle = curl_url();
    ~CurlUrl() { curl_url_cleanup(handle); }
};

}  // namespace

HttpSession::HttpSession()
{
    InitCurlOnce();
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
}

HttpSession::~HttpSession()
{
    if (m_easy)
        curl_easy_cleanup(static_cast<CURL *>(m_easy));
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM *>(m_multi));
}

std::optional<QString> HttpSession::Canonicalize(const QString &url, int maxLength)
{
    InitCurlOnce();
    CurlUrl parsed;
    if (!parsed.handle)
        return std::nullopt;
    const QByteArray in = url.trimmed().toUtf8();
    // An embedded NUL would cut the C string that curl_url_set reads, so a different address than
    // the one given would be parsed.
    if (in.contains('\0') ||
        curl_url_set(parsed.handle, CURLUPART_URL, in.constData(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    char *scheme = nullptr;
    if (curl_url_get(parsed.handle, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return std::nullopt;
    const QByteArray schemeText(scheme);
    curl_free(scheme);
    if (schemeText != "http" && schemeText != "https")
        return std::nullopt;
    // Host names are case-insensitive: the browser's form writes them in lower case.
    char *host = nullptr;
    if (curl_url_get(parsed.handle, CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return std::nullopt;
    const QByteArray lowerHost = QByteArray(host).toLower();
    curl_free(host);
    if (curl_url_set(parsed.handle, CURLUPART_HOST, lowerHost.constData(), 0) != CURLUE_OK)
        return std::nullopt;
    char *out = nullptr;
    if (curl_url_get(parsed.handle, CURLUPART_URL, &out, CURLU_NO_DEFAULT_PORT) != CURLUE_OK)
        return std::nullopt;
    QString canonical = QString::fromUtf8(out);
    curl_free(out);
    // The limit counts UTF-16 units of the final form.
    if (canonical.size() > maxLength)
        return std::nullopt;
    return canonical;
}

bool HttpSession::Get(const QString &url, qsizetype maxBytes, HttpReply *reply)
{
    if (!IsValid() || !reply || m_bAborted.load())
        return false;
    auto *multi = static_cast<CURLM *>(m_multi);
    auto *easy = static_cast<CURL *>(m_easy);
    *reply = HttpReply{};
    BodySink sink{&reply->body, std::max<qsizetype>(0, maxBytes)};
    const QByteArray address = url.toUtf8();

    // The easy handle is reused across calls; the reset clears every option the previous Get set.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters in a
    // multi-threaded program.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Update");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, m_nConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, m_nTotalTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    // Always from the server, never from a cache on the way.
    curl_slist *headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    // The default counts as not answered, both when the handle cannot be added and when no DONE
    // message arrives.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
        int running = 1;
        // Each round runs the transfer, then waits up to 1000 ms for activity. Abort's
        // curl_multi_wakeup ends that wait early, so the loop sees the flag at once.
        while (running && !m_bAborted.load()) {
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            if (running && !m_bAborted.load())
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        int queued = 0;
        // All queued messages are drained; only the DONE message for this easy handle sets result.
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                result = message->data.result;
        }
        // The handle is removed so that the next Get can add it again.
        curl_multi_remove_handle(multi, easy);
    }
    // The option is cleared before the list is freed, so the handle never points at freed headers.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    // After an abort the call fails even if a response had arrived.
    if (m_bAborted.load())
        return false;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply->status);
    // CURLE_WRITE_ERROR with sink.full is WriteBody's own stop at the limit and still counts as a
    // response. Status 0 means no response came.
    const bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && sink.full);
    return answered && reply->status != 0;
}

void HttpSession::Abort()
{
    // The flag is set before the wakeup, so the woken loop in Get already sees it.
    m_bAborted.store(true);
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
}
