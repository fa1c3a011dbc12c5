#include "mainwindow/settingsfile.h"

#include "app/wholefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <initializer_list>
#include <optional>

namespace {
#if defined(Q_OS_DARWIN) || defined(Q_OS_WIN)
constexpr bool storeIsIniFile = false;
#else
constexpr bool storeIsIniFile = true;
#endif

const QString lastGoodSuffix = QStringLiteral(".bak");
// The lock QSettings itself takes around a write of the file, so that another
// instance of the program never mixes its write with ours. It holds it for
// milliseconds.
const QString lockSuffix = QStringLiteral(".lock");
constexpr int lockWaitMs = 500;

using Contents = QMap<QString, QVariant>;

Contents contentsOf(const QSettings &settings)
{
    Contents contents;
    for (const QString &key : settings.allKeys())
        contents.insert(key, settings.value(key));
    return contents;
}

// Whether `read`, settings as a file gives them back, holds exactly the
// values of `intended`. The file gives numbers and booleans back as text.
bool holdsSame(const Contents &read, const Contents &intended)
{
    if (read.keys() != intended.keys())
        return false;
    for (auto it = intended.cbegin(); it != intended.cend(); ++it) {
        QVariant value = read.value(it.key());
        if (value.metaType() != it->metaType() && !value.convert(it->metaType()))
            return false;
        if (value != *it)
            return false;
    }
    return true;
}

// The file's bytes, empty when there is no file. Nothing for something other
// than a regular file, which is not opened: opening a pipe waits for a writer.
std::optional<QByteArray> readWholeFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QByteArray();
    if (!info.isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && commitWholeFile(file);
}

// For the files of a temporary folder, which need not outlast the program:
// written, checked, but not flushed to the disk.
bool writeScratchFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
            && file.flush();
}

// What QSettings reads from `bytes`; nothing when it finds them damaged. Read
// from a file of its own: a QSettings on a path already read answers from
// what it read then while the file keeps its size and time.
std::optional<Contents> parsedSettings(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    if (!writeScratchFile(path, bytes))
        return std::nullopt;
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    return contentsOf(settings);
}

// `before` with the changes `write` makes, in QSettings' own INI format: made
// by QSettings on a draft file, whose write, like any, may come out cut on a
// full disk, so what it holds is read back and compared.
std::optional<QByteArray> draftWith(const QByteArray &before, const std::function<void(QSettings &)> &write)
{
    const QTemporaryDir folder;
    const QString draftPath = folder.filePath(QStringLiteral("draft.conf"));
    if (!folder.isValid() || !writeScratchFile(draftPath, before))
        return std::nullopt;
    Contents intended;
    {
        // Its status is not asked: a damaged file it started from would show
        // as an error although the draft is whole; reading it back tells.
        QSettings draft(draftPath, QSettings::IniFormat);
        write(draft);
        draft.sync();
        intended = contentsOf(draft);
    }
    const std::optional<QByteArray> after = readWholeFile(draftPath);
    if (!after)
        return std::nullopt;
    const std::optional<Contents> written = parsedSettings(folder, QStringLiteral("check.conf"), *after);
    if (!written || !holdsSame(*written, intended))
        return std::nullopt;
    return after;
}

// Qt keeps a settings file it has read and reads it again only when its size
// or its modification time (to the millisecond) has changed. A file of the
// same size written within one tick of the file system's clock, or after the
// clock was set back, would go unseen by the program's own reads: the file
// written is made newer than the one it replaced.
void makeNewerThan(const QString &path, const QDateTime &replacedTime)
{
    if (!replacedTime.isValid())
        return;
    // A millisecond, or two seconds where the file system keeps whole seconds.
    for (const qint64 stepMs : { 1, 2000 }) {
        if (QFileInfo(path).lastModified() > replacedTime)
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        file.setFileTime(replacedTime.addMSecs(stepMs), QFileDevice::FileModificationTime);
    }
}

// Replaces the settings file `path`, which held `before`, by `after`, and
// checks that the file holds it. Call with the file's lock held.
bool replaceSettingsFile(const QString &path, const QByteArray &before, const QByteArray &after)
{
    const QFileInfo replaced(path);
    const bool existed = replaced.exists();
    const QDateTime replacedTime = existed ? replaced.lastModified() : QDateTime();
    if (!writeWholeFile(path, after))
        return false;
    if (readWholeFile(path) != after) {
        if (existed)
            writeWholeFile(path, before);
        else
            QFile::remove(path);
        return false;
    }
    makeNewerThan(path, replacedTime);
    return true;
}

QString settingsFilePath()
{
    return QSettings().fileName();
}

// The file's own write, where the store is not an INI file of ours.
bool writeThroughQSettings(const std::function<void(QSettings &)> &write)
{
    // QSettings keeps only the first error it meets, and it parses a damaged
    // store lazily, during the write at the latest: its format error would
    // hide whether the write itself failed. This object reads everything
    // first and takes those errors; the writing one, made while it lives,
    // shares what it read and reports on the write alone.
    const QSettings reader;
    reader.allKeys();

    QSettings settings;
    write(settings);
    settings.sync();
    return settings.status() == QSettings::NoError;
}
} // namespace

bool SettingsFile::write(const std::function<void(QSettings &)> &write)
{
    if (!storeIsIniFile)
        return writeThroughQSettings(write);

    const QString path = settingsFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QLockFile lock(path + lockSuffix);
    if (!lock.tryLock(lockWaitMs))
        return false;
    const std::optional<QByteArray> before = readWholeFile(path);
    if (!before)
        return false;
    const std::optional<QByteArray> after = draftWith(*before, write);
    if (!after)
        return false;
    if (*after == *before && QFileInfo::exists(path))
        return true;
    if (!replaceSettingsFile(path, *before, *after))
        return false;
    // The copy may fail on a disk this full: the one there stays good.
    writeWholeFile(lastGoodCopyPath(), *after);
    return true;
}

QString SettingsFile::lastGoodCopyPath()
{
    return settingsFilePath() + lastGoodSuffix;
}

bool SettingsFile::restoreLastGoodCopy()
{
    if (!storeIsIniFile)
        return false;
    const QString path = settingsFilePath();
    if (!QFileInfo(path).isFile())
        return false;
    QLockFile lock(path + lockSuffix);
    if (!lock.tryLock(lockWaitMs))
        return false;
    const QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    // Readable, without a format error, and holding settings: bytes of
    // garbage read as no settings at all.
    const auto good = [&folder](const QString &name, const std::optional<QByteArray> &bytes) {
        if (!bytes)
            return false;
        const std::optional<Contents> settings = parsedSettings(folder, name, *bytes);
        return settings && !settings->isEmpty();
    };

    const std::optional<QByteArray> current = readWholeFile(path);
    const std::optional<QByteArray> copy = readWholeFile(lastGoodCopyPath());
    if (good(QStringLiteral("current.conf"), current)) {
        if (copy != current)
            writeWholeFile(lastGoodCopyPath(), *current);
        return false;
    }
    return good(QStringLiteral("copy.conf"), copy) && replaceSettingsFile(path, current.value_or(QByteArray()), *copy);
}
