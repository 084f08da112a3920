// The settings file against crashes and odd set-ups: a save killed at any moment, temporary files
// left behind, a config.xml that is a symbolic link, a directory, or far too large.
#include "core/ConfigXmlFile.h"
#include "core/SettingsNotice.h"
#include "SettingsTestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Adds to the per-test folder of SettingsTest a capture of user notices and a lookup of leftover
// temporary files.
class SettingsFileSafety : public SettingsTest {
protected:
    void TearDown() override
    {
        // The hook lambda captures this, so it is cleared before the base teardown and no later
        // notice reaches a destroyed fixture.
        SetSettingsNoticeHook(nullptr);
        SettingsTest::TearDown();
    }
    QStringList Temporaries(const QString &folder) const
    {
        // Matches names of the form config.xml.tmp-*, hidden files included, in the given folder
        // only; a name such as other.xml.tmp-AbC123 does not match.
        return QDir(folder).entryList({QStringLiteral("config.xml.tmp-*")}, QDir::Files | QDir::Hidden);
    }
    // Records what the desktop would show.
    std::vector<QString> m_notices;
    void CatchNotices()
    {
        // Each notice must carry the fixed caption; the texts are kept in order so tests can count
        // them.
        SetSettingsNoticeHook([this](const QString &text, const QString &caption) {
            EXPECT_EQ(caption, QStringLiteral("Tarvo Remote Agent"));
            m_notices.push_back(text);
        });
    }
};

// True when the bytes parse as XML; the cast turns the result of setContent into a plain bool.
bool ParsesAsXml(const QByteArray &bytes) { return static_cast<bool>(QDomDocument().setContent(bytes)); }
}  // namespace

// A child process saves in a loop and is killed with SIGKILL after 0 to 7999 microseconds; after
// each of the 120 kills config.xml must still parse and still hold the password saved before the
// loop.
TEST_F(SettingsFileSafety, SaveKilledAtAnyMomentNeverBreaksTheFileAndLeftoversGoAtTheNextLoad)
{
    {
        AgentSettings &s = LoadFresh();
        s.SetSipPassword(QStringLiteral("secret"));
        // The child never changes the password, so it must be present in the file after every
        // kill.
        ASSERT_TRUE(s.Save());
    }
    // A fixed seed makes the kill timings the same on every run.
    std::mt19937 random(12345);
    int sawTemporary = 0;
    for (int kill = 0; kill < 120; ++kill) {
        // fork copies the loaded settings object, so the child's Instance() already points at
        // m_path.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves as fast as it can, each time with other values, until killed.
            AgentSettings &s = *AgentSettings::Instance();
            // The loop never ends by itself; the child only stops at the SIGKILL, so it never
            // returns into the test code.
            for (int i = 0;; ++i) {
                // Notes of 200 to 249 characters and ports 5060 to 5159 change each round, so
                // successive files differ in size and content.
                s.SetNotes(QString(200 + i % 50, QLatin1Char('n')));
                s.SetSipPort(5060 + i % 100);
                s.Save();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The file is read only after waitpid has reaped the child, so no save is still running.
        const QByteArray bytes = ReadBytes(m_path);
        ASSERT_TRUE(ParsesAsXml(bytes)) << "broken after kill " << kill;
        ASSERT_TRUE(bytes.contains("<sippsd>secret</sippsd>"));
        // Leftover temporaries are only counted here, not failed on: they are allowed until the
        // next load removes them.
        sawTemporary += !Temporaries(m_dir.path()).isEmpty();
    }
    // The next start opens the file: whatever the killed saves left behind is gone.
    LoadFresh();
    // Loading the file removes what the killed saves left in the folder.
    EXPECT_TRUE(Temporaries(m_dir.path()).isEmpty());
    EXPECT_EQ(AgentSettings::Instance()->GetSipPassword(), QStringLiteral("secret"));
    // Stored as a gtest property so the output shows how often the cleanup actually had something
    // to remove.
    RecordProperty("kills_that_left_a_temporary_file", sawTemporary);
}

// Only a leftover named config.xml.tmp- plus six characters, like AbC123, is removed; suffixes of
// five (short) and eight (toolong1) characters and a temporary of another file are kept.
TEST_F(SettingsFileSafety, OnlyOurOwnStaleTemporariesAreRemoved)
{
    ASSERT_TRUE(WriteBytes(m_path, "<dialer><conf><sipport>5070</sipport></conf></dialer>"));
    const QString stale = m_path + QStringLiteral(".tmp-AbC123");
    const QStringList kept = {m_path + QStringLiteral(".tmp-short"), m_path + QStringLiteral(".tmp-toolong1"),
                              m_dir.filePath(QStringLiteral("other.xml.tmp-AbC123"))};
    // The stale file's content is never loaded: the port read must be the 5070 from config.xml.
    ASSERT_TRUE(WriteBytes(stale, "<dialer><conf><sippsd>old</sippsd></conf></dialer>"));
    for (const QString &f : kept)
        ASSERT_TRUE(WriteBytes(f, "x"));
    AgentSettings &s = LoadFresh();
    EXPECT_EQ(s.GetSipPort(), 5070);
    EXPECT_FALSE(QFileInfo::exists(stale));
    for (const QString &f : kept)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
}

// config.xml is a relative link into dotfiles/; the save must write the target, leave the link a
// link, and clear temporaries beside the target as well as beside the link.
TEST_F(SettingsFileSafety, SymlinkedFileIsSavedThroughToItsTarget)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("dotfiles"));
    const QString target = m_dir.filePath(QStringLiteral("dotfiles/config.xml"));
    ASSERT_TRUE(WriteBytes(target, "<dialer><conf><sipdomain>a.test</sipdomain></conf></dialer>"));
    // The link text is relative, so it resolves against the folder holding the link, m_dir.
    ASSERT_TRUE(QFile::link(QStringLiteral("dotfiles/config.xml"), m_path));
    // A temporary file a crashed save left beside the target is cleared as well.
    const QString stale = target + QStringLiteral(".tmp-Zz9Zz9");
    ASSERT_TRUE(WriteBytes(stale, "x"));

    AgentSettings &s = LoadFresh();
    EXPECT_EQ(s.GetSipDomain(), QStringLiteral("a.test"));
    EXPECT_FALSE(QFileInfo::exists(stale));
    s.SetSipDomain(QStringLiteral("b.test"));
    ASSERT_TRUE(s.Save());

    EXPECT_TRUE(QFileInfo(m_path).isSymLink());
    EXPECT_EQ(QFileInfo(m_path).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    EXPECT_TRUE(ReadBytes(target).contains("<sipdomain>b.test</sipdomain>"));
    // The saved target must not be readable by group or others, as the file can hold the SIP
    // password.
    EXPECT_EQ(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(Temporaries(m_dir.path()).isEmpty());
    EXPECT_TRUE(Temporaries(QFileInfo(target).absolutePath()).isEmpty());
}

// A dangling absolute link: the target does not exist until the first save creates it through the
// link, which stays a link.
TEST_F(SettingsFileSafety, LinkToAFileNotYetThereCreatesTheTarget)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("dotfiles"));
    const QString target = m_dir.filePath(QStringLiteral("dotfiles/config.xml"));
    ASSERT_TRUE(QFile::link(target, m_path));
    AgentSettings &s = LoadFresh();
    s.SetSipUser(QStringLiteral("1001"));
    ASSERT_TRUE(s.Save());
    EXPECT_TRUE(QFileInfo(m_path).isSymLink());
    EXPECT_TRUE(ReadBytes(target).contains("<sipauthoruser>1001</sipauthoruser>"));
}

