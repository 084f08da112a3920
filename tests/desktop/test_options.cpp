// The Options dialog with its "General" and "SIP Settings" pages and the "Advanced Settings" dialog,
// over a SIP engine on a fake stack: what Cancel and Apply store and save, the autostart entry, the
// codec lists and their arrows, the device combos, the SIP port check and the STUN server.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <mutex>

#include "core/AgentSettings.h"
#include "core/DispositionList.h"
#include "core/SipEngine.h"
#include "core/StringPairList.h"
#include "desktop/ArrowPair.h"
#include "desktop/DialogUnits.h"
#include "desktop/DlgOptions.h"
#include "desktop/DlgSIPAdvanced.h"
#include "desktop/MessageBox.h"
#include "desktop/Resources.h"
#include "desktop/res/OptionsTemplate.h"
#include "desktop/res/resource.h"
#include "support/FreePort.h"
#include "platform/AutoStart.h"
#include "sipstack/FakeStack.h"

namespace {

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The text of dialer/conf/<key> in a settings file, read without the code under test; a null
// string when the element is missing.
QString FileValue(const QString &path, const QString &key)
{
    QDomDocument doc;
    if (!doc.setContent(ReadBytes(path)))
        return QString();
    const QDomElement element = doc.documentElement().firstChildElement(QStringLiteral("conf")).firstChildElement(key);
    return element.isNull() ? QString() : element.text();
}

const QStringList kDefaultEngineCodecs = {QStringLiteral("PCMU/8000/1"), QStringLiteral("PCMA/8000/1"),
                                          QStringLiteral("GSM/8000/1"), QStringLiteral("speex/8000/1"),
                                          QStringLiteral("speex/16000/1")};

QStringList Texts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// A click on a check box's indicator (Qt takes clicks only on the indicator and the text).
void ClickBox(QCheckBox *box)
{
    QVERIFY(box);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

QStringList ComboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

}  // namespace

class OptionsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void advancedStartsAnEngineThatHasNotStarted();  // first: the engine has not started yet
    void optionsShowsTwoPagesAtTheirPlaces();
    void dialogsShowTheProgramIconAndLinuxWording();
    void cancelLeavesSettingsFileAndEntryAsTheyWere();
    void applyStoresBothPagesAndSavesThem();
    void autoStartEntryFollowsTheFirstBox_data();
    void autoStartEntryFollowsTheFirstBox();
    void codecListsFromSettingsAndEngine_data();
    void codecListsFromSettingsAndEngine();
    void arrowsMoveAndOrderCodecs();
    void emptyEnabledListKeepsTheStoredOrder();
    void devicesAreChosenByNameAndSwitchedOnApply();
    void portIsCheckedBeforeAnythingIsStored_data();
    void portIsCheckedBeforeAnythingIsStored();
    void emptiedPortWarnsAndKeepsTheLastNumber();
    void stunChangeOfLetterCaseOnlyIsNotStored();
    void advancedCancelStoresNothing();
    void advancedWithoutEngineEditsOnlyStunIceAndPort();  // deletes the engine: keep last

private:
    void WriteSampleConfig();
    void LoadSettings();
    void SetEngineCodecs(const QStringList &ids);
    void SetDevices(const std::vector<sipstack::AudioDevInfo> &devices);
    QMap<QString, int> Priorities();  // codec id -> priority, as the engine last set them
    QStringList DeviceLog();  // "capture playback" for each time the engine switched devices
    void ClearLog();
    void Select(QListWidget *list, const QString &text);
    void Click(CDlgSIPAdvanced &dlg, int arrowId, int delta);
    void ClickApply(QWidget *dlg);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_configPath;
    QByteArray m_savedXdg;
    int m_sipPort = 0;
    QStringList m_shown;  // message boxes
    FakeStack::Shared m_stackShared;
};

void OptionsTest::initTestCase()
{
    m_savedXdg = qgetenv("XDG_CONFIG_HOME");
    m_sipPort = testsupport::FreePort(1, false);
    QVERIFY(m_sipPort > 0);
    sipstack::Endpoint::setBackendFactory([this] { return std::make_unique<FakeStack>(m_stackShared); });
    QVERIFY(SipEngine::Instance());  // made, not started
}

void OptionsTest::cleanupTestCase()
{
    SipEngine::DeleteInstance();
    sipstack::Endpoint::setBackendFactory({});
    qputenv("XDG_CONFIG_HOME", m_savedXdg);
}

// Each test: a private configuration folder (settings file and autostart entry) and a settings file
// with every field of the dialogs filled.
void OptionsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
    m_configPath = m_dir->filePath(QStringLiteral("config.xml"));
    m_shown.clear();
    SetMessageBoxHook(
        [this](QWidget *, const QString &text, const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) {
            m_shown << text;
            return int(QMessageBox::Ok);
        });
    SetEngineCodecs(kDefaultEngineCodecs);
    SetDevices({{"Mic A", 1, 0, ""}, {"Headset", 1, 1, ""}, {"Speaker A", 0, 2, ""}, {"Mic B", 1, 0, ""}});
    WriteSampleConfig();
    LoadSettings();
    ClearLog();
}

void OptionsTest::cleanup()
{
    SetMessageBoxHook({});
    AgentSettings::DeleteInstance();
    DispositionList::DeleteInstance();
    StringPairList::DeleteGreetingList();
    StringPairList::DeleteTransferList();
    m_dir.reset();
}

