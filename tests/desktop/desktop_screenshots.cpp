// Screenshots of the desktop's label, menu and dialogs under a real X server:
//   xvfb-run -s "-screen 0 2048x1536x24" desktop_screenshots <folder>
// Writes label.png, icons.png and menu.png (enlarged), schedule_callback.png, options_general.png,
// options_sip.png, sip_advanced.png (codecs and devices from a fake stack), call_panel.png and
// about.png into the folder. Run it once more with QT_SCALE_FACTOR=2 for the dialogs at twice the
// size, and with QT_FONT_DPI=192 QT_ENABLE_HIGHDPI_SCALING=0 for twice the font size.
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTimeEdit>
#include <QTimer>
#include <QCalendarWidget>
#include <QTest>

#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

#include "core/AgentSettings.h"
#include "core/CallRecord.h"
#include "core/SipEngine.h"
#include "core/DispositionList.h"
#include "desktop/AboutDlg.h"
#include "desktop/CallControl.h"
#include "desktop/DialogUnits.h"
#include "desktop/DlgDialingControl.h"
#include "desktop/DlgOptions.h"
#include "desktop/DlgSIPAdvanced.h"
#include "desktop/DlgScheduleCallBack.h"
#include "desktop/LabelEx.h"
#include "desktop/Resources.h"
#include "desktop/XPMenu.h"
#include "desktop/res/resource.h"
#include "sipstack/FakeStack.h"

namespace {

// Runs a private event loop for ms milliseconds so that pending show, layout and paint events are
// handled; without this wait a grab could catch a window before the X server has drawn it.
void Settle(int ms = 300)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Grabs a rectangle of the primary screen and saves it to path; window id 0 grabs from the whole
// screen, so frames and background inside the rectangle are included. It returns false when saving
// fails, and main counts that as a failure.
bool Shoot(const QString &path, const QRect &area, int zoom = 1)
{
    // Settles again even when the caller already has, so a change made just before the shot (a new
    // tab, a highlighted menu item) is painted. With zoom 4, a 100 x 30 grab is saved as 400 x
    // 120, and FastTransformation keeps every pixel a sharp square.
    Settle();
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (zoom > 1)
        shot = shot.scaled(shot.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return shot.save(path);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The output folder is the first argument, or the current folder when none is given; mkpath
    // creates it with its parents and does nothing when it already exists.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    // Each shot that cannot be saved adds one here, and the sum becomes the exit status, so 0
    // means every picture was written.
    int failures = 0;

    // The main dialog's three labels, placed as its template places them (410 x 226 units).
    QWidget main;
    main.setWindowTitle(QStringLiteral("Tarvo Remote Agent - labels"));
    // The font is set before any size below is converted from dialog units for this widget, so the
    // layout is measured at this font.
    main.setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
    main.setFixedSize(DluToPixels(&main, 0, 0, 410, 226).size());
    // All three labels are children of main, so they show and hide with it, and main's geometry
    // covers them for the shot.
    CLabelEx status(&main), callState(&main), message(&main);
    status.setGeometry(DluToPixels(&main, 6, 206, 134, 12));
    callState.setGeometry(DluToPixels(&main, 305, 206, 97, 12));
    message.setGeometry(DluToPixels(&main, 18, 86, 374, 30));
    // The status label is shown with coloured text, no hover colour and icon 1 of the set that
    // LoadStateIcons loads.
    status.m_crText = ColorFromBgr(0xC000);
    status.m_bColourOnHover = false;
    status.setText(QStringLiteral("Available"));
    status.LoadStateIcons();
    status.m_nIconIndex = 1;
    callState.m_bCentred = true;
    callState.m_bColourOnHover = false;
    callState.m_bHoverTracking = false;
    callState.setText(QStringLiteral("No Call Available"));
    message.m_bColourOnHover = false;
    message.m_crText = ColorFromBgr(0xC0);
    message.m_bCentred = true;
    // The large message text is 26 high and bold, centred in its box of 374 x 30 units.
    message.m_nFontHeight = 26;
    message.m_bFontBold = true;
    message.m_bHoverTracking = false;
    message.setText(QStringLiteral("No Call Available"));
    // At 20,20 the grab rectangle lies on screen; for a top-level widget, geometry() leaves out
    // the window frame, so only the client area is captured.
    main.move(20, 20);
    main.show();
    Settle();
    failures += !Shoot(out + QStringLiteral("/label.png"), main.geometry());

    // The status menu, second item highlighted.
    CXPMenu menu;
    XPMenuItemData items[2];
    items[0].strText = QStringLiteral("Online Status: Busy");
    items[1].strText = QStringLiteral("Online Status: Available");
    // Each item's text is held in items, which the menu receives by address.
    menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4097, &items[0]);
    QAction *available = menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4098, &items[1]);
    // The menu is popped up and settled first, and the item is highlighted only after that; Shoot
    // then settles once more before grabbing.
    menu.popup(QPoint(60, 60));
    Settle();
    menu.setActiveAction(available);
    // The grab is widened by 10 pixels on each side and then enlarged four times, so a 200 x 40
    // menu gives an 880 x 240 picture.
    failures += !Shoot(out + QStringLiteral("/menu.png"), menu.geometry().adjusted(-10, -10, 10, 10), 4);
    menu.hide();
    main.hide();

