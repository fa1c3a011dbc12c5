#pragma once

#include "isolatedenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

// Whether the pictures, movies and documents folders lie in the isolated home.
// The capture and diagnostics tests remove and block these folders; where the
// platform finds them without looking at HOME (macOS asks the system for the
// user's home), they would be the user's own, and the tests must not run.
inline bool userFoldersAreIsolated()
{
    const QString home = isolatedHome() + QLatin1Char('/');
    for (auto location : { QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation,
                           QStandardPaths::DocumentsLocation }) {
        if (!QStandardPaths::writableLocation(location).startsWith(home))
            return false;
    }
    return true;
}

// Removes the pictures, movies and documents folders of the isolated home, or
// the files a test put in their place; never anything outside that home.
inline void removeUserFolders()
{
    if (!userFoldersAreIsolated())
        return;
    for (auto location : { QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation,
                           QStandardPaths::DocumentsLocation }) {
        const QString path = QStandardPaths::writableLocation(location);
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

// A regular file put where a folder belongs: nothing can be created below it,
// whatever the user's rights. Removed again when it goes out of scope.
class FolderBlocker
{
public:
    explicit FolderBlocker(const QString &path)
        : blockedPath(path)
    {
        QDir(path).removeRecursively();
        QFile file(path);
        placed = file.open(QIODevice::WriteOnly);
    }
    ~FolderBlocker() { QFile::remove(blockedPath); }
    FolderBlocker(const FolderBlocker &) = delete;
    FolderBlocker &operator=(const FolderBlocker &) = delete;

    bool isPlaced() const { return placed; }
    QString path() const { return blockedPath; }

private:
    QString blockedPath;
    bool placed = false;
};

#define SKIP_UNLESS_USER_FOLDERS_ARE_ISOLATED()                                                     \
    do {                                                                                           \
        if (!userFoldersAreIsolated())                                                             \
            QSKIP("The standard folders are the user's own here, not the test's");                 \
    } while (false)