void OptionsTest::WriteSampleConfig()
{
    const QByteArray xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                                          "<dialer>\n"
                                          "  <conf>\n"
                                          "    <autostart>false</autostart>\n"
                                          "    <autoanswer>true</autoanswer>\n"
                                          "    <ringing>false</ringing>\n"
                                          "    <sipdomain>pbx.example.test</sipdomain>\n"
                                          "    <sipauthoruser>agent7</sipauthoruser>\n"
                                          "    <sippsd>s3cret</sippsd>\n"
                                          "    <sipproxy>proxy.example.test</sipproxy>\n"
                                          "    <sipport>%1</sipport>\n"
                                          "    <acodecs>G711 uLaw/8000/1;G711 aLaw/8000/1;</acodecs>\n"
                                          "    <sipmic>mic b</sipmic>\n"
                                          "    <sipspk>Gone</sipspk>\n"
                                          "    <stunserver>stun.example.test</stunserver>\n"
                                          "    <ice>false</ice>\n"
                                          "  </conf>\n"
                                          "</dialer>\n")
                               .arg(m_sipPort)
                               .toUtf8();
    QVERIFY(WriteBytes(m_configPath, xml));
}

void OptionsTest::LoadSettings()
{
    AgentSettings *settings = AgentSettings::Instance();
    settings->SetConfigPath(m_configPath);
    QVERIFY(settings->OpenXmlFile());
    QVERIFY(settings->Load());
}

void OptionsTest::SetEngineCodecs(const QStringList &ids)
{
    std::lock_guard<std::mutex> lock(m_stackShared.mutex);
    m_stackShared.codecs.clear();
    for (const QString &id : ids)
        m_stackShared.codecs.push_back({id.toStdString(), 128, ""});
}

void OptionsTest::SetDevices(const std::vector<sipstack::AudioDevInfo> &devices)
{
    std::lock_guard<std::mutex> lock(m_stackShared.mutex);
    m_stackShared.devices = devices;
}

QMap<QString, int> OptionsTest::Priorities()
{
    QMap<QString, int> priorities;
    std::lock_guard<std::mutex> lock(m_stackShared.mutex);
    for (const auto &[id, priority] : m_stackShared.priorities)
        priorities.insert(QString::fromStdString(id), priority);
    return priorities;
}

QStringList OptionsTest::DeviceLog()
{
    std::lock_guard<std::mutex> lock(m_stackShared.mutex);
    QStringList calls;
    for (int i = 0; i < m_stackShared.setDevicesCalls; ++i)
        calls << QStringLiteral("%1 %2").arg(m_stackShared.capture).arg(m_stackShared.playback);
    return calls;
}

void OptionsTest::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_stackShared.mutex);
    m_stackShared.log.clear();
    m_stackShared.priorities.clear();
    m_stackShared.setDevicesCalls = 0;
    m_stackShared.capture = sipstack::kDefaultCaptureDev;
    m_stackShared.playback = sipstack::kDefaultPlaybackDev;
}

void OptionsTest::Select(QListWidget *list, const QString &text)
{
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.first());
    QVERIFY(found.first()->isSelected());
}

// A click on one arrow of a pair: delta -1 is the right or upper arrow, +1 the left or lower one.
void OptionsTest::Click(CDlgSIPAdvanced &dlg, int arrowId, int delta)
{
    auto *pair = GetDlgItemAs<CArrowPair>(&dlg, arrowId);
    QVERIFY(pair);
    QTest::mouseClick(delta < 0 ? pair->decreaseButton() : pair->increaseButton(), Qt::LeftButton);
}

void OptionsTest::ClickApply(QWidget *dlg)
{
    auto *apply = qobject_cast<QPushButton *>(GetDlgItem(dlg, kAcceptButtonId));
    QVERIFY(apply);
    QCOMPARE(apply->text(), QStringLiteral("Apply"));
    QTest::mouseClick(apply, Qt::LeftButton);
}

// Options and Advanced Settings carry the program's icon (the application has none of its own
// here, so a dialog without one shows none); the first box speaks of logging in.
void OptionsTest::dialogsShowTheProgramIconAndLinuxWording()
{
    QVERIFY(QApplication::windowIcon().isNull());
    InitDesktopResources();
    const QImage program = QIcon(QString::fromLatin1(kAppIconPath)).pixmap(32, 32).toImage();
    QVERIFY(!program.isNull());
    CDlgOptions options;
    CDlgSIPAdvanced advanced;
    for (QWidget *dlg : {static_cast<QWidget *>(&options), static_cast<QWidget *>(&advanced)}) {
        QVERIFY2(!dlg->windowIcon().isNull(), qPrintable(dlg->windowTitle()));
        QCOMPARE(dlg->windowIcon().pixmap(32, 32).toImage(), program);
    }
    QCOMPARE(GetDlgItemAs<QCheckBox>(&options.m_generalPage, IDC_AUTOSTART)->text(),
             QStringLiteral("Start when I log in"));
}

