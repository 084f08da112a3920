// The version check against a local HTTP server: result codes for the answers a web site can give,
// what is requested, and that Abort ends both the wait and a request that never gets an answer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/AutoUpdater.h"
#include "desktop/LocalHttpServer.h"
#include "desktop/UpdateCheck.h"

namespace {

using Clock = std::chrono::steady_clock;

// The updater always reports itself connected and has no start delay, so each check asks the
// server at once.
std::unique_ptr<CAutoUpdater> MakeUpdater(const std::string &site)
{
    auto updater = std::make_unique<CAutoUpdater>(QString::fromStdString(site));
    updater->m_isConnected = [] { return true; };
    updater->m_nStartDelayMs = 0;
    return updater;
}

// Builds a 200 answer with the given body as text/plain.
std::string Text(const std::string &body) { return LocalHttpServer::Response(200, "OK", "text/plain", body); }

struct SiteCase {
    const char *name;
    std::string response;
    int expected;
};

}  // namespace

TEST(AutoUpdater, ResultCodeForEachKindOfAnswer)
{
    // 4096 x characters, then 6 characters of markup, then 898 y characters make 5000 bytes, with
    // the markup starting at byte 4096.
    const std::string bigWithLateMarkup = std::string(4096, 'x') + "<html>" + std::string(898, 'y');
    // The version text is followed by a zero byte and junk; the expected kUpToDate shows that
    // reading stops at the zero.
    std::string zeroThenJunk = "1001";
    zeroThenJunk += '\0';
    zeroThenJunk += "junk";
    // Only a body that is exactly the current version counts as up to date: a trailing line break
    // or trailing spaces give kNewVersion, and any non-200 status gives kCannotOpen whatever the
    // body says.
    const SiteCase cases[] = {
        {"current version", Text("1001"), CAutoUpdater::kUpToDate},
        {"newer version", Text("1002"), CAutoUpdater::kNewVersion},
        {"current version with a line break", Text("1001\n"), CAutoUpdater::kNewVersion},
        {"text ends at a zero byte", Text(zeroThenJunk), CAutoUpdater::kUpToDate},
        {"HTML page with status 200", LocalHttpServer::Response(200, "OK", "text/html", "<html>moved</html>"),
         CAutoUpdater::kNoVersionText},
        {"empty file", Text(""), CAutoUpdater::kNoVersionText},
        {"HTML not-found page",
         LocalHttpServer::Response(404, "Not Found", "text/html", "<html><body>Not Found</body></html>"),
         CAutoUpdater::kCannotOpen},
        {"plain-text not-found page", LocalHttpServer::Response(404, "Not Found", "text/plain", "File not found"),
         CAutoUpdater::kCannotOpen},
        {"server error with a version-like text", LocalHttpServer::Response(500, "Oops", "text/plain", "1002"),
         CAutoUpdater::kCannotOpen},
        // Only the first 4096 bytes count: the markup after them is never seen.
        {"5000 bytes, markup after byte 4096", Text(bigWithLateMarkup), CAutoUpdater::kNewVersion},
        {"5000 bytes of the version file", Text("1001" + std::string(4996, ' ')), CAutoUpdater::kNewVersion},
    };
    for (const SiteCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a fresh server, so requests() counts only that case's single request.
        LocalHttpServer server(c.response);
        ASSERT_TRUE(server.ok());
        auto updater = MakeUpdater(server.base());
        EXPECT_EQ(updater->CheckForUpdate(), c.expected);
        EXPECT_EQ(server.requests(), 1);
    }
}

