// The document holder: new and unreadable files, root of any name, declared encodings, atomic
// private writes that never damage the previous file.
#include "core/ConfigXmlFile.h"
#include "SettingsTestSupport.h"

#include <QDomElement>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The tests rely on m_path, m_dir, ReadBytes, WriteBytes and LoadFresh inherited from
// SettingsTest.
class ConfigXmlFileTest : public SettingsTest {};

// Limits the size of files this process may write, for the length of a scope.
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard limit is kept from m_old, so the destructor can
    // raise it back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // SIGXFSZ is ignored before the limit drops; its default action would end the process on
        // the first write past the limit, while ignored the write fails with EFBIG and Save sees
        // an error.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = m_old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    // The limit is restored before the handler, so no write between the two can raise the signal
    // unhandled.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Hidden files are listed too, sorted by name, so a leftover temporary file from a save would show
// up beside config.xml.
QStringList FolderEntries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
}  // namespace

// Before Open, asking for the root throws; after opening a missing path, the root is created on
// demand in memory only and the same element comes back each time.
TEST_F(ConfigXmlFileTest, MissingFileGivesDeclarationOnlyAndWritesNothing)
{
    ConfigXmlFile file;
    EXPECT_FALSE(file.HasDocument());
    EXPECT_THROW(file.GetRootElement(), XmlError);
    ASSERT_TRUE(file.Open(m_path));
    EXPECT_FALSE(QFileInfo::exists(m_path));
    // The root has not been asked for yet, so only the declaration is serialized.
    EXPECT_EQ(file.Serialize(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"));
    EXPECT_EQ(file.GetRootElement().nodeName(), QStringLiteral("dialer"));
    EXPECT_EQ(file.GetRootElement(), file.GetRootElement());
    EXPECT_FALSE(QFileInfo::exists(m_path));
}

// The half-written file still holds a password, so it is renamed to the .bad path with its bytes
// unchanged rather than overwritten.
TEST_F(ConfigXmlFileTest, UnparsableFileIsMovedAsideNotOverwritten)
{
    const QByteArray broken("<dialer><conf><sipdomain>pbx.example</sipdomain><sippsd>secret");
    ASSERT_TRUE(WriteBytes(m_path, broken));
    ConfigXmlFile file;
    EXPECT_FALSE(file.Open(m_path));
    EXPECT_EQ(file.GetSetAsidePath(), m_path + QStringLiteral(".bad"));
    EXPECT_EQ(ReadBytes(m_path + QStringLiteral(".bad")), broken);
    EXPECT_FALSE(QFileInfo::exists(m_path));
    // No declaration is invented; the root is created in the empty document.
    EXPECT_EQ(file.GetRootElement().nodeName(), QStringLiteral("dialer"));
    // After a set-aside, the save writes the bare root with no declaration.
    ASSERT_TRUE(file.Save(m_path));
    EXPECT_EQ(ReadBytes(m_path), QByteArray("<dialer/>\n"));

    // A second unreadable file does not replace the first one kept.
    ASSERT_TRUE(WriteBytes(m_path, QByteArray("\xff\xfe garbage")));
    // The .bad name is taken, so the next free name is .bad1 and the first kept file stays as it
    // was.
    ConfigXmlFile again;
    EXPECT_FALSE(again.Open(m_path));
    EXPECT_EQ(again.GetSetAsidePath(), m_path + QStringLiteral(".bad1"));
    EXPECT_EQ(ReadBytes(m_path + QStringLiteral(".bad")), broken);
}

TEST_F(ConfigXmlFileTest, FileThatCannotBeReadIsMovedAside)
{
    // Mode 0 does not stop root from reading, so the open would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QByteArray bytes("<dialer><conf><sippsd>pw</sippsd></conf></dialer>");
    ASSERT_TRUE(WriteBytes(m_path, bytes));
    ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), 0), 0);
    ConfigXmlFile file;
    EXPECT_FALSE(file.Open(m_path));
    ASSERT_EQ(file.GetSetAsidePath(), m_path + QStringLiteral(".bad"));
    EXPECT_FALSE(QFileInfo::exists(m_path));
    ::chmod(QFile::encodeName(file.GetSetAsidePath()).constData(), 0600);
    EXPECT_EQ(ReadBytes(file.GetSetAsidePath()), bytes);
}

TEST_F(ConfigXmlFileTest, RootOfAnyNameServes)
{
    ASSERT_TRUE(WriteBytes(m_path, QByteArray("<settings><conf/></settings>")));
    ConfigXmlFile file;
    ASSERT_TRUE(file.Open(m_path));
    EXPECT_EQ(file.GetRootElement().nodeName(), QStringLiteral("settings"));
}

TEST_F(ConfigXmlFileTest, SaveIsPrivateAndLeavesNoTemporaryFiles)
{
    ASSERT_TRUE(WriteBytes(m_path, QByteArray("<dialer/>")));
    // The old file is world-readable, so the 0600 mode after saving comes from the save itself.
    ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), 0644), 0);
    ConfigXmlFile file;
    ASSERT_TRUE(file.Open(m_path));
    XmlSetString(XmlChildElement(file.GetRootElement(), QStringLiteral("sippsd")), QStringLiteral("pw"));
    ASSERT_TRUE(file.Save(m_path));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(FolderEntries(m_dir), QStringList{QStringLiteral("config.xml")});
    EXPECT_EQ(file.GetPath(), m_path);
}