void OptionsTest::optionsShowsTwoPagesAtTheirPlaces()
{
    CDlgOptions dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(dlg.size(), DluToPixels(&dlg, 0, 0, 316, 182).size());
    QCOMPARE(qobject_cast<QPushButton *>(GetDlgItem(&dlg, kRejectButtonId))->text(), QStringLiteral("Cancel"));
    QVERIFY(qobject_cast<QPushButton *>(GetDlgItem(&dlg, kAcceptButtonId))->isDefault());
    QTabWidget *tabs = dlg.m_tabCtrl;
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("General"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("SIP Settings"));

    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Each page at its template's place (10,20 units), or lower where the tabs need more room, and
    // wholly on the tab widget's panel.
    const QPoint pageOrigin = DluToPixels(&dlg, kOptionsPageX, kOptionsPageY, 0, 0).topLeft();
    const auto checkPlace = [&](QWidget *page) {
        const QRect placed(page->mapTo(&dlg, QPoint(0, 0)), page->size());
        QCOMPARE(placed.size(), DluToPixels(&dlg, 0, 0, 265, 126).size());
        QCOMPARE(placed.x(), pageOrigin.x());
        QVERIFY(placed.y() >= pageOrigin.y());
        const QRect panel(page->parentWidget()->mapTo(&dlg, QPoint(0, 0)), page->parentWidget()->size());
        QVERIFY2(panel.contains(placed), qPrintable(QStringLiteral("page %1,%2 %3x%4 outside panel %5,%6 %7x%8")
                                                        .arg(placed.x())
                                                        .arg(placed.y())
                                                        .arg(placed.width())
                                                        .arg(placed.height())
                                                        .arg(panel.x())
                                                        .arg(panel.y())
                                                        .arg(panel.width())
                                                        .arg(panel.height())));
    };
    QVERIFY(dlg.m_generalPage.isVisible());
    QVERIFY(!dlg.m_sipPage.isVisible());
    checkPlace(&dlg.m_generalPage);
    tabs->setCurrentIndex(1);
    QVERIFY(!dlg.m_generalPage.isVisible());
    QVERIFY(dlg.m_sipPage.isVisible());
    checkPlace(&dlg.m_sipPage);

    // The pages start from the settings.
    QCOMPARE(GetDlgItemAs<QCheckBox>(&dlg.m_generalPage, IDC_AUTOSTART)->isChecked(), false);
    QCOMPARE(GetDlgItemAs<QCheckBox>(&dlg.m_generalPage, IDC_AUTO_ANSWER)->isChecked(), true);
    QCOMPARE(GetDlgItemAs<QCheckBox>(&dlg.m_generalPage, IDC_PLAY_RINGTONE)->isChecked(), false);
    QCOMPARE(GetDlgItemAs<QLineEdit>(&dlg.m_sipPage, IDC_SIP_DOMAIN)->text(), QStringLiteral("pbx.example.test"));
    QCOMPARE(GetDlgItemAs<QLineEdit>(&dlg.m_sipPage, IDC_SIP_USER_ID)->text(), QStringLiteral("agent7"));
    auto *password = GetDlgItemAs<QLineEdit>(&dlg.m_sipPage, IDC_SIP_PASSWORD);
    QCOMPARE(password->text(), QStringLiteral("s3cret"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(GetDlgItemAs<QLineEdit>(&dlg.m_sipPage, IDC_SIP_PROXY)->text(), QStringLiteral("proxy.example.test"));

    // "Advanced Settings" runs the advanced dialog modally over the page.
    QString seenTitle;
    QTimer::singleShot(0, this, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            seenTitle = modal->windowTitle();
            qobject_cast<QDialog *>(modal)->reject();
        }
    });
    QTest::mouseClick(GetDlgItemAs<QPushButton>(&dlg.m_sipPage, IDC_ADVANCED_SETTINGS), Qt::LeftButton);
    QCOMPARE(seenTitle, QStringLiteral("Advanced Settings"));
}

