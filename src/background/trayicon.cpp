#include "background/trayicon.h"

#include <QApplication>
#include <QMenu>
#include <QSignalBlocker>
#include <QSystemTrayIcon>

KeeperTrayIcon::KeeperTrayIcon(QObject *parent)
    : QObject(parent), contextMenu(std::make_unique<QMenu>()), icon(new QSystemTrayIcon(this))
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("MainWindow", text); };
    QAction *open = contextMenu->addAction(tr("打开 Orvanta"));
    pauseAction = contextMenu->addAction(tr("暂停保持参数"));
    pauseAction->setCheckable(true);
    contextMenu->addSeparator();
    QAction *quit = contextMenu->addAction(tr("退出"));
    connect(open, &QAction::triggered, this, &KeeperTrayIcon::openRequested);
    connect(pauseAction, &QAction::toggled, this, &KeeperTrayIcon::pauseRequested);
    connect(quit, &QAction::triggered, this, &KeeperTrayIcon::quitRequested);

    icon->setIcon(QApplication::windowIcon());
    icon->setToolTip(tr("Orvanta：在后台保持摄像头参数"));
    icon->setContextMenu(contextMenu.get());
    // A click opens the window; on macOS a click shows the menu instead.
    connect(icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit openRequested();
    });
    icon->show();
}

KeeperTrayIcon::~KeeperTrayIcon()
{
    // The icon lets go of its menu before the menu goes.
    delete icon;
}

void KeeperTrayIcon::setPaused(bool paused)
{
    const QSignalBlocker blocker(pauseAction);
    pauseAction->setChecked(paused);
}

void KeeperTrayIcon::showNote(const QString &title, const QString &text)
{
    icon->showMessage(title, text, QSystemTrayIcon::Warning);
}
