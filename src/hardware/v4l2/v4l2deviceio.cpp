#include "v4l2deviceio.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

class SystemV4l2DeviceIo final : public V4l2DeviceIo
{
public:
    QStringList listNodes() override
    {
        const QDir dev(QStringLiteral("/dev"));
        QStringList paths;
        const QStringList names = dev.entryList({ QStringLiteral("video*") }, QDir::System);
        for (const QString &name : names)
            paths.append(dev.filePath(name));
        return paths;
    }

    int open(const QString &path) override
    {
        // Non-blocking so a node that is streaming elsewhere never stalls the GUI thread.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }

    void close(int fd) override
    {
        unwatchEvents(fd);
        ::close(fd);
    }

    int ioctl(int fd, unsigned long request, void *argument) override
    {
        int result;
        do {
            result = ::ioctl(fd, request, argument);
        } while (result == -1 && errno == EINTR);
        return result == -1 ? -errno : 0;
    }

    // V4L2 signals pending events as an exceptional condition (POLLPRI).
    void watchEvents(int fd, std::function<void()> ready) override
    {
        unwatchEvents(fd);
        auto *notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Exception);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [ready = std::move(ready)] { ready(); });
        notifiers.insert(fd, notifier);
    }

    void unwatchEvents(int fd) override
    {
        if (QSocketNotifier *notifier = notifiers.take(fd)) {
            notifier->setEnabled(false);
            // It may be the one whose activation is running right now.
            notifier->deleteLater();
        }
    }

    ~SystemV4l2DeviceIo() override { qDeleteAll(notifiers); }

private:
    QHash<int, QSocketNotifier *> notifiers;
};

} // namespace

std::shared_ptr<V4l2DeviceIo> createSystemV4l2DeviceIo()
{
    return std::make_shared<SystemV4l2DeviceIo>();
}