void OptionsTest::cancelLeavesSettingsFileAndEntryAsTheyWere()
{
    const QByteArray before = ReadBytes(m_configPath);
    const AgentSettingsValues values = AgentSettings::Instance()->GetValues();
    {
        CDlgOptions dlg;
        dlg.show();
        ClickBox(GetDlgItemAs<QCheckBox>(&dlg.m_generalPage, IDC_AUTOSTART));
        ClickBox(GetDlgItemAs<QCheckBox>(&dlg.m_generalPage, IDC_PLAY_RINGTONE));
        dlg.m_tabCtrl->setCurrentIndex(1);
        auto *domain = GetDlgItemAs<QLineEdit>(&dlg.m_sipPage, IDC_SIP_DOMAIN);
        domain->selectAll();
        QTest::keyClicks(domain, QStringLiteral("other.example.test"));
        QCOMPARE(dlg.m_sipPage.m_strDomain, QStringLiteral("other.example.test"));
        QTest::mouseClick(GetDlgItemAs<QPushButton>(&dlg, kRejectButtonId), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }
    QCOMPARE(ReadBytes(m_configPath), before);
    QVERIFY(AgentSettings::Instance()->GetValues() == values);
    QVERIFY(!QFileInfo::exists(AutoStartEntryPath()));
}

void OptionsTest::applyStoresBothPagesAndSavesThem()
{
    {
        CDlgOptions dlg;
        dlg.show();
        ClickBox(GetDlgItemAs<QCheckBox>(&dlg.m_generalPage, IDC_AUTOSTART));
        ClickBox(GetDlgItemAs<QCheckBox>(&dlg.m_generalPage, IDC_AUTO_ANSWER));
        ClickBox(GetDlgItemAs<QCheckBox>(&dlg.m_generalPage, IDC_PLAY_RINGTONE));
        dlg.m_tabCtrl->setCurrentIndex(1);
        const struct {
            int id;
            QString text;
        } edits[] = {{IDC_SIP_USER_ID, QStringLiteral("agent8")},
                     {IDC_SIP_PASSWORD, QStringLiteral(" pass word ")},  // stored as typed, spaces too
                     {IDC_SIP_DOMAIN, QStringLiteral("sip.example.test")},
                     {IDC_SIP_PROXY, QString()}};
        for (const auto &e : edits) {
            auto *edit = GetDlgItemAs<QLineEdit>(&dlg.m_sipPage, e.id);
            edit->selectAll();
            if (e.text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
            else
                QTest::keyClicks(edit, e.text);
        }
        // Back on the first tab: the hidden page's edits are applied all the same.
        dlg.m_tabCtrl->setCurrentIndex(0);
        ClickApply(&dlg);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
    const AgentSettingsValues v = AgentSettings::Instance()->GetValues();
    QCOMPARE(v.autostart, true);
    QCOMPARE(v.autoanswer, false);
    QCOMPARE(v.ringing, true);
    QCOMPARE(v.sipauthoruser, QStringLiteral("agent8"));
    QCOMPARE(v.sippsd, QStringLiteral(" pass word "));
    QCOMPARE(v.sipdomain, QStringLiteral("sip.example.test"));
    QCOMPARE(v.sipproxy, QString());

    const struct {
        const char *key;
        QString value;
    } expected[] = {
        {"autostart", QStringLiteral("true")},
        {"autoanswer", QStringLiteral("false")},
        {"ringing", QStringLiteral("true")},
        {"sipauthoruser", QStringLiteral("agent8")},
        {"sippsd", QStringLiteral(" pass word ")},
        {"sipdomain", QStringLiteral("sip.example.test")},
        {"sipproxy", QString("")},
        // What the pages do not edit stays as it was.
        {"sipport", QString::number(m_sipPort)},
        {"acodecs", QStringLiteral("G711 uLaw/8000/1;G711 aLaw/8000/1;")},
        {"stunserver", QStringLiteral("stun.example.test")},
    };
    for (const auto &e : expected)
        QCOMPARE(FileValue(m_configPath, QLatin1String(e.key)), e.value);
    QVERIFY(QFileInfo::exists(AutoStartEntryPath()));
}

// Apply runs with the first box as it stands; an existing entry is the user's and stays as it is.
void OptionsTest::autoStartEntryFollowsTheFirstBox_data()
{
    QTest::addColumn<QByteArray>("existing");  // empty: no entry
    QTest::addColumn<bool>("folderIsAFile");  // the autostart folder's name is taken by a file
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("expected");  // "created", "kept", "absent"

    QTest::newRow("absent, ticked: created") << QByteArray() << false << true << "created";
    QTest::newRow("present, ticked: kept")
        << QByteArray("[Desktop Entry]\nExec=/opt/old/TarvoRemoteAgent\n") << false << true << "kept";
    QTest::newRow("present, cleared: removed") << QByteArray("[Desktop Entry]\n") << false << false << "absent";
    QTest::newRow("absent, cleared: nothing") << QByteArray() << false << false << "absent";
    QTest::newRow("cannot be written: flags saved anyway") << QByteArray() << true << true << "absent";
}

void OptionsTest::autoStartEntryFollowsTheFirstBox()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, folderIsAFile);
    QFETCH(bool, tick);
    QFETCH(QString, expected);

    const QString entry = AutoStartEntryPath();
    QCOMPARE(entry, m_dir->path() + QStringLiteral("/autostart/TarvoRemoteAgent.desktop"));
    if (folderIsAFile)
        QVERIFY(WriteBytes(m_dir->filePath(QStringLiteral("autostart")), "not a folder"));
    if (!existing.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(entry).path()));
        QVERIFY(WriteBytes(entry, existing));
    }
    {
        CDlgOptions dlg;
        auto *box = GetDlgItemAs<QCheckBox>(&dlg.m_generalPage, IDC_AUTOSTART);
        dlg.show();
        if (box->isChecked() != tick)
            ClickBox(box);
        ClickApply(&dlg);
    }
    QCOMPARE(FileValue(m_configPath, QStringLiteral("autostart")),
             tick ? QStringLiteral("true") : QStringLiteral("false"));
    if (expected == QLatin1String("absent")) {
        QVERIFY(!QFileInfo::exists(entry));
    } else if (expected == QLatin1String("kept")) {
        QCOMPARE(ReadBytes(entry), existing);
    } else {
        const QString text = QString::fromUtf8(ReadBytes(entry));
        QVERIFY2(text.startsWith(QStringLiteral("[Desktop Entry]\n")), qPrintable(text));
        const QString exec = QStringLiteral("\nExec=\"") + QCoreApplication::applicationFilePath() + "\"\n";
        QVERIFY2(text.contains(exec), qPrintable(text));
    }
}

void OptionsTest::advancedStartsAnEngineThatHasNotStarted()
{
    SipEngine *engine = SipEngine::Existing();
    QVERIFY(engine);
    QVERIFY(!engine->m_bStarted);
    CDlgSIPAdvanced dlg;
    QCOMPARE(dlg.m_pEngine, engine);
    QVERIFY(engine->m_bStarted);
    QVERIFY(GetDlgItemAs<QListWidget>(&dlg, IDC_AVAILABLE_CODECS)->count() > 0);
}

