#pragma once

// Reads the generated control panel back: its rows, its layouts' content and
// the preset buttons, as the panel tests and the V4L2 check on vivid see them.

#include "mainwindowtestaccess.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>

namespace PanelRows {

// One generated row of the panel.
struct Row
{
    QWidget *widget = nullptr;
    QLabel *name = nullptr;
    QSpinBox *spinBox = nullptr;
    QCheckBox *automatic = nullptr;
    QSlider *slider = nullptr;
    QLabel *hint = nullptr;
};

inline Row rowOf(QWidget *widget)
{
    Row row;
    row.widget = widget;
    const QList<QLabel *> labels = widget->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->objectName() == QLatin1String("secondaryText"))
            row.hint = label;
        else
            row.name = label;
    }
    row.spinBox = widget->findChild<QSpinBox *>();
    row.automatic = widget->findChild<QCheckBox *>();
    row.slider = widget->findChild<QSlider *>();
    return row;
}

inline bool isRow(QWidget *widget)
{
    return widget && widget->findChild<QSlider *>();
}

// The layout's content, top to bottom: a row as "row <name>", a label as
// "label <text>" or, with an object name, "label[<name>] <text>".
inline QStringList describe(QLayout *layout)
{
    QStringList lines;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (isRow(widget)) {
            lines.append(QStringLiteral("row ") + rowOf(widget).name->text());
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            const QString name = label->objectName();
            lines.append(name.isEmpty() ? QStringLiteral("label ") + label->text()
                                        : QStringLiteral("label[%1] %2").arg(name, label->text()));
        } else {
            lines.append(QStringLiteral("other"));
        }
    }
    return lines;
}

// Every row of the layout, top to bottom.
inline QList<Row> rowsOf(QLayout *layout)
{
    QList<Row> rows;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (isRow(widget))
            rows.append(rowOf(widget));
    }
    return rows;
}

inline Row findRow(QLayout *layout, const QString &name)
{
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (isRow(widget) && rowOf(widget).name->text() == name)
            return rowOf(widget);
    }
    return {};
}

inline Row findRow(MainWindowTestAccess &access, const QString &name)
{
    const Row row = findRow(access.colorControlsLayout(), name);
    return row.widget ? row : findRow(access.lensControlsLayout(), name);
}

inline QPushButton *presetButton(MainWindowTestAccess &access, const QString &text)
{
    for (QPushButton *button : access.presetBar()->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

inline QCheckBox *presetOption(MainWindowTestAccess &access, const QString &text)
{
    for (QCheckBox *check : access.presetBar()->findChildren<QCheckBox *>()) {
        if (check->text() == text)
            return check;
    }
    return nullptr;
}

} // namespace PanelRows