TEST(AutoUpdater, AsksForTheVersionFileUnderTheSiteWithoutCache)
{
    LocalHttpServer server(Text("1001"));
    ASSERT_TRUE(server.ok());
    // The base address without its final "/" still names the folder.
    std::string site = server.base();
    // Dropping the final slash means site + "/agent" is the base followed by agent with a single
    // slash.
    site.pop_back();
    auto updater = MakeUpdater(site + "/agent");
    EXPECT_EQ(updater->CheckForUpdate(), CAutoUpdater::kUpToDate);
    const std::string request = server.lastRequest();
    EXPECT_EQ(request.rfind("GET /agent/veragent.htm HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("User-Agent: Update\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("Cache-Control: no-cache\r\n"), std::string::npos) << request;
    // The upgrade page sits in the same folder as the version file.
    EXPECT_EQ(updater->UpgradePageUrl().toStdString(), server.base() + "agent/upgrade.html");
}

TEST(AutoUpdater, NoRequestWithoutSiteOrConnection)
{
    LocalHttpServer server(Text("1002"));
    ASSERT_TRUE(server.ok());

    // An empty site leaves no internet handle, so the check reports no connection without asking
    // anything.
    auto noSite = MakeUpdater("");
    EXPECT_FALSE(noSite->m_hInternet);
    EXPECT_EQ(noSite->CheckForUpdate(), CAutoUpdater::kNoConnection);

    auto offline = MakeUpdater(server.base());
    offline->m_isConnected = [] { return false; };
    EXPECT_EQ(offline->CheckForUpdate(), CAutoUpdater::kNoConnection);
    // Neither updater reached the server.
    EXPECT_EQ(server.requests(), 0);
}

TEST(AutoUpdater, RefusedConnectionCannotBeOpened)
{
    int port = 0;
    // The port is bound on loopback but not listening, so connecting to it is refused; the socket
    // is held until the end so the port stays taken.
    const int held = LocalHttpServer::BindLoopback(&port);  // bound, not listening: refused
    ASSERT_GE(held, 0);
    auto updater = MakeUpdater("http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(updater->CheckForUpdate(), CAutoUpdater::kCannotOpen);
    close(held);
}

TEST(AutoUpdater, OpenUrlCanonicalisesTheAddress)
{
    // The scheme and host are lowercased, the default port 80 is dropped, dot segments are
    // resolved and spaces are percent-encoded; only http and https addresses are accepted.
    struct {
        const char *in;
        const char *canonical;  // nullptr: not a usable address
    } const cases[] = {
        {"HTTP://Example.COM:80/a/./b/../veragent.htm", "http://example.com/a/veragent.htm"},
        {"http://example.com/a b/veragent.htm", "http://example.com/a%20b/veragent.htm"},
        {"https://example.com:8443/v", "https://example.com:8443/v"},
        {"ftp://example.com/veragent.htm", nullptr},
        {"file:///etc/passwd", nullptr},
        {"veragent.htm", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        const std::optional<QString> got = HttpSession::Canonicalize(QString::fromUtf8(c.in));
        ASSERT_EQ(got.has_value(), c.canonical != nullptr);
        if (c.canonical) {
            EXPECT_EQ(got->toStdString(), c.canonical);
        }
    }
    // The canonical form holds at most 1024 characters.
    const QString longPath = QStringLiteral("http://example.com/") + QString(1005, u'a');
    EXPECT_TRUE(HttpSession::Canonicalize(longPath).has_value());
    EXPECT_FALSE(HttpSession::Canonicalize(longPath + u'a').has_value());

    // OpenUrl replaces the address by its canonical form.
    LocalHttpServer server(Text("1001"));
    ASSERT_TRUE(server.ok());
    auto updater = MakeUpdater(server.base());
    // The x/.. part resolves away, and OpenUrl writes the canonical address back into address.
    QString address = QString::fromStdString(server.base()) + QStringLiteral("x/../veragent.htm");
    HttpReply reply;
    EXPECT_TRUE(updater->OpenUrl(address, &reply));
    EXPECT_EQ(address.toStdString(), server.base() + "veragent.htm");
    EXPECT_EQ(reply.body, QByteArray("1001"));
}

TEST(AutoUpdater, AbortEndsTheWaitAtOnceWithoutARequest)
{
    LocalHttpServer server(Text("1002"));
    ASSERT_TRUE(server.ok());
    auto updater = MakeUpdater(server.base());
    // With the real start delay restored, the check thread sits in its wait; an Abort 50 ms later
    // must end it within 500 ms, returning 0 with no request made.
    updater->m_nStartDelayMs = CAutoUpdater::kStartDelayMs;
    int result = -1;
    // result is written by the thread and read only after join.
    std::thread check([&] { result = RunUpdateCheck(*updater, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    updater->Abort();
    check.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(server.requests(), 0);
}

TEST(AutoUpdater, AbortEndsARequestThatNeverGetsAnAnswer)
{
    // This server takes the request but never answers it.
    LocalHttpServer server("", /*silent=*/true);
    ASSERT_TRUE(server.ok());
    auto updater = MakeUpdater(server.base());
    int result = -1;
    std::thread check([&] { result = RunUpdateCheck(*updater, nullptr); });
    const auto asked = Clock::now() + std::chrono::seconds(10);
    // The test waits up to 10 seconds for the request to arrive, so the Abort below hits a request
    // that is already sent.
    while (server.requests() == 0 && Clock::now() < asked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.requests(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the request is waiting for its answer
    const auto start = Clock::now();
    updater->Abort();
    check.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    // An aborted request gives kCannotOpen.
    EXPECT_EQ(result, CAutoUpdater::kCannotOpen);
    // An aborted updater asks nothing more.
    EXPECT_EQ(updater->CheckForUpdate(), CAutoUpdater::kCannotOpen);
    EXPECT_EQ(server.requests(), 1);
}