void OptionsTest::codecListsFromSettingsAndEngine_data()
{
    QTest::addColumn<QStringList>("engine");  // the stack's codec ids, in its order
    QTest::addColumn<QString>("acodecs");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QString>("applied");  // "acodecs" after Apply
    QTest::addColumn<QStringList>("priorities");  // what the stack is told after every codec was set to 0

    QTest::newRow("default order") << kDefaultEngineCodecs << "G711 uLaw/8000/1;G711 aLaw/8000/1;"
                                   << QStringList{"G711 uLaw/8000/1", "G711 aLaw/8000/1"}
                                   << QStringList{"GSM/8000/1", "speex/8000/1", "speex/16000/1"}
                                   << "G711 uLaw/8000/1;G711 aLaw/8000/1"
                                   << QStringList{"PCMU/8000/1 255", "PCMA/8000/1 254"};
    QTest::newRow("settings' order, not the engine's")
        << kDefaultEngineCodecs << "speex/16000/1;G711 aLaw/8000/1" << QStringList{"speex/16000/1", "G711 aLaw/8000/1"}
        << QStringList{"G711 uLaw/8000/1", "GSM/8000/1", "speex/8000/1"} << "speex/16000/1;G711 aLaw/8000/1"
        << QStringList{"speex/16000/1 255", "PCMA/8000/1 254"};
    // The stack's "G726-32/8000/1" lies inside its "AAL2-G726-32/8000/1": still available.
    QTest::newRow("a name inside another stays available")
        << QStringList{"G726-32/8000/1", "AAL2-G726-32/8000/1", "PCMU/8000/1"}
        << "AAL2-G726-32/8000/1;G711 uLaw/8000/1;" << QStringList{"AAL2-G726-32/8000/1", "G711 uLaw/8000/1"}
        << QStringList{"G726-32/8000/1"} << "AAL2-G726-32/8000/1;G711 uLaw/8000/1"
        << QStringList{"AAL2-G726-32/8000/1 255", "PCMU/8000/1 254"};
    QTest::newRow("a name the engine lacks is kept and written back")
        << kDefaultEngineCodecs << ";SILK/24000/1;;G711 uLaw/8000/1;" << QStringList{"SILK/24000/1", "G711 uLaw/8000/1"}
        << QStringList{"G711 aLaw/8000/1", "GSM/8000/1", "speex/8000/1", "speex/16000/1"}
        << "SILK/24000/1;G711 uLaw/8000/1" << QStringList{"SILK/24000/1 255", "PCMU/8000/1 254"};
    QTest::newRow("engine without codecs") << QStringList() << "G711 uLaw/8000/1;" << QStringList{"G711 uLaw/8000/1"}
                                           << QStringList() << "G711 uLaw/8000/1" << QStringList{"PCMU/8000/1 255"};
}

void OptionsTest::codecListsFromSettingsAndEngine()
{
    QFETCH(QStringList, engine);
    QFETCH(QString, acodecs);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, available);
    QFETCH(QString, applied);
    QFETCH(QStringList, priorities);

    SetEngineCodecs(engine);
    AgentSettings::Instance()->SetAudioCodecs(acodecs);
    CDlgSIPAdvanced dlg;
    QCOMPARE(Texts(GetDlgItemAs<QListWidget>(&dlg, IDC_ENABLED_CODECS)), enabled);
    QCOMPARE(Texts(GetDlgItemAs<QListWidget>(&dlg, IDC_AVAILABLE_CODECS)), available);
    ClearLog();
    dlg.show();
    ClickApply(&dlg);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(AgentSettings::Instance()->GetAudioCodecs(), applied);
    QCOMPARE(FileValue(m_configPath, QStringLiteral("acodecs")), applied);
    // Every codec of the engine is disabled, then the enabled names get 255, 254, ...
    QMap<QString, int> expected;
    for (const QString &id : engine)
        expected.insert(id, 0);
    for (const QString &line : priorities)
        expected.insert(line.section(QLatin1Char(' '), 0, 0), line.section(QLatin1Char(' '), 1).toInt());
    QCOMPARE(Priorities(), expected);
}

