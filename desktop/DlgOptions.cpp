// CDlgOptions: the "Options" dialog.
#include "desktop/DlgOptions.h"

#include <QEvent>
#include <QPushButton>
#include <QTabWidget>

#include "desktop/DialogUnits.h"
#include "desktop/Resources.h"
#include "desktop/SettingsPageLook.h"
#include "desktop/res/OptionsTemplate.h"
#include "desktop/res/Strings.h"

// OnInitDialog finds the tab widget and the buttons by their template ids, so the template's
// controls must be built before it runs.
CDlgOptions::CDlgOptions(QWidget *parent) : QDialog(parent)
{
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    CreateDialogControls(this, kOptionsTemplate);
    setWindowIcon(AppIcon());
    OnInitDialog();
}

// Each page sits on a white panel of the tab widget, at the place its template gives inside the
// dialog (10,20 units), wherever the style puts the panel.
bool CDlgOptions::OnInitDialog()
{
    m_tabCtrl = GetDlgItemAs<QTabWidget>(this, IDC_OPTIONS_TAB);
    Q_ASSERT(m_tabCtrl);
    const struct {
        QWidget *page;
        QString title;
    } tabs[] = {{&m_generalPage, Strings::OptionsTabGeneral()}, {&m_sipPage, Strings::OptionsTabSipSettings()}};
    for (const auto &tab : tabs) {
        // Each tab gets a plain host widget, and the page is made its child only afterwards, so
        // PlacePage can position it freely inside the host.
        auto *host = new QWidget;
        ApplySettingsPageLook(host);
        // Watching the host lets eventFilter move the page whenever the host is resized, moved or
        // shown.
        host->installEventFilter(this);
        m_tabCtrl->addTab(host, tab.title);
    }
    // Index 0 is the general page and index 1 the SIP page, which matches both the order of the
    // tabs and the indices that eventFilter compares.
    m_generalPage.Create(m_tabCtrl->widget(0));
    m_sipPage.Create(m_tabCtrl->widget(1));
    m_generalPage.show();
    m_sipPage.show();
    m_tabCtrl->setCurrentIndex(0);

    if (auto *ok = GetDlgItemAs<QPushButton>(this, kAcceptButtonId))
        connect(ok, &QPushButton::clicked, this, &CDlgOptions::OnBnClickedOk);
    if (auto *cancel = GetDlgItemAs<QPushButton>(this, kRejectButtonId))
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return true;
}

bool CDlgOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show) {
        if (watched == m_tabCtrl->widget(0))
            PlacePage(m_tabCtrl->widget(0), &m_generalPage);
        else if (watched == m_tabCtrl->widget(1))
            PlacePage(m_tabCtrl->widget(1), &m_sipPage);
    }
    // The event is passed on and never consumed, so the hosts still resize and paint normally.
    return QDialog::eventFilter(watched, event);
}

void CDlgOptions::PlacePage(QWidget *host, QWidget *page)
{
    // Example: if the wanted point is at (15,33) in the dialog and the host's origin is at
    // (12,30), the page moves to (3,3); a host that lies beyond the wanted point gives 0, never a
    // negative position.
    const QPoint wanted = DluToPixels(this, kOptionsPageX, kOptionsPageY, 0, 0).topLeft();
    const QPoint offset = wanted - host->mapTo(this, QPoint(0, 0));
    page->move(qMax(0, offset.x()), qMax(0, offset.y()));
}

void CDlgOptions::OnBnClickedOk()
{
    // Both pages store their values before the dialog closes, and the general page saves first.
    m_generalPage.Apply();
    m_sipPage.Apply();
    accept();
}
