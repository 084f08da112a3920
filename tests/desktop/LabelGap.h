// Layout check shared by the dialog tests: how far a label's text ends before the field it names.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>

// The nearest sibling control right of label on its row (the field it names); nullptr when none.
inline QWidget *FieldRightOf(const QLabel *label)
{
    QWidget *field = nullptr;
    for (QWidget *w : label->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w == label || qobject_cast<QLabel *>(w) || w->x() <= label->x() || w->isHidden())
            continue;
        if (w->geometry().top() <= label->geometry().center().y() && w->geometry().bottom() >= label->y() &&
            (!field || w->x() < field->x()))
            field = w;
    }
    return field;
}

// An error text when label's text ends less than minGap pixels before its field (or has none).
inline std::optional<QString> LabelTooCloseToItsField(const QLabel *label, int minGap)
{
    const int textRight = label->x() + QFontMetrics(label->font(), label).horizontalAdvance(label->text());
    const QWidget *field = FieldRightOf(label);
    if (!field)
        return QStringLiteral("%1 has no field right of it").arg(label->text());
    if (field->x() - textRight < minGap)
        return QStringLiteral("%1 ends at %2, its field starts at %3").arg(label->text()).arg(textRight).arg(field->x());
    return std::nullopt;
}
