// Builds dialogs from their templates in dialog units.
#include "desktop/DialogUnits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimeEdit>

#include "desktop/ArrowPair.h"
#include "desktop/GroupFrame.h"

namespace {

// Returns value × mul / div rounded half away from zero, with the product formed in 64 bits so
// that a large coordinate times a base unit cannot overflow int. Negatives are rounded on their
// magnitude so they mirror positives: 1 × 6 / 4 = 1.5 gives (6 + 2) / 4 = 2, and −1 × 6 / 4 gives
// −((6 + 2) / 4) = −2. div must be positive, and the callers here pass only 4 or 8.
int MulDivRound(int value, int mul, int div)
{
    const long long p = static_cast<long long>(value) * mul;
    return static_cast<int>(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
}

// CreateDialogControls gives this object name and GetDlgItem looks for it, so the two must stay in
// step; id 42 becomes "ctrl_42".
QString ControlName(int id) { return QStringLiteral("ctrl_%1").arg(id); }

// The user's short date format, with the year always in four digits so that typing a year cannot
// land in the wrong century.
QString ShortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // The check keeps a format that already has four year digits from growing to eight, so
    // "M/d/yy" becomes "M/d/yyyy" and "yyyy-MM-dd" stays as it is.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

// Makes the widget for one template item as a child of dialog, so the dialog owns it, and reads
// the item's text as UTF-8. A kind the switch does not handle yields nullptr, which
// CreateDialogControls skips.
QWidget *CreateControl(QWidget *dialog, const DlgItemTemplate &item)
{
    const QString text = QString::fromUtf8(item.text);
    switch (item.kind) {
    case DlgItemKind::Static:
        return new QLabel(text, dialog);
    case DlgItemKind::RightStatic: {
        auto *label = new QLabel(text, dialog);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        return label;
    }
    case DlgItemKind::Edit:
        return new QLineEdit(text, dialog);
    case DlgItemKind::PasswordEdit: {
        auto *edit = new QLineEdit(text, dialog);
        edit->setEchoMode(QLineEdit::Password);
        return edit;
    }
    case DlgItemKind::NumberEdit: {
        auto *edit = new QLineEdit(text, dialog);
        // Accepts only digits, and the star lets the edit be empty; the validator is the edit's
        // child and goes with it.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        return edit;
    }
    case DlgItemKind::MultiEdit: {
        auto *edit = new QPlainTextEdit(text, dialog);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Tab moves focus to the next control instead of inserting a tab character into the text.
        edit->setTabChangesFocus(true);
        return edit;
    }
    case DlgItemKind::Button:
    case DlgItemKind::DefButton: {
        auto *button = new QPushButton(text, dialog);
        button->setDefault(item.kind == DlgItemKind::DefButton);
        // Without auto-default, a focused ordinary button does not take over the Enter key, so
        // only the DefButton item acts as the default.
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
    case DlgItemKind::GroupBox:
        // A caption goes on the frame's line, where the templates expect it.
        if (!text.isEmpty())
            return new CGroupFrame(text, dialog);
        return new QGroupBox(dialog);
    case DlgItemKind::DropDown:
    case DlgItemKind::DropDownList: {
        auto *combo = new QComboBox(dialog);
        combo->setEditable(item.kind == DlgItemKind::DropDown);
        // Text typed into an editable drop-down is not added to its list when Enter is pressed.
        combo->setInsertPolicy(QComboBox::NoInsert);
        return combo;
    }
    case DlgItemKind::CheckBox:
        return new QCheckBox(text, dialog);
    case DlgItemKind::ListView: {
        auto *list = new QListWidget(dialog);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);
        return list;
    }
    case DlgItemKind::HorzArrows:
        return new CArrowPair(Qt::Horizontal, dialog);
    case DlgItemKind::VertArrows:
        return new CArrowPair(Qt::Vertical, dialog);
    case DlgItemKind::TabControl:
        return new QTabWidget(dialog);
    }
    return nullptr;
}

// A drop-down's template height includes its open list; closed, it is as high as its style makes it.
QRect ControlRect(QWidget *control, const DlgItemTemplate &item, const QSize &base)
{
    QRect rect = MapDialogRect(base, QRect(item.x, item.y, item.cx, item.cy));
    // For example, a drop-down 100 units high at a base height of 16 maps to 200 pixels. That
    // height is then replaced by the closed height from sizeHint, while the width and position
    // stay as mapped.
    if (item.kind == DlgItemKind::DropDown || item.kind == DlgItemKind::DropDownList)
        rect.setHeight(control->sizeHint().height());
    return rect;
}

}  // namespace

QSize DialogBaseUnits(const QFont &font, const QWidget *widget)
{
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics fm = widget ? QFontMetrics(font, widget) : QFontMetrics(font);
    // The average of 52 letters rounded to the nearest pixel, as (sum / 26 + 1) / 2 does.
    const int width = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
    // Both units are kept at least 1 so that no mapped rectangle collapses to nothing. For
    // example, 52 letters advancing 364 pixels give 364 / 26 = 14, then (14 + 1) / 2 = 7.
    return QSize(qMax(1, width), qMax(1, fm.height()));
}

QRect MapDialogRect(const QSize &baseUnits, const QRect &dlu)
{
    // Left and right are mapped from the edges, not from x and width, and the width is their
    // difference. With a base width of 7, x = 10 and width 5 give left 18 (17.5) and right 26
    // (26.25), so 8 pixels, and a neighbour starting at x = 15 also starts at 26.
    const int left = MulDivRound(dlu.x(), baseUnits.width(), 4);
    const int top = MulDivRound(dlu.y(), baseUnits.height(), 8);
    const int right = MulDivRound(dlu.x() + dlu.width(), baseUnits.width(), 4);
    const int bottom = MulDivRound(dlu.y() + dlu.height(), baseUnits.height(), 8);
    return QRect(left, top, right - left, bottom - top);
}

// Measures the base units afresh on each call, so the result follows the dialog's font only once
// that font has been set, as CreateDialogControls does.
QRect DluToPixels(const QWidget *dialog, int x, int y, int cx, int cy)
{
    return MapDialogRect(DialogBaseUnits(dialog->font(), dialog), QRect(x, y, cx, cy));
}

void CreateDialogControls(QWidget *dialog, const DlgTemplate &tmpl)
{
    // The templates' dialog font: where it is missing, a sans serif of the same widths (Arial's,
    // which Liberation Sans and Arimo share), else what is installed. Text the font lacks, such as
    // Chinese names, falls back to a font that has the glyphs.
    static const bool substituted = [] {
        // The static initializer registers the substitutions once per process, before the
        // template's face is first used to build a font below.
        QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"),
                                   {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    Q_UNUSED(substituted);
    dialog->setWindowTitle(QString::fromUtf8(tmpl.caption));
    QFont font(QString::fromUtf8(tmpl.fontFace));
    font.setPointSize(tmpl.fontPoints);
    dialog->setFont(font);
    const QSize base = DialogBaseUnits(dialog->font(), dialog);
    // The template's cx × cy gives the fixed client size, so the dialog cannot be resized.
    dialog->setFixedSize(MapDialogRect(base, QRect(0, 0, tmpl.cx, tmpl.cy)).size());
    for (int i = 0; i < tmpl.itemCount; ++i) {
        const DlgItemTemplate &item = tmpl.items[i];
        QWidget *control = CreateControl(dialog, item);
        if (!control)
            continue;
        // Items with id 0 stay unnamed and so cannot be found with GetDlgItem, while items that
        // share an id get the same name.
        if (item.id != 0)
            control->setObjectName(ControlName(item.id));
        control->setGeometry(ControlRect(control, item, base));
        // Hidden and disabled items are still created and placed, so code can show or enable them
        // later.
        if (HasStyle(item.style, DlgItemStyle::Hidden))
            control->hide();
        if (HasStyle(item.style, DlgItemStyle::Disabled))
            control->setEnabled(false);
    }
}

QWidget *GetDlgItem(const QWidget *dialog, int id)
{
    if (!dialog || id == 0)
        return nullptr;
    // Searches only the dialog's direct children, so a control moved under another widget is no
    // longer found.
    return dialog->findChild<QWidget *>(ControlName(id), Qt::FindDirectChildrenOnly);
}
