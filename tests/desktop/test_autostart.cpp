// The XDG autostart entry: its path, its Exec line for awkward program paths, and that an existing
// entry (even a dangling link) is left alone.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

#include "platform/AutoStart.h"
#include "platform/Folders.h"

namespace {

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ExecLine(const QString &entry)
{
    for (const QString &line : entry.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    return QString();
}

class AutoStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
        m_entry = m_dir.path() + QStringLiteral("/autostart/TarvoRemoteAgent.desktop");
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_saved); }

    // The program's path comes from the application object, as in the program.
    static inline char s_name[] = "desktop_autostart_test";
    static inline char *s_argv[] = {s_name, nullptr};
    static inline int s_argc = 1;
    QCoreApplication m_app{s_argc, s_argv};
    QTemporaryDir m_dir;
    QByteArray m_saved;
    QString m_entry;
};

}  // namespace

// The Exec value as written in the file: the path in double quotes; '"', '`', '$' and '\' escaped
// for the quoting, '%' doubled, then backslashes doubled once more for the string value.
TEST(AutoStartEntryText, ExecLineQuotesThePath)
{
    const struct {
        const char *path;
        const char *exec;
    } cases[] = {
        {"/usr/bin/TarvoRemoteAgent", R"("/usr/bin/TarvoRemoteAgent")"},
        {"/opt/Tarvo Agent/TarvoRemoteAgent", R"("/opt/Tarvo Agent/TarvoRemoteAgent")"},
        {"/home/a\"b/x", R"("/home/a\\"b/x")"},
        {"/home/$USER/`x`", R"("/home/\\$USER/\\`x\\`")"},
        {"/home/a\\b/x", R"("/home/a\\\\b/x")"},
        {"/home/100%/x", R"("/home/100%%/x")"},
        {"/home/é/x", R"("/home/é/x")"},
    };
    for (const auto &c : cases) {
        const QString text = AutoStartEntryText(QString::fromUtf8(c.path));
        EXPECT_EQ(ExecLine(text).toStdString(), c.exec) << c.path;
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n"))) << c.path;
    }
    // A line break in the path cannot end the Exec line.
    EXPECT_EQ(ExecLine(AutoStartEntryText(QStringLiteral("/a\nb"))).toStdString(), R"("/a\nb")");
}

TEST_F(AutoStartTest, EnableWritesOnceDisableRemoves)
{
    EXPECT_EQ(AutoStartEntryPath(), m_entry);
    EXPECT_FALSE(DisableAutoStart());  // nothing to remove
    ASSERT_TRUE(EnableAutoStart());  // the folder is made too
    const QByteArray written = ReadBytes(m_entry);
    EXPECT_EQ(QString::fromUtf8(written), AutoStartEntryText(GetProgramPath()));
    EXPECT_TRUE(GetProgramPath().startsWith(QLatin1Char('/')));
    EXPECT_TRUE(EnableAutoStart());
    EXPECT_EQ(ReadBytes(m_entry), written);
    EXPECT_TRUE(DisableAutoStart());
    EXPECT_FALSE(QFileInfo::exists(m_entry));
    EXPECT_FALSE(DisableAutoStart());
}

// A link to a file that is gone is still the user's entry: it is neither followed nor replaced.
TEST_F(AutoStartTest, DanglingLinkCountsAsAnEntry)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(m_entry).path()));
    const QString target = m_dir.path() + QStringLiteral("/elsewhere.desktop");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(m_entry).constData()), 0);
    EXPECT_TRUE(EnableAutoStart());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(m_entry).symLinkTarget(), target);
    EXPECT_TRUE(DisableAutoStart());
    EXPECT_FALSE(QFileInfo(m_entry).isSymLink());
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules say: the entry goes under ~/.config, not
// under the working folder.
TEST_F(AutoStartTest, RelativeConfigHomeMeansTheHomeFolder)
{
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    const QString path = AutoStartEntryPath();
    qputenv("HOME", savedHome);
    EXPECT_EQ(path.toStdString(),
              (m_dir.path() + QStringLiteral("/.config/autostart/TarvoRemoteAgent.desktop")).toStdString());
}

TEST_F(AutoStartTest, NoConfigFolderWhenTheFolderCannotBeMade)
{
    QFile blocker(m_dir.path() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(EnableAutoStart());
    EXPECT_FALSE(DisableAutoStart());
}
