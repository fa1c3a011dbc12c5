#include "app/apphost.h"

#include "app/loginitem.h"
#include "background/backgroundkeeper.h"
#include "background/dockicon.h"
#include "background/trayicon.h"
#include "hardware/controlkeeper.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsstore.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSystemTrayIcon>

namespace {
// Where the background keeper's notes go when no window shows them: the
// process's log (the session's journal for a start at login), and the tray.
Q_LOGGING_CATEGORY(keeperLog, "orvanta.keeper", QtInfoMsg)
} // namespace

AppHost::AppHost(Start start, QObject *parent) : QObject(parent)
{
    // Whether closing the window ends the program is decided in windowClosed().
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const bool keeping = readSetting(Settings::keepInBackground);
    if (keeping) {
        // The program may have moved since its login item was written.
        if (!setStartsAtLogin(true))
            qCWarning(keeperLog, "the login item %s could not be written",
                      qPrintable(loginItemPath(platformLoginItemKind())));
        keepInBackground(true);
    }
    if (start == Start::WithWindow || !keeping)
        showWindow();
    else
        showInDock(false);
}

AppHost::~AppHost()
{
    // As at any end of the program: the window finishes a recording while
    // everything it uses still stands.
    if (mainWindow) {
        disconnect(mainWindow, nullptr, this, nullptr);
        delete mainWindow;
    }
}

MainWindow *AppHost::window() const
{
    return mainWindow;
}

void AppHost::showWindow()
{
    if (!mainWindow) {
        showInDock(true);
        mainWindow = new MainWindow;
        mainWindow->setAttribute(Qt::WA_DeleteOnClose);
        mainWindow->setBackgroundKeeper(keeper);
        connect(mainWindow, &QObject::destroyed, this, &AppHost::windowClosed);
        connect(mainWindow, &MainWindow::keepInBackgroundChanged, this, &AppHost::keepInBackground);
        const ControlKeeper &controls = mainWindow->cameraControls();
        connect(&controls, &ControlKeeper::deviceChanged, this,
                [this, &controls] { followWindowCamera(controls.deviceId()); });
        updateTrayIcon();
    }
    if (mainWindow->isMinimized())
        mainWindow->showNormal();
    else
        mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();
}

void AppHost::quit()
{
    quitting = true;
    if (mainWindow)
        mainWindow->close(); // windowClosed() ends the program once the window is gone
    else
        emit finished();
}

void AppHost::answer(SingleInstance::Request request)
{
    // A start at login while the program runs already asks for nothing new.
    if (request == SingleInstance::Request::ShowWindow)
        showWindow();
}

void AppHost::keepInBackground(bool on)
{
    if (on && !keeper) {
        keeper = new BackgroundKeeper(this);
        connect(keeper, &BackgroundKeeper::note, this, &AppHost::tell);
        if (mainWindow) {
            mainWindow->setBackgroundKeeper(keeper);
            keeper->leaveToWindow(mainWindow->cameraControls().deviceId());
        }
    } else if (!on && keeper) {
        delete keeper;
        keeper = nullptr;
    }
    updateTrayIcon();
}

void AppHost::followWindowCamera(const QByteArray &deviceId)
{
    if (keeper)
        keeper->leaveToWindow(deviceId);
}

void AppHost::windowClosed()
{
    followWindowCamera({});
    if (quitting || !keeper) {
        emit finished();
        return;
    }
    showInDock(false);
    updateTrayIcon();
}

void AppHost::tell(const QString &camera, const QString &text, bool problem)
{
    if (problem)
        qCWarning(keeperLog, "%s: %s", qPrintable(camera), qPrintable(text));
    else
        qCInfo(keeperLog, "%s: %s", qPrintable(camera), qPrintable(text));
    if (problem && tray)
        tray->showNote(camera, text);
}

// A tray that appears late (a panel started after the program at login) is
// found at the next change of the window.
void AppHost::updateTrayIcon()
{
    const bool wanted = keeper && QSystemTrayIcon::isSystemTrayAvailable();
    if (wanted && !tray) {
        tray = new KeeperTrayIcon(this);
        tray->setPaused(keeper->isPaused());
        connect(tray, &KeeperTrayIcon::openRequested, this, &AppHost::showWindow);
        connect(tray, &KeeperTrayIcon::pauseRequested, this, [this](bool paused) {
            if (keeper)
                keeper->setPaused(paused);
        });
        connect(tray, &KeeperTrayIcon::quitRequested, this, &AppHost::quit);
    } else if (!wanted && tray) {
        delete tray;
        tray = nullptr;
    }
}
