// Folder, file and message-loop helpers.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "desktop/ShellFunctions.h"

// Each private slot runs as one test case under QtTest, in the order declared.
class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void appFolderIsTheExecutablesFolder();
    void dataFolderFollowsXdgConfigHome();
    void filePresence();
    void folderTreeCreation();
    void pumpLastsHalfASecondAndDispatches();
};

void ShellTest::appFolderIsTheExecutablesFolder()
{
    QString folder = QStringLiteral("untouched");
    // GetAppFolder returns true and overwrites the placeholder with the executable's folder plus a
    // trailing slash, e.g. "/opt/app" becomes "/opt/app/".
    QVERIFY(GetAppFolder(&folder));
    QCOMPARE(folder, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    QVERIFY(QFileInfo::exists(folder + QCoreApplication::applicationName()) ||
            QFileInfo::exists(QCoreApplication::applicationFilePath()));
    QVERIFY(!GetAppFolder(nullptr));
}

void ShellTest::dataFolderFollowsXdgConfigHome()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // The variable is restored before the comparison, because a failing QCOMPARE returns from the
    // slot at once and would otherwise leave the override in place for later tests.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const QString folder = GetDataFolder();
    qputenv("XDG_CONFIG_HOME", saved);
    // With a temporary folder "/tmp/q1", the expected result is "/tmp/q1/Tarvo/".
    QCOMPARE(folder, dir.path() + QStringLiteral("/Tarvo/"));
    QVERIFY(!QFileInfo::exists(folder));  // looking it up creates nothing
}

void ShellTest::filePresence()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("ringtone.wav"));
    QVERIFY(!IsFilePresent(file));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(IsFilePresent(file));
    QVERIFY(IsFilePresent(dir.path()));  // a folder counts
    QVERIFY(!IsFilePresent(QString()));
}

void ShellTest::folderTreeCreation()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Three levels under the temporary folder are missing, so all of them must be made.
    const QString deep = dir.filePath(QStringLiteral("a/b/Tarvo/"));
    QVERIFY(CreateFolderTree(deep));
    QVERIFY(QFileInfo(deep).isDir());
    // A false result here means nothing new was made; the folder still exists.
    QVERIFY(!CreateFolderTree(deep));  // already there
    QVERIFY(!CreateFolderTree(QString()));

    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file in the path stops the tree from being built beneath it.
    QVERIFY(!CreateFolderTree(dir.filePath(QStringLiteral("file/below"))));
}

void ShellTest::pumpLastsHalfASecondAndDispatches()
{
    bool fired = false;
    // The 50 ms timer is due well inside the pump's half second.
    QTimer::singleShot(50, [&fired] { fired = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    PumpMessages();
    QVERIFY(elapsed.elapsed() >= 500);
    QVERIFY(fired);  // events that arrive during the pump are dispatched
}

// The GUI-less main builds a QCoreApplication, which the application path calls and the timer
// need.
QTEST_GUILESS_MAIN(ShellTest)
#include "test_shell.moc"
