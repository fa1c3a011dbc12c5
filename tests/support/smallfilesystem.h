#pragma once

#include <QString>

// A full disk on demand: a tmpfs of a few pages mounted over a folder while
// the object lives, filled up to a chosen number of free bytes. Mounting needs
// Linux and CAP_SYS_ADMIN (root); the mount is made in a mount namespace of
// the test process's own, so it never shows outside the process and goes
// away with it, also when a test crashes.
class SmallFileSystem
{
public:
    // Moves the process into a mount namespace of its own. Call it first in
    // main(), while the process has a single thread; without it no file
    // system is mounted.
    static void prepareProcess();

    // Mounts a tmpfs of `bytes` over `folder`, creating the folder first.
    SmallFileSystem(const QString &folder, qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return mounted; }
    // Why nothing was mounted, for the message of a skipped test.
    QString whyNotMounted() const { return reason; }

    // Takes up the free room with a hidden filler file until about
    // `bytesLeft` remain (whole pages).
    bool fill(qint64 bytesLeft = 0);
    // Mounts the file system again, read-only, keeping what it holds.
    bool makeReadOnly();

private:
    QString mountPoint;
    QString reason;
    bool mounted = false;
};

#define SKIP_UNLESS_MOUNTED(fileSystem)                                                            \
    do {                                                                                           \
        if (!(fileSystem).isMounted())                                                             \
            QSKIP(qPrintable(QStringLiteral("No small file system to fill here: ")                 \
                             + (fileSystem).whyNotMounted()));                                     \
    } while (false)