    // The four status icons, as the label draws them, eight times enlarged.
    QWidget strip;
    // The strip has four 20-pixel cells in one row; each 16-pixel icon sits 2 pixels into its
    // cell, so icon 3 spans x 62 to 77, and eight times 80 x 20 gives a 640 x 160 picture.
    strip.setFixedSize(4 * 20, 20);
    CLabelEx icons[4] = {CLabelEx(&strip), CLabelEx(&strip), CLabelEx(&strip), CLabelEx(&strip)};
    for (int i = 0; i < 4; ++i) {
        icons[i].setGeometry(i * 20 + 2, 2, 16, 16);
        icons[i].LoadStateIcons();
        icons[i].m_nIconIndex = i;
    }
    strip.move(20, 20);
    strip.show();
    failures += !Shoot(out + QStringLiteral("/icons.png"), strip.geometry(), 8);
    strip.hide();

    // The call-back dialog on a sample record.
    CallRecord record;
    record.id = 0x2f;
    record.firstName = QStringLiteral("Ann");
    record.lastName = QStringLiteral("Lee");
    record.phone = QStringLiteral("5551234");
    record.notes = QStringLiteral("Call after lunch.");
    QString text;
    CDlgScheduleCallBack dlg(&record, &text);
    // A fixed date and time make every run draw the same picture instead of the current day's.
    GetDlgItemAs<QDateEdit>(&dlg, IDC_CALLBACK_DATE)->setDate(QDate(2024, 3, 5));
    GetDlgItemAs<QTimeEdit>(&dlg, IDC_CALLBACK_TIME)->setTime(QTime(15, 30));
    dlg.move(20, 20);
    dlg.show();
    Settle();
    // frameGeometry includes the window manager's frame, and the 4 extra pixels on each side keep
    // the frame's edges in the picture.
    failures += !Shoot(out + QStringLiteral("/schedule_callback.png"), dlg.frameGeometry().adjusted(-4, -4, 4, 4));
    // Its date picker open on a month of six weeks (March 2026 begins on a Sunday).
    auto *date = GetDlgItemAs<QDateEdit>(&dlg, IDC_CALLBACK_DATE);
    date->setDate(QDate(2026, 3, 1));
    // The click lands 4 pixels inside the right edge at half height, where the drop-down arrow of
    // the date edit is drawn, which opens its calendar.
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 4, date->height() / 2));
    // The calendar sits inside a popup; window() returns that top-level window, whose frame is the
    // area to grab.
    QWidget *calendar = date->calendarWidget()->window();
    Settle();
    failures += !Shoot(out + QStringLiteral("/callback_calendar.png"), calendar->frameGeometry().adjusted(-4, -4, 4, 4));
    calendar->hide();
    dlg.hide();

    // The call panel answering a call whose record carries Chinese names, in a window of the main
    // dialog's size.
    struct NoCalls : CallControl {
        // All four call actions do nothing, so answering in the panel below changes only what the
        // panel shows.
        void Answer(sipstack::CallId) override {}
        void Hangup(sipstack::CallId) override {}
        void Mute(sipstack::CallId) override {}
        void Unmute(sipstack::CallId) override {}
    } noCalls;
    DispositionList *dispositions = DispositionList::Instance();
    // Each disposition is added at index GetCount(), after whatever the list already holds, so the
    // panel has a full list to show.
    for (const char *text : {"DNC Number", "Call Transfering", "Answering Transfered Call", "Call Transfer Successed",
                             "Call Transfer Failed", "Call Distributing", "Answering Distributed Call",
                             "Call Distribute Successed", "Call Distribute Failed"})
        dispositions->Add(dispositions->GetCount(), QString::fromUtf8(text), QString());
    QWidget host;
    host.setWindowTitle(QStringLiteral("Tarvo Remote Agent - agent1042"));
    // The panel is created inside host, and host takes the panel's font before its size is
    // converted from dialog units, so both are measured alike.
    CDlgDialingControl panel;
    panel.Create(&host);
    panel.SetCallControl(&noCalls);
    host.setFont(panel.font());
    host.setFixedSize(DluToPixels(&host, 0, 0, 410, 220).size());
    CallRecord caller;
    caller.id = 0x1a2b;
    caller.firstName = QStringLiteral("晓明");
    caller.lastName = QStringLiteral("欧阳");
    caller.phone = QStringLiteral("+86 10 6552 9988");
    caller.email = QStringLiteral("xiaoming.ouyang@example.cn");
    caller.company = QStringLiteral("北京华信科技有限公司");
    caller.jobTitle = QStringLiteral("采购经理");
    caller.address = QStringLiteral("朝阳区建国路88号");
    caller.city = QStringLiteral("北京");
    caller.state = QStringLiteral("北京市");
    caller.country = QStringLiteral("中国");
    caller.zip = QStringLiteral("100022");
    caller.website = QStringLiteral("www.example.cn");
    caller.fax = QStringLiteral("+86 10 6552 9989");
    caller.other = QStringLiteral("VIP 客户, prefers Mandarin");
    caller.notes = QStringLiteral("上次通话: 对报价感兴趣");
    // The call is loaded before Answer is pressed, so the answer acts on this record; the click
    // goes to noCalls.
    panel.LoadCall(caller, 1);
    panel.OnBnClickedAnswer();
    panel.show();
    host.move(20, 20);
    host.show();
    Settle();
    failures += !Shoot(out + QStringLiteral("/call_panel.png"), host.frameGeometry().adjusted(-4, -4, 4, 4));
    host.hide();
    // Deleting the list here keeps the dispositions added above from lasting beyond the panel
    // shot.
    DispositionList::DeleteInstance();

    // The settings dialogs over a sample account and an engine on the showcase stack.
    QTemporaryDir config;
    // The settings file lives in the temporary folder, which is removed when config goes out of
    // scope, so these values never reach another configuration.
    AgentSettings *settings = AgentSettings::Instance();
    settings->SetConfigPath(config.filePath(QStringLiteral("config.xml")));
    settings->UpdateValues([](AgentSettingsValues &v) {
        v.autoanswer = true;
        v.sipdomain = QStringLiteral("pbx.example.com");
        v.sipauthoruser = QStringLiteral("agent1042");
        v.sippsd = QStringLiteral("secret");
        v.sipport = 45062;
        v.acodecs = QStringLiteral("G711 uLaw/8000/1;G711 aLaw/8000/1;SILK/16000/1;");
        v.sipmic = QStringLiteral("USB Headset H390 Mono");
        v.sipspk = QStringLiteral("Built-in Audio Analog Stereo");
        v.stunserver = QStringLiteral("stun.example.com:3478");
        v.ice = true;
    });
    // A stack that offers what a desktop typically has, for the advanced dialog's lists.
    FakeStack::Shared stackShared;
    // The list is cleared first so that only the codecs listed below are offered, each pushed with
    // 128 and an empty string, as written.
    stackShared.codecs.clear();
    for (const char *id : {"opus/48000/2", "speex/16000/1", "speex/8000/1", "PCMU/8000/1", "PCMA/8000/1", "GSM/8000/1",
                           "G722/8000/1", "SILK/16000/1", "SILK/8000/1"})
        stackShared.codecs.push_back({id, 128, ""});
    stackShared.devices = {{"Built-in Audio Analog Stereo", 2, 2, "ALSA"},
                           {"USB Headset H390 Mono", 1, 0, "ALSA"},
                           {"HDMI / DisplayPort 1 Output", 0, 2, "ALSA"}};
    // Every endpoint created from now on gets a FakeStack that holds stackShared by reference;
    // Instance creates the engine now, before the dialogs ask it for codecs and devices.
    sipstack::Endpoint::setBackendFactory([&] { return std::make_unique<FakeStack>(stackShared); });
    SipEngine::Instance();

    CDlgOptions options;
    options.move(20, 20);
    options.show();
    Settle();
    failures += !Shoot(out + QStringLiteral("/options_general.png"), options.frameGeometry().adjusted(-4, -4, 4, 4));
    // The second tab is selected, and Shoot's own settle lets it paint before the grab.
    options.m_tabCtrl->setCurrentIndex(1);
    failures += !Shoot(out + QStringLiteral("/options_sip.png"), options.frameGeometry().adjusted(-4, -4, 4, 4));
    options.hide();

    CDlgSIPAdvanced advanced;
    // Selecting the second available codec shows a highlighted row; if the list is not found, the
    // dialog is shot without a selection.
    if (auto *available = GetDlgItemAs<QListWidget>(&advanced, IDC_AVAILABLE_CODECS))
        available->setCurrentRow(1);
    advanced.move(20, 20);
    advanced.show();
    Settle();
    failures += !Shoot(out + QStringLiteral("/sip_advanced.png"), advanced.frameGeometry().adjusted(-4, -4, 4, 4));
    advanced.hide();

    // The About box shows its owner's icon: the program's.
    InitDesktopResources();
    // The About box takes its icon from its owner's window icon, so the owner carries the
    // program's icon even though it is never shown.
    QWidget aboutOwner;
    aboutOwner.setWindowIcon(QIcon(QString::fromLatin1(kAppIconPath)));
    CAboutDlg about(&aboutOwner);
    about.move(20, 20);
    about.show();
    Settle();
    failures += !Shoot(out + QStringLiteral("/about.png"), about.frameGeometry().adjusted(-4, -4, 4, 4));
    about.hide();

    // The engine is deleted before the factory is cleared and before stackShared, which its stack
    // refers to, leaves scope.
    SipEngine::DeleteInstance();
    sipstack::Endpoint::setBackendFactory({});
    AgentSettings::DeleteInstance();
    // The number of failed saves is the exit status.
    return failures;
}
