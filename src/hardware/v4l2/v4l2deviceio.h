#pragma once

// The only place where the V4L2 back end touches the system: listing the
// video nodes, opening and closing them, ioctl, and waiting for their events. Everything above it is
// plain logic, so tests can put an in-memory model of devices behind it.

#include <QStringList>

#include <functional>
#include <memory>

class V4l2DeviceIo
{
public:
    virtual ~V4l2DeviceIo() = default;

    // Paths of the /dev/video* nodes, in whatever order the system lists them.
    virtual QStringList listNodes() = 0;
    // A file descriptor, or a negative errno value.
    virtual int open(const QString &path) = 0;
    virtual void close(int fd) = 0;
    // 0, or a negative errno value.
    virtual int ioctl(int fd, unsigned long request, void *argument) = 0;
    // Calls ready from the event loop of the thread that calls this whenever
    // events the descriptor subscribed to wait to be dequeued
    // (VIDIOC_DQEVENT), until unwatchEvents(), which a caller makes before
    // it closes the descriptor.
    virtual void watchEvents(int fd, std::function<void()> ready) = 0;
    virtual void unwatchEvents(int fd) = 0;
};

// The real thing: ::open, ::ioctl and ::close on /dev/video*.
std::shared_ptr<V4l2DeviceIo> createSystemV4l2DeviceIo();