void OptionsTest::arrowsMoveAndOrderCodecs()
{
    CDlgSIPAdvanced dlg;
    dlg.show();
    auto *availableList = GetDlgItemAs<QListWidget>(&dlg, IDC_AVAILABLE_CODECS);
    auto *enabledList = GetDlgItemAs<QListWidget>(&dlg, IDC_ENABLED_CODECS);
    const auto state = [&] { return Texts(enabledList) + QStringList{"|"} + Texts(availableList); };
    const auto selected = [](QListWidget *list) {
        const auto items = list->selectedItems();
        return items.isEmpty() ? QString() : items.first()->text();
    };
    QCOMPARE(state(),
             (QStringList{"G711 uLaw/8000/1", "G711 aLaw/8000/1", "|", "GSM/8000/1", "speex/8000/1", "speex/16000/1"}));

    // Nothing selected: the arrows do nothing.
    Click(dlg, IDC_CODEC_MOVE, -1);
    Click(dlg, IDC_CODEC_MOVE, +1);
    Click(dlg, IDC_CODEC_ORDER, -1);
    Click(dlg, IDC_CODEC_ORDER, +1);
    QCOMPARE(state(),
             (QStringList{"G711 uLaw/8000/1", "G711 aLaw/8000/1", "|", "GSM/8000/1", "speex/8000/1", "speex/16000/1"}));

    // The right arrow moves the selected available codec to the end of the enabled list.
    Select(availableList, QStringLiteral("GSM/8000/1"));
    Click(dlg, IDC_CODEC_MOVE, -1);
    QCOMPARE(state(),
             (QStringList{"G711 uLaw/8000/1", "G711 aLaw/8000/1", "GSM/8000/1", "|", "speex/8000/1", "speex/16000/1"}));
    QCOMPARE(selected(availableList), QString());
    QCOMPARE(selected(enabledList), QString());

    // Up at the top and down at the bottom do nothing; the selection moves with the codec.
    Select(enabledList, QStringLiteral("G711 uLaw/8000/1"));
    Click(dlg, IDC_CODEC_ORDER, -1);
    QCOMPARE(Texts(enabledList).first(), QStringLiteral("G711 uLaw/8000/1"));
    Click(dlg, IDC_CODEC_ORDER, +1);
    Click(dlg, IDC_CODEC_ORDER, +1);
    Click(dlg, IDC_CODEC_ORDER, +1);
    QCOMPARE(Texts(enabledList), (QStringList{"G711 aLaw/8000/1", "GSM/8000/1", "G711 uLaw/8000/1"}));
    QCOMPARE(selected(enabledList), QStringLiteral("G711 uLaw/8000/1"));
    Click(dlg, IDC_CODEC_ORDER, -1);
    QCOMPARE(Texts(enabledList), (QStringList{"G711 aLaw/8000/1", "G711 uLaw/8000/1", "GSM/8000/1"}));
    QCOMPARE(enabledList->currentRow(), 1);

    // The left arrow takes the selected enabled codec back to the end of the available list.
    Select(enabledList, QStringLiteral("G711 aLaw/8000/1"));
    Click(dlg, IDC_CODEC_MOVE, +1);
    QCOMPARE(state(),
             (QStringList{"G711 uLaw/8000/1", "GSM/8000/1", "|", "speex/8000/1", "speex/16000/1", "G711 aLaw/8000/1"}));

    // The arrow keys work while the pair has the focus.
    Select(availableList, QStringLiteral("speex/16000/1"));
    auto *move = GetDlgItemAs<CArrowPair>(&dlg, IDC_CODEC_MOVE);
    QTest::keyClick(move, Qt::Key_Right);
    Select(enabledList, QStringLiteral("speex/16000/1"));
    QTest::keyClick(GetDlgItemAs<CArrowPair>(&dlg, IDC_CODEC_ORDER), Qt::Key_Up);
    QCOMPARE(Texts(enabledList), (QStringList{"G711 uLaw/8000/1", "speex/16000/1", "GSM/8000/1"}));

    ClearLog();
    ClickApply(&dlg);
    QCOMPARE(AgentSettings::Instance()->GetAudioCodecs(), QStringLiteral("G711 uLaw/8000/1;speex/16000/1;GSM/8000/1"));
    const QMap<QString, int> expected = {
        {"PCMU/8000/1", 255}, {"speex/16000/1", 254}, {"GSM/8000/1", 253}, {"PCMA/8000/1", 0}, {"speex/8000/1", 0}};
    QCOMPARE(Priorities(), expected);
}

// A call needs a codec: with every codec moved out, Apply keeps the stored order, tells the engine
// nothing, and with nothing else changed saves nothing.
void OptionsTest::emptyEnabledListKeepsTheStoredOrder()
{
    const QByteArray before = ReadBytes(m_configPath);
    CDlgSIPAdvanced dlg;
    dlg.show();
    auto *enabledList = GetDlgItemAs<QListWidget>(&dlg, IDC_ENABLED_CODECS);
    while (enabledList->count() > 0) {
        enabledList->setCurrentRow(0);
        Click(dlg, IDC_CODEC_MOVE, +1);
    }
    QCOMPARE(GetDlgItemAs<QListWidget>(&dlg, IDC_AVAILABLE_CODECS)->count(), kDefaultEngineCodecs.size());
    ClearLog();
    ClickApply(&dlg);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(AgentSettings::Instance()->GetAudioCodecs(), QStringLiteral("G711 uLaw/8000/1;G711 aLaw/8000/1;"));
    QVERIFY(Priorities().isEmpty());
    QCOMPARE(ReadBytes(m_configPath), before);
}