// The new document is over 4096 bytes. Under a 1024-byte limit the write fails part-way, yet the
// old file stays byte for byte and no temporary file is left.
TEST_F(ConfigXmlFileTest, FailedWriteLeavesOldFileByteIdentical)
{
    QByteArray old = ReadBytes(TestDataPath(QStringLiteral("full_config.xml")));
    ASSERT_FALSE(old.isEmpty());
    ASSERT_TRUE(WriteBytes(m_path, old));
    ConfigXmlFile file;
    ASSERT_TRUE(file.Open(m_path));
    QDomNode notes =
        XmlChildElement(XmlChildElement(file.GetRootElement(), QStringLiteral("conf")), QStringLiteral("notes"));
    XmlSetString(notes, QString(4096, QLatin1Char('n')));
    {
        FileSizeLimit limit(1024);  // the new document is larger: the write fails part-way
        EXPECT_FALSE(file.Save(m_path));
    }
    EXPECT_EQ(ReadBytes(m_path), old);
    EXPECT_EQ(FolderEntries(m_dir), QStringList{QStringLiteral("config.xml")});

    // The folder does not exist, so the save fails and the stored path stays the one last saved.
    const QString elsewhere = m_dir.filePath(QStringLiteral("missing/config.xml"));
    EXPECT_FALSE(file.Save(elsewhere));
    EXPECT_EQ(file.GetPath(), m_path);  // unchanged by a failed save
    EXPECT_TRUE(file.Save(m_path));
    EXPECT_NE(ReadBytes(m_path), old);
}

TEST_F(ConfigXmlFileTest, GbkDeclaredFileIsReadAndWrittenInGbk)
{
    // "你好" in GBK is c4 e3 ba c3.
    ASSERT_TRUE(WriteBytes(m_path, QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
                                              "<dialer><conf><notes>\xc4\xe3\xba\xc3</notes></conf></dialer>")));
    ConfigXmlFile file;
    ASSERT_TRUE(file.Open(m_path));
    EXPECT_EQ(file.GetDeclaredEncoding(), QStringLiteral("GBK"));
    QDomNode conf = XmlChildElement(file.GetRootElement(), QStringLiteral("conf"));
    EXPECT_EQ(XmlGetTextOr(XmlChildElement(conf, QStringLiteral("notes"))), QString::fromUtf8("你好"));
    // A character GBK lacks must survive too.
    XmlSetString(XmlChildElement(conf, QStringLiteral("pos")), QString::fromUtf8("再见 \xF0\x9F\x98\x80"));
    ASSERT_TRUE(file.Save(m_path));
    const QByteArray bytes = ReadBytes(m_path);
    // The save keeps the GBK label read from the file and writes the text in GBK bytes.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"GBK\" standalone=\"no\"?>\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\xc4\xe3\xba\xc3"));
    EXPECT_FALSE(bytes.contains("\xe4\xbd\xa0"));  // no UTF-8 bytes under the GBK label

    ConfigXmlFile back;
    ASSERT_TRUE(back.Open(m_path));
    QDomNode conf2 = XmlChildElement(back.GetRootElement(), QStringLiteral("conf"));
    EXPECT_EQ(XmlGetTextOr(XmlChildElement(conf2, QStringLiteral("notes"))), QString::fromUtf8("你好"));
    EXPECT_EQ(XmlGetTextOr(XmlChildElement(conf2, QStringLiteral("pos"))), QString::fromUtf8("再见 \xF0\x9F\x98\x80"));
}

// A file in an encoding the holder cannot decode is treated as unreadable and kept aside with its
// bytes unchanged.
TEST_F(ConfigXmlFileTest, FileInAnUnknownEncodingIsKeptAside)
{
    const QByteArray bytes("<?xml version='1.0' encoding='X-NO-SUCH'?><dialer><n>ok</n></dialer>");
    ASSERT_TRUE(WriteBytes(m_path, bytes));
    ConfigXmlFile file;
    EXPECT_FALSE(file.Open(m_path));
    EXPECT_EQ(ReadBytes(file.GetSetAsidePath()), bytes);
}

// Elements nested thousands deep: the file is kept aside like any unreadable one, and the settings
// that are saved next (defaults) are written without the save running out of stack.
TEST_F(ConfigXmlFileTest, DeeplyNestedFileIsKeptAsideAndTheNextSaveWorks)
{
    // 20000 levels of nesting; LoadFresh sets the file aside, so the password is empty and the
    // later save writes defaults that read back with port 5060.
    const int depth = 20000;
    const QByteArray bytes = "<dialer><conf><sippsd>pw</sippsd></conf>" + QByteArray("<x>").repeated(depth) +
                             QByteArray("</x>").repeated(depth) + "</dialer>";
    ASSERT_TRUE(WriteBytes(m_path, bytes));
    AgentSettings &s = LoadFresh();
    EXPECT_EQ(s.GetSetAsidePath(), m_path + QStringLiteral(".bad"));
    EXPECT_EQ(ReadBytes(s.GetSetAsidePath()), bytes);
    EXPECT_TRUE(s.GetSipPassword().isEmpty());
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(LoadFresh().GetSipPort(), 5060);

    // A file nested as deep as a settings file may be still reads normally.
    const QByteArray shallow = "<dialer><conf><sippsd>pw</sippsd></conf>" + QByteArray("<x>").repeated(200) +
                               QByteArray("</x>").repeated(200) + "</dialer>";
    ASSERT_TRUE(WriteBytes(m_path, shallow));
    AgentSettings &again = LoadFresh();
    // 200 levels read normally: nothing is set aside and the password is read.
    EXPECT_TRUE(again.GetSetAsidePath().isEmpty());
    EXPECT_EQ(again.GetSipPassword(), QStringLiteral("pw"));
    EXPECT_TRUE(again.Save());
}
