// Builds dialogs from their templates in dialog units.
#include "desktop/DialogUnits.h"

#include <QDateEdit>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {

int MulDivRound(int value, int mul, int div)
{
    const long long p = static_cast<long long>(value) * mul;
    return static_cast<int>(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
}

QString ControlName(int id) { return QStringLiteral("ctrl_%1").arg(id); }

// The user's short date format, with the year always in four digits so that typing a year cannot
// land in the wrong century.
QString ShortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QWidget *CreateControl(QWidget *dialog, const DlgItemTemplate &item)
{
    const QString text = QString::fromUtf8(item.text);
    switch (item.kind) {
    case DlgItemKind::Static:
        return new QLabel(text, dialog);
    case DlgItemKind::Edit:
        return new QLineEdit(text, dialog);
    case DlgItemKind::MultiEdit: {
        auto *edit = new QPlainTextEdit(text, dialog);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setTabChangesFocus(true);
        return edit;
    }
    case DlgItemKind::Button:
    case DlgItemKind::DefButton: {
        auto *button = new QPushButton(text, dialog);
        button->setDefault(item.kind == DlgItemKind::DefButton);
        button->setAutoDefault(false);
        return button;
    }
    case DlgItemKind::DatePicker: {
        auto *date = new QDateEdit(dialog);
        date->setCalendarPopup(true);
        date->setDisplayFormat(ShortDateFormat());
        return date;
    }
    case DlgItemKind::TimePicker:
        return new QTimeEdit(dialog);
    }
    return nullptr;
}

}  // namespace

QRect DluToPixels(int x, int y, int cx, int cy)
{
    return QRect(MulDivRound(x, kDluBaseX, 4), MulDivRound(y, kDluBaseY, 8), MulDivRound(cx, kDluBaseX, 4),
                 MulDivRound(cy, kDluBaseY, 8));
}

void CreateDialogControls(QWidget *dialog, const DlgTemplate &tmpl)
{
    // The templates' dialog font: where it is missing, the closest in width of what is installed.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"),
                                   {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                                    QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    Q_UNUSED(substituted);
    dialog->setWindowTitle(QString::fromUtf8(tmpl.caption));
    QFont font(QString::fromUtf8(tmpl.fontFace));
    font.setPointSize(tmpl.fontPoints);
    dialog->setFont(font);
    dialog->setFixedSize(DluToPixels(0, 0, tmpl.cx, tmpl.cy).size());
    for (int i = 0; i < tmpl.itemCount; ++i) {
        const DlgItemTemplate &item = tmpl.items[i];
        QWidget *control = CreateControl(dialog, item);
        if (!control)
            continue;
        if (item.id != 0)
            control->setObjectName(ControlName(item.id));
        control->setGeometry(DluToPixels(item.x, item.y, item.cx, item.cy));
    }
}

QWidget *GetDlgItem(const QWidget *dialog, int id)
{
    if (!dialog || id == 0)
        return nullptr;
    return dialog->findChild<QWidget *>(ControlName(id), Qt::FindDirectChildrenOnly);
}