void OptionsTest::devicesAreChosenByNameAndSwitchedOnApply()
{
    // Two capture devices whose names differ in letter case only: the last match is selected.
    SetDevices({{"Mic A", 1, 0, ""},
                {"Headset", 1, 1, ""},
                {"mic b", 1, 0, ""},
                {"Speaker A", 0, 2, ""},
                {"Mic B", 1, 0, ""}});
    {
        CDlgSIPAdvanced dlg;
        auto *mic = GetDlgItemAs<QComboBox>(&dlg, IDC_MICROPHONE);
        auto *speaker = GetDlgItemAs<QComboBox>(&dlg, IDC_SPEAKER);
        QCOMPARE(ComboTexts(mic), (QStringList{"Mic A", "Headset", "mic b", "Mic B"}));
        QCOMPARE(ComboTexts(speaker), (QStringList{"Headset", "Speaker A"}));
        QCOMPARE(mic->currentText(), QStringLiteral("Mic B"));  // "sipmic" is "mic b"
        QCOMPARE(speaker->currentText(), QStringLiteral("Headset"));  // "Gone": the first device
        // Untouched combos store nothing and switch nothing.
        dlg.show();
        ClickApply(&dlg);
        QCOMPARE(DeviceLog(), QStringList());
        QCOMPARE(AgentSettings::Instance()->GetSipMic(), QStringLiteral("mic b"));
        QCOMPARE(AgentSettings::Instance()->GetSipSpeaker(), QStringLiteral("Gone"));
    }
    {
        // Away and back to the same device still counts as a change.
        CDlgSIPAdvanced dlg;
        dlg.show();
        auto *mic = GetDlgItemAs<QComboBox>(&dlg, IDC_MICROPHONE);
        mic->setFocus();
        QTest::keyClick(mic, Qt::Key_Up);
        QCOMPARE(mic->currentText(), QStringLiteral("mic b"));
        QTest::keyClick(mic, Qt::Key_Down);
        QCOMPARE(mic->currentText(), QStringLiteral("Mic B"));
        QVERIFY(dlg.m_bDevicesChanged);
        ClickApply(&dlg);
        // The stack's device ids: "Mic B" is device 4, "Headset" device 1.
        QCOMPARE(DeviceLog(), QStringList{"4 1"});
        QCOMPARE(AgentSettings::Instance()->GetSipMic(), QStringLiteral("Mic B"));
        QCOMPARE(AgentSettings::Instance()->GetSipSpeaker(), QStringLiteral("Headset"));
        QCOMPARE(FileValue(m_configPath, QStringLiteral("sipspk")), QStringLiteral("Headset"));
    }
}

// Every other value is changed too: a refused port must keep all of them out of the settings, the
// file and the engine.
void OptionsTest::portIsCheckedBeforeAnythingIsStored_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("refusal");  // the box a refused port shows
    const QString range = QStringLiteral("Enter a port number from 1 to 65535.");
    QTest::newRow("0") << "0" << false << range;
    QTest::newRow("1") << "1" << true << QString();
    QTest::newRow("5060") << "5060" << true << QString();
    QTest::newRow("65535") << "65535" << true << QString();
    QTest::newRow("65536") << "65536" << false << range;
    QTest::newRow("70000") << "70000" << false << range;
    QTest::newRow("too long for a number") << "99999999999" << false << range;
    QTest::newRow("empty") << "" << false << "Enter a positive integer.";
}

void OptionsTest::portIsCheckedBeforeAnythingIsStored()
{
    QFETCH(QString, port);
    QFETCH(bool, accepted);
    QFETCH(QString, refusal);

    const QByteArray fileBefore = ReadBytes(m_configPath);
    const AgentSettingsValues before = AgentSettings::Instance()->GetValues();
    CDlgSIPAdvanced dlg;
    dlg.show();
    auto *enabledList = GetDlgItemAs<QListWidget>(&dlg, IDC_ENABLED_CODECS);
    Select(enabledList, QStringLiteral("G711 aLaw/8000/1"));
    Click(dlg, IDC_CODEC_ORDER, -1);
    auto *mic = GetDlgItemAs<QComboBox>(&dlg, IDC_MICROPHONE);
    QTest::keyClick(mic, Qt::Key_Up);
    auto *stun = GetDlgItemAs<QLineEdit>(&dlg, IDC_STUN_SERVER);
    stun->selectAll();
    QTest::keyClicks(stun, QStringLiteral("stun2.example.test"));
    ClickBox(GetDlgItemAs<QCheckBox>(&dlg, IDC_ENABLE_ICE));
    auto *portEdit = GetDlgItemAs<QLineEdit>(&dlg, IDC_SIP_PORT);
    portEdit->clear();
    QTest::keyClicks(portEdit, port);
    QCOMPARE(portEdit->text(), port);
    ClearLog();
    m_shown.clear();
    ClickApply(&dlg);

    if (!accepted) {
        QCOMPARE(m_shown, QStringList{refusal});
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.result() != int(QDialog::Accepted));
        QVERIFY(AgentSettings::Instance()->GetValues() == before);
        QCOMPARE(ReadBytes(m_configPath), fileBefore);
        QVERIFY(Priorities().isEmpty());
        QCOMPARE(DeviceLog(), QStringList());
        return;
    }
    // The stack, started by the dialog, keeps its port: the agent is told when the new one is used.
    QVERIFY(SipEngine::Existing() && SipEngine::Existing()->m_bStarted);
    QCOMPARE(m_shown, port.toInt() == m_sipPort
                          ? QStringList()
                          : QStringList{QStringLiteral("The SIP port %1 is used from the next start of Tarvo Remote "
                                                       "Agent.")
                                            .arg(port)});
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    const AgentSettingsValues v = AgentSettings::Instance()->GetValues();
    QCOMPARE(v.sipport, port.toInt());
    QCOMPARE(v.stunserver, QStringLiteral("stun2.example.test"));
    QCOMPARE(v.ice, true);
    QCOMPARE(v.acodecs, QStringLiteral("G711 aLaw/8000/1;G711 uLaw/8000/1"));
    QCOMPARE(v.sipmic, QStringLiteral("Headset"));
    QCOMPARE(FileValue(m_configPath, QStringLiteral("sipport")), port);
    QCOMPARE(FileValue(m_configPath, QStringLiteral("ice")), QStringLiteral("true"));
}

