#pragma once

// The application's settings store written whole or not at all, with the last
// good copy of its file kept beside it.
//
// Where the store is an INI file (Linux and the other Unix systems) QSettings
// does not write that file itself: on a nearly full disk Qt 6.4's QSettings
// renamed an empty or cut file over the whole one and reported no error (its
// QSaveFile commit ignores a failed flush, see flushBeforeCommit), and the
// next write then kept only its own keys. Here QSettings makes the changes on
// a draft of the file in a temporary folder, the draft is read back to check
// that it holds them, and only then does it replace the file, written whole.
// macOS keeps the settings in the system's preferences and Windows in the
// registry: QSettings writes those itself.

#include <QString>

#include <functional>

class QSettings;

namespace SettingsFile {
// Applies `write` to the settings as the file holds them and stores the
// result; true when the file holds it. False leaves the file as it was: a
// full or read-only disk, something other than a file in its place (a folder,
// a pipe, which is never opened), another program holding the file's lock
// beyond a short wait.
bool write(const std::function<void(QSettings &)> &write);

// The last good copy: what the settings file held after the last write that
// reached it, or at the last start that found it good.
QString lastGoodCopyPath();

// For start-up, before anything reads a setting: a settings file found empty
// or unreadable (it cannot be read, QSettings finds it damaged, or it holds no
// setting at all) is replaced by its last good copy, and a good one becomes
// the last good copy. True when the copy was brought back. An absent file is
// a first start (or the user's own reset) and stays absent.
bool restoreLastGoodCopy();
} // namespace SettingsFile