// A directory named config.xml makes every save fail; two failures give one notice, and only a
// success in between makes a later failure give a second one.
TEST_F(SettingsFileSafety, FileThatCannotBeWrittenIsToldOnceUntilASaveWorksAgain)
{
    CatchNotices();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("config.xml")));
    AgentSettings &s = LoadFresh();
    EXPECT_EQ(s.GetSipPort(), 5060);  // runs on defaults
    EXPECT_FALSE(s.Save());
    EXPECT_FALSE(s.Save());
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_TRUE(m_notices[0].contains(m_path)) << m_notices[0].toStdString();
    // A failed save leaves no temporary file behind.
    EXPECT_TRUE(Temporaries(m_dir.path()).isEmpty());

    // Once the obstacle is gone the save works, and a new failure is told again.
    ASSERT_TRUE(QDir(m_path).removeRecursively());
    // This success re-arms the notice, so the failure below is notice number 2.
    EXPECT_TRUE(s.Save());
    EXPECT_TRUE(ParsesAsXml(ReadBytes(m_path)));
    ASSERT_TRUE(QFile::remove(m_path));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("config.xml")));
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(m_notices.size(), 2u);
}

// 17 MiB of notes puts the file over the limit: OpenXmlFile refuses it, Load runs on defaults, and
// the file is moved aside with its full size while config.xml no longer exists.
TEST_F(SettingsFileSafety, FileOverSixteenMegabytesIsKeptAsideUnread)
{
    QByteArray big = "<dialer><conf><sipport>5090</sipport><notes>";
    big += QByteArray(17 * 1024 * 1024, 'x');
    big += "</notes></conf></dialer>";
    ASSERT_TRUE(WriteBytes(m_path, big));
    AgentSettings &s = *AgentSettings::Instance();
    // Opened by hand instead of through LoadFresh so OpenXmlFile's own result can be checked.
    s.SetConfigPath(m_path);
    EXPECT_FALSE(s.OpenXmlFile());
    EXPECT_TRUE(s.Load());
    EXPECT_EQ(s.GetSipPort(), 5060);  // defaults, not the big file's value
    const QString aside = s.GetSetAsidePath();
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(QFileInfo(aside).size(), big.size());
    EXPECT_FALSE(QFileInfo::exists(m_path));

    // Just under the limit is still a settings file.
    ResetProcessObjects();
    QByteArray fits = "<dialer><conf><sipport>5091</sipport><notes>";
    // The padding is kMaxFileBytes - 100 and the tags add 68 bytes, so the file is 32 bytes under
    // the limit, which the assert below confirms.
    fits += QByteArray(ConfigXmlFile::kMaxFileBytes - 100, 'y');
    fits += "</notes></conf></dialer>";
    ASSERT_LE(fits.size(), ConfigXmlFile::kMaxFileBytes);
    ASSERT_TRUE(WriteBytes(m_path, fits));
    EXPECT_EQ(LoadFresh().GetSipPort(), 5091);
}
