#pragma once

// What the one Orvanta process of a user runs: the window whenever the user
// wants it, and, while the user keeps settings in the background, the
// background keeper with its tray icon. Closing the window ends the program;
// while keeping, it ends only the window: the preview and any recording end
// as on every close, the camera and its controls are let go of, and the
// keeper takes the camera back.

#include "app/singleinstance.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class BackgroundKeeper;
class KeeperTrayIcon;
class MainWindow;

class AppHost : public QObject
{
    Q_OBJECT

public:
    enum class Start { WithWindow, InBackground };

    // InBackground shows no window unless keeping is off.
    explicit AppHost(Start start, QObject *parent = nullptr);
    ~AppHost() override;

    // Shows the window, making it when only the keeper runs.
    void showWindow();
    // Ends the program, the window first (then finished()).
    void quit();
    // What a later start of the program asked for.
    void answer(SingleInstance::Request request);

    MainWindow *window() const;
    // Runs while the user keeps settings in the background; null otherwise.
    BackgroundKeeper *backgroundKeeper() const { return keeper; }
    KeeperTrayIcon *trayIcon() const { return tray; }

signals:
    // Nothing is left to run: the program ends (main() quits its loop).
    void finished();

private:
    void keepInBackground(bool on);
    void followWindowCamera(const QByteArray &deviceId);
    void windowClosed();
    void tell(const QString &camera, const QString &text, bool problem);
    void updateTrayIcon();

    QPointer<MainWindow> mainWindow;
    BackgroundKeeper *keeper = nullptr;
    KeeperTrayIcon *tray = nullptr;
    bool quitting = false;
};
