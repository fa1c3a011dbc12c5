#include "smallfilesystem.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {
const QString fillerName = QStringLiteral(".filler");

// Empty once the process has a mount namespace of its own.
QString &namespaceProblem()
{
    static QString problem = QStringLiteral("the test did not prepare its process for mounting");
    return problem;
}

#ifdef Q_OS_LINUX
QString systemError(const char *call)
{
    return QStringLiteral("%1: %2 (needs root or CAP_SYS_ADMIN)")
            .arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(errno)));
}
#endif
} // namespace

void SmallFileSystem::prepareProcess()
{
#ifdef Q_OS_LINUX
    // Private propagation, so that mounts made here do not reach the parent
    // namespace through a shared "/".
    if (unshare(CLONE_NEWNS) != 0)
        namespaceProblem() = systemError("unshare");
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        namespaceProblem() = systemError("mount --make-rprivate /");
    else
        namespaceProblem().clear();
#else
    namespaceProblem() = QStringLiteral("mounting a tmpfs is done on Linux only");
#endif
}

SmallFileSystem::SmallFileSystem(const QString &folder, qint64 bytes)
    : mountPoint(folder)
{
    if (!namespaceProblem().isEmpty()) {
        reason = namespaceProblem();
        return;
    }
#ifdef Q_OS_LINUX
    if (!QDir().mkpath(folder)) {
        reason = QStringLiteral("cannot create %1").arg(folder);
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        reason = systemError("mount -t tmpfs");
        return;
    }
    mounted = true;
#else
    Q_UNUSED(bytes);
#endif
}

SmallFileSystem::~SmallFileSystem()
{
#ifdef Q_OS_LINUX
    // Lazily: a file the program under test still holds open must not keep
    // the mount in place.
    if (mounted)
        umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
#endif
}

bool SmallFileSystem::fill(qint64 bytesLeft)
{
#ifdef Q_OS_LINUX
    if (!mounted)
        return false;
    const QByteArray path = QFile::encodeName(QDir(mountPoint).filePath(fillerName));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray chunk(4096, 'f');
    qint64 size = lseek(fd, 0, SEEK_END);
    for (;;) {
        const ssize_t written = ::write(fd, chunk.constData(), size_t(chunk.size()));
        if (written <= 0)
            break;
        size += written;
    }
    const bool full = errno == ENOSPC;
    // tmpfs gives back the pages of a shortened file at once.
    const bool shortened = bytesLeft <= 0 || ftruncate(fd, qMax<qint64>(0, size - bytesLeft)) == 0;
    ::close(fd);
    return full && shortened;
#else
    Q_UNUSED(bytesLeft);
    return false;
#endif
}

bool SmallFileSystem::makeReadOnly()
{
#ifdef Q_OS_LINUX
    return mounted
            && mount(nullptr, QFile::encodeName(mountPoint).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)
            == 0;
#else
    return false;
#endif
}
