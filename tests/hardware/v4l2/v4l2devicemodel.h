#pragma once

// An in-memory stand-in for the kernel side of V4L2: video nodes with a card
// name and capabilities, and controls that answer VIDIOC_QUERYCAP,
// VIDIOC_QUERYCTRL, VIDIOC_QUERYMENU, VIDIOC_G_CTRL and VIDIOC_S_CTRL the way
// the kernel's control framework does, with control events
// (VIDIOC_SUBSCRIBE_EVENT, VIDIOC_DQEVENT) for changes made by another
// descriptor or from outside. Every call but the event calls is logged.

#include "hardware/v4l2/v4l2deviceio.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>

#include <linux/videodev2.h>

struct ModelControl
{
    QByteArray name; // how the call log names it
    quint32 id = 0;
    quint32 type = V4L2_CTRL_TYPE_INTEGER;
    qint32 minimum = 0;
    qint32 maximum = 255;
    qint32 step = 1;
    qint32 defaultValue = 0;
    quint32 flags = 0;
    qint32 value = 0;
    QList<qint32> menuEntries; // the indices VIDIOC_QUERYMENU answers for
    int readError = 0; // errno VIDIOC_G_CTRL fails with, 0 for none
    int writeError = 0; // errno VIDIOC_S_CTRL fails with, 0 for none
};

ModelControl integerControl(const QByteArray &name, quint32 id, qint32 minimum, qint32 maximum,
                            qint32 step, qint32 value, quint32 flags = 0);
ModelControl booleanControl(const QByteArray &name, quint32 id, bool value, quint32 flags = 0);
// V4L2_CID_EXPOSURE_AUTO with the given menu entries out of AUTO, MANUAL,
// SHUTTER_PRIORITY and APERTURE_PRIORITY.
ModelControl exposureAutoControl(qint32 value, const QList<qint32> &entries, quint32 flags = 0);

struct ModelDevice
{
    QString path;
    QByteArray card;
    quint32 capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    quint32 deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    QList<ModelControl> controls;
    int openError = 0; // errno open() fails with, 0 for none
    // errno a value control refuses writes with while its automatic partner is
    // on; 0 accepts them, as some drivers do.
    int refuseWhileAutomatic = 0;
    bool present = true; // false once unplugged

    ModelControl *control(quint32 id);
};

class V4l2DeviceModel final : public V4l2DeviceIo
{
public:
    // A capture node with the given card name and no controls yet, listed after
    // the nodes added before it.
    ModelDevice &addDevice(const QString &path, const QByteArray &card);
    ModelDevice &device(const QString &path);
    // The node disappears: it is no longer listed, cannot be opened, and every
    // call on a descriptor still open on it fails with ENODEV.
    void unplug(const QString &path);

    // The current value of a control.
    qint32 value(const QString &path, quint32 id);
    // The nodes with descriptors open right now, in order of opening.
    QStringList openNodes() const;

    // Another program (or the camera itself) sets a control: descriptors
    // subscribed to it get a value event, to the controls an automatic partner
    // rules a flags event, and their watchers are called from the event loop.
    void changeFromOutside(const QString &path, quint32 id, qint32 value);
    // The driver changes a control's range, its value kept within it.
    void changeRangeFromOutside(const QString &path, quint32 id, qint32 minimum, qint32 maximum,
                                qint32 step);
    // The control ids a descriptor open on the node subscribed to, sorted.
    QList<quint32> subscriptions(const QString &path) const;
    // How many descriptors have an event watcher.
    int watchedDescriptors() const { return int(watchers.size()); }

    // "list", then "<node>: <call>[ <control>[ <value>]]", for example
    // "video0: open", "video0: querycap", "video0: queryctrl gain",
    // "video0: querymenu exposure_auto 3", "video0: get gain",
    // "video0: set gain 120", "video0: close".
    QStringList calls() const { return log; }
    // Only the control writes, as "<control> <value>".
    QStringList writes() const;
    void clearCalls() { log.clear(); }

    QStringList listNodes() override;
    int open(const QString &path) override;
    void close(int fd) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    void watchEvents(int fd, std::function<void()> ready) override;
    void unwatchEvents(int fd) override;

private:
    void queueEvent(ModelDevice &device, const ModelControl &control, quint32 changes, int exceptFd);
    void queueChange(ModelDevice &device, quint32 id, quint32 changes, int exceptFd);
    int queryCapabilities(ModelDevice &device, v4l2_capability *capability);
    int queryControl(ModelDevice &device, v4l2_queryctrl *query);
    int queryMenu(ModelDevice &device, v4l2_querymenu *entry);
    int getControl(ModelDevice &device, v4l2_control *control);
    int setControl(ModelDevice &device, v4l2_control *control);
    // Whether the automatic partner of a value control is on, as the kernel's
    // auto clusters see it.
    bool partnerIsAutomatic(ModelDevice &device, quint32 valueId);
    void record(const ModelDevice &device, const QString &call);

    std::deque<ModelDevice> devices; // in listing order; references stay valid as it grows
    QMap<int, QString> descriptors; // open fd -> node path
    QMap<int, QSet<quint32>> subscribed; // fd -> control ids
    QMap<int, std::deque<v4l2_event>> pendingEvents; // fd -> events not yet dequeued
    QMap<int, std::function<void()>> watchers;
    QObject watcherContext; // its queued calls die with the model
    int nextDescriptor = 3;
    QStringList log;
};