// Emptying the port while typing warns at once and keeps the last number; the edit takes digits only.
void OptionsTest::emptiedPortWarnsAndKeepsTheLastNumber()
{
    CDlgSIPAdvanced dlg;
    dlg.show();
    QCOMPARE(dlg.m_nPort, unsigned(m_sipPort));
    auto *portEdit = GetDlgItemAs<QLineEdit>(&dlg, IDC_SIP_PORT);
    QCOMPARE(portEdit->text(), QString::number(m_sipPort));
    portEdit->selectAll();
    QTest::keyClicks(portEdit, QStringLiteral("5a0-7 0"));
    QCOMPARE(portEdit->text(), QStringLiteral("5070"));
    QCOMPARE(dlg.m_nPort, 5070u);
    QCOMPARE(m_shown, QStringList());
    auto *stun = GetDlgItemAs<QLineEdit>(&dlg, IDC_STUN_SERVER);
    portEdit->clear();
    QCOMPARE(m_shown, QStringList{"Enter a positive integer."});
    QCOMPARE(dlg.m_nPort, 5070u);
    // Values read before the port are taken all the same.
    QTest::keyClicks(stun, QStringLiteral("x"));
    QCOMPARE(dlg.m_strStun, QStringLiteral("stun.example.testx"));
    QCOMPARE(dlg.m_nPort, 5070u);
}

void OptionsTest::stunChangeOfLetterCaseOnlyIsNotStored()
{
    const struct {
        QString typed;
        QString stored;
    } cases[] = {
        {QStringLiteral("STUN.Example.TEST"), QStringLiteral("stun.example.test")},
        {QStringLiteral("stun.example.net"), QStringLiteral("stun.example.net")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        CDlgSIPAdvanced dlg;
        dlg.show();
        auto *stun = GetDlgItemAs<QLineEdit>(&dlg, IDC_STUN_SERVER);
        stun->setText(c.typed);
        ClickApply(&dlg);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(AgentSettings::Instance()->GetStunServer(), c.stored);
        QCOMPARE(FileValue(m_configPath, QStringLiteral("stunserver")), c.stored);
        // Back to the start for the next case.
        AgentSettings::Instance()->SetStunServer(QStringLiteral("stun.example.test"));
    }
}

void OptionsTest::advancedCancelStoresNothing()
{
    const QByteArray before = ReadBytes(m_configPath);
    const AgentSettingsValues values = AgentSettings::Instance()->GetValues();
    CDlgSIPAdvanced dlg;
    dlg.show();
    Select(GetDlgItemAs<QListWidget>(&dlg, IDC_AVAILABLE_CODECS), QStringLiteral("GSM/8000/1"));
    Click(dlg, IDC_CODEC_MOVE, -1);
    QTest::keyClick(GetDlgItemAs<QComboBox>(&dlg, IDC_MICROPHONE), Qt::Key_Up);
    GetDlgItemAs<QLineEdit>(&dlg, IDC_STUN_SERVER)->setText(QStringLiteral("stun.other.test"));
    GetDlgItemAs<QLineEdit>(&dlg, IDC_SIP_PORT)->setText(QStringLiteral("5070"));
    ClearLog();
    QTest::mouseClick(GetDlgItemAs<QPushButton>(&dlg, kRejectButtonId), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(ReadBytes(m_configPath), before);
    QVERIFY(AgentSettings::Instance()->GetValues() == values);
    QVERIFY(Priorities().isEmpty());
    QCOMPARE(DeviceLog(), QStringList());
}

void OptionsTest::advancedWithoutEngineEditsOnlyStunIceAndPort()
{
    SipEngine::DeleteInstance();
    QCOMPARE(SipEngine::Existing(), nullptr);
    {
        CDlgSIPAdvanced dlg;
        QCOMPARE(SipEngine::Existing(), nullptr);  // none is made
        QCOMPARE(GetDlgItemAs<QListWidget>(&dlg, IDC_AVAILABLE_CODECS)->count(), 0);
        QCOMPARE(GetDlgItemAs<QListWidget>(&dlg, IDC_ENABLED_CODECS)->count(), 0);
        QCOMPARE(GetDlgItemAs<QComboBox>(&dlg, IDC_MICROPHONE)->count(), 0);
        QCOMPARE(GetDlgItemAs<QComboBox>(&dlg, IDC_SPEAKER)->count(), 0);
        QCOMPARE(GetDlgItemAs<QLineEdit>(&dlg, IDC_STUN_SERVER)->text(), QStringLiteral("stun.example.test"));
        dlg.show();
        GetDlgItemAs<QLineEdit>(&dlg, IDC_SIP_PORT)->setText(QStringLiteral("5070"));
        ClickApply(&dlg);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
    const AgentSettingsValues v = AgentSettings::Instance()->GetValues();
    QCOMPARE(v.sipport, 5070);
    QCOMPARE(v.acodecs, QStringLiteral("G711 uLaw/8000/1;G711 aLaw/8000/1;"));
    QCOMPARE(v.sipmic, QStringLiteral("mic b"));
    QCOMPARE(FileValue(m_configPath, QStringLiteral("sipport")), QStringLiteral("5070"));
}

QTEST_MAIN(OptionsTest)
#include "test_options.moc"
