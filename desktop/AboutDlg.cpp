// CAboutDlg: the About box, laid out from its template.
#include "desktop/AboutDlg.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "desktop/DialogUnits.h"
#include "desktop/res/AboutTemplate.h"

#ifndef TARVO_VERSION
#error "TARVO_VERSION: the build gives the program's version"
#endif

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent)
{
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    CreateDialogControls(this, kAboutTemplate);

    // The name and version as they stand: an ampersand is shown, not taken as a mnemonic.
    if (auto *version = GetDlgItemAs<QLabel>(this, IDC_ABOUT_VERSION)) {
        version->setTextFormat(Qt::PlainText);
        version->setText(VersionText());
    }
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ctrl_%1").arg(IDC_ABOUT_ICON));
    const QRect iconRect =
        DluToPixels(this, kAboutIconRect[0], kAboutIconRect[1], kAboutIconRect[2], kAboutIconRect[3]);
    icon->setGeometry(iconRect);
    // The application icon: the owner window's, else the application's; drawn at the device's
    // resolution, so it stays sharp on a scaled screen.
    const QIcon appIcon = parent ? parent->window()->windowIcon() : QApplication::windowIcon();
    const int side = qMin(iconRect.width(), iconRect.height());
    icon->setPixmap(appIcon.pixmap(QSize(side, side), devicePixelRatioF()));
    if (auto *ok = GetDlgItemAs<QPushButton>(this, kAcceptButtonId)) {
        ok->setAutoDefault(true);
        ok->setFocus();
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::ProgramVersion() { return QStringLiteral(TARVO_VERSION); }

QString CAboutDlg::VersionText() { return QString::fromUtf8(kAboutItems[0].text).arg(ProgramVersion()); }
