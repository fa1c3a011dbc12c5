#pragma once

// Starting at login without the window ("orvanta --background"), while the
// user keeps settings in the background: on Linux an XDG autostart desktop
// entry in $XDG_CONFIG_HOME/autostart, on macOS a LaunchAgent property list in
// ~/Library/LaunchAgents. Both are written whole (QSaveFile) and only when
// their contents change; turning keeping off removes them.

#include <QByteArray>
#include <QString>

enum class LoginItemKind { XdgAutostartEntry, LaunchAgent };

// This platform's kind.
LoginItemKind platformLoginItemKind();

// Where this user's login item of that kind goes: the autostart folder of
// the XDG configuration folder, or the user's LaunchAgents folder.
QString loginItemPath(LoginItemKind kind);

// The file that starts `executable` with --background at login.
QByteArray loginItemContents(LoginItemKind kind, const QString &executable);

// An argument of an Exec line of a desktop entry: quoted where it holds a
// character the Exec key reserves, '%' doubled, then escaped as a string
// value (a backslash in a quoted argument becomes four).
QString desktopEntryExecArgument(const QString &argument);

// Writes the login item of `kind` for `executable`, or removes it; false when
// the file could not be written or removed (it is then as it was).
bool writeLoginItem(LoginItemKind kind, const QString &executable);
bool removeLoginItem(LoginItemKind kind);

// This program's login item on this platform: written when `on`, removed
// otherwise.
bool setStartsAtLogin(bool on);
