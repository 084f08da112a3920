// Screenshots of the desktop's label, menu and call-back dialog under a real X server:
//   xvfb-run -s "-screen 0 1024x768x24" desktop_screenshots <folder>
// Writes label.png, icons.png and menu.png (enlarged) and schedule_callback.png into the folder.
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTimeEdit>
#include <QTimer>

#include "core/CallRecord.h"
#include "desktop/DialogUnits.h"
#include "desktop/DlgScheduleCallBack.h"
#include "desktop/LabelEx.h"
#include "desktop/XPMenu.h"
#include "desktop/res/resource.h"

namespace {

void Settle(int ms = 300)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Shoot(const QString &path, const QRect &area, int zoom = 1)
{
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
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    int failures = 0;

    // The main dialog's three labels, placed as its template places them (410 x 226 units).
    QWidget main;
    main.setWindowTitle(QStringLiteral("Tarvo Remote Agent - labels"));
    main.setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
    main.setFixedSize(DluToPixels(&main, 0, 0, 410, 226).size());
    CLabelEx status(&main), callState(&main), message(&main);
    status.setGeometry(DluToPixels(&main, 6, 206, 134, 12));
    callState.setGeometry(DluToPixels(&main, 305, 206, 97, 12));
    message.setGeometry(DluToPixels(&main, 18, 86, 374, 30));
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
    message.m_nFontHeight = 26;
    message.m_bFontBold = true;
    message.m_bHoverTracking = false;
    message.setText(QStringLiteral("No Call Available"));
    main.move(20, 20);
    main.show();
    Settle();
    failures += !Shoot(out + QStringLiteral("/label.png"), main.geometry());

    // The status menu, second item highlighted.
    CXPMenu menu;
    XPMenuItemData items[2];
    items[0].strText = QStringLiteral("Online Status: Busy");
    items[1].strText = QStringLiteral("Online Status: Available");
    menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4097, &items[0]);
    QAction *available = menu.AppendMenu(CXPMenu::ItemKind::OwnerDrawn, 4098, &items[1]);
    menu.popup(QPoint(60, 60));
    Settle();
    menu.setActiveAction(available);
    failures += !Shoot(out + QStringLiteral("/menu.png"), menu.geometry().adjusted(-10, -10, 10, 10), 4);
    menu.hide();
    main.hide();

    // The four status icons, as the label draws them, eight times enlarged.
    QWidget strip;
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
    GetDlgItemAs<QDateEdit>(&dlg, IDC_CALLBACK_DATE)->setDate(QDate(2024, 3, 5));
    GetDlgItemAs<QTimeEdit>(&dlg, IDC_CALLBACK_TIME)->setTime(QTime(15, 30));
    dlg.move(20, 20);
    dlg.show();
    Settle();
    failures += !Shoot(out + QStringLiteral("/schedule_callback.png"), dlg.frameGeometry().adjusted(-4, -4, 4, 4));
    return failures;
}
