// The stack's log file: every line the stack's libraries log lands in the file, none on the
// terminal; the file is created owner-only whatever the umask, and it keeps to its cap by rotating
// into one ".1" file.
#include "sipstack/StackLog.h"

#include <bctoolbox/logging.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class StackLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tarvo-stacklog-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        bctbx_set_log_level(nullptr, BCTBX_LOG_MESSAGE);
    }
    void TearDown() override
    {
        sipstack::OpenStackLog("");
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Runs log() with standard output and standard error sent to a file; gives what they received.
    template <class F> std::string Terminal(F &&log)
    {
        const fs::path capture = m_dir / "terminal";
        std::fflush(stdout);
        std::fflush(stderr);
        const int savedOut = ::dup(1), savedErr = ::dup(2);
        FILE *f = std::fopen(capture.c_str(), "w");
        ::dup2(::fileno(f), 1);
        ::dup2(::fileno(f), 2);
        log();
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut, 1);
        ::dup2(savedErr, 2);
        ::close(savedOut);
        ::close(savedErr);
        std::fclose(f);
        return ReadAll(capture);
    }

    fs::path m_dir;
};

TEST_F(StackLogTest, LinesGoToAnOwnerOnlyFileAndNotToTheTerminal)
{
    const fs::path path = m_dir / "stack.log";
    const mode_t oldMask = ::umask(0);  // the mode comes from the creation, not from the umask
    const std::string terminal = Terminal([&] {
        sipstack::OpenStackLog(path.string());
        bctbx_log("belle-sip", BCTBX_LOG_MESSAGE, "MESSAGE sip:1001@example.test SIP/2.0 %s", "TARVOACDCALL=+|*0-1a2b");
        bctbx_log("liblinphone", BCTBX_LOG_WARNING, "a warning %d", 7);
        bctbx_log("mediastreamer", BCTBX_LOG_ERROR, "an error");
    });
    ::umask(oldMask);

    EXPECT_EQ(terminal, "");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string log = ReadAll(path);
    EXPECT_NE(log.find("belle-sip-message-MESSAGE sip:1001@example.test SIP/2.0 TARVOACDCALL=+|*0-1a2b\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("liblinphone-warning-a warning 7\n"), std::string::npos) << log;
    EXPECT_NE(log.find("mediastreamer-error-an error\n"), std::string::npos) << log;

    // Without a file the lines are dropped, still not shown.
    EXPECT_EQ(Terminal([&] {
                  sipstack::OpenStackLog("");
                  bctbx_log("belle-sip", BCTBX_LOG_MESSAGE, "dropped");
              }),
              "");
    EXPECT_EQ(ReadAll(path).find("dropped"), std::string::npos);
}

TEST_F(StackLogTest, FileRotatesIntoOneOlderFileAtItsCap)
{
    const fs::path path = m_dir / "stack.log";
    constexpr size_t kCap = 4096;
    sipstack::OpenStackLog(path.string(), kCap);
    const std::string body(100, 'x');
    for (int i = 0; i < 1000; ++i)
        bctbx_log("belle-sip", BCTBX_LOG_MESSAGE, "line %04d %s", i, body.c_str());
    // One line longer than the whole cap is cut to it.
    const std::string huge(3 * kCap, 'y');
    bctbx_log("belle-sip", BCTBX_LOG_MESSAGE, "%s", huge.c_str());
    bctbx_log("belle-sip", BCTBX_LOG_MESSAGE, "last line");

    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(m_dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"stack.log", "stack.log.1"}));
    for (const fs::path &p : {path, fs::path(path.string() + ".1")}) {
        SCOPED_TRACE(p.string());
        EXPECT_LE(fs::file_size(p), kCap);
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    EXPECT_NE(ReadAll(path).find("last line\n"), std::string::npos);
    EXPECT_NE(ReadAll(path.string() + ".1").find(std::string(100, 'y')), std::string::npos);

    // Opened again (the next start), the file goes on from its size and keeps to the cap.
    sipstack::OpenStackLog(path.string(), kCap);
    for (int i = 0; i < 100; ++i)
        bctbx_log("belle-sip", BCTBX_LOG_MESSAGE, "again %04d %s", i, body.c_str());
    EXPECT_LE(fs::file_size(path), kCap);
    EXPECT_LE(fs::file_size(path.string() + ".1"), kCap);
}

}  // namespace
