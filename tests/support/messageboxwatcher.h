#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

// Accepts every message box that opens while it lives, keeping their titles
// and texts, so a modal box never waits for a person.
struct MessageBoxWatcher
{
    QStringList titles;
    QStringList texts;
    QTimer timer;

    MessageBoxWatcher()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box && box->isVisible()) {
                    titles.append(box->windowTitle());
                    texts.append(box->text());
                    box->accept();
                }
            }
        });
        timer.start();
    }
};
