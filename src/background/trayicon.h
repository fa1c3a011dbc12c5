#pragma once

// The background keeper's icon in the system tray (the menu bar on macOS),
// for desktops that have one: open the window, pause keeping, quit. The
// keeper's problems appear there as messages.

#include <QObject>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

class KeeperTrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit KeeperTrayIcon(QObject *parent = nullptr);
    ~KeeperTrayIcon() override;

    QMenu *menu() const { return contextMenu.get(); }
    void setPaused(bool paused);
    void showNote(const QString &title, const QString &text);

signals:
    void openRequested();
    void pauseRequested(bool paused);
    void quitRequested();

private:
    std::unique_ptr<QMenu> contextMenu;
    QAction *pauseAction = nullptr;
    QSystemTrayIcon *icon = nullptr;
};
