#pragma once

// An in-memory stand-in for the kernel side of V4L2: video nodes with a card
// name and capabilities, and controls that answer VIDIOC_QUERYCAP,
// VIDIOC_QUERYCTRL, VIDIOC_QUERY_EXT_CTRL, VIDIOC_QUERYMENU, VIDIOC_G/S_CTRL
// and VIDIOC_G/S_EXT_CTRLS, with control events (VIDIOC_SUBSCRIBE_EVENT,
// VIDIOC_DQEVENT), by the rules of one of two kernel drivers: the control
// core that most drivers use (vivid among them), or uvcvideo, which every USB
// webcam uses and which differs exactly where an application's own writes
// meet its events. Each rule is named after the kernel function it copies.
//
// Thread-safe: a back end may call it from its worker thread while a test
// changes the devices from its own. Every call but the event calls is logged.

#include "hardware/v4l2/v4l2deviceio.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>

#include <linux/videodev2.h>

class QObject;

// Whose rules a device's controls follow.
enum class ModelDriver {
    ControlCore, // drivers/media/v4l2-core/v4l2-ctrls-*.c
    Uvcvideo, // drivers/media/usb/uvc/uvc_ctrl.c
};

struct ModelMenuItem
{
    qint32 index = 0;
    QByteArray name; // a menu's item text
    qint64 value = 0; // an integer menu's number
};

struct ModelControl
{
    QByteArray name; // how the call log names it, as v4l2-ctl does ("white_balance_automatic")
    QByteArray label; // what VIDIOC_QUERY(_EXT)CTRL calls it; the log name when empty
    quint32 id = 0;
    quint32 type = V4L2_CTRL_TYPE_INTEGER;
    qint64 minimum = 0;
    qint64 maximum = 255;
    quint64 step = 1;
    qint64 defaultValue = 0;
    quint32 flags = 0;
    qint64 value = 0;
    QByteArray text; // a string control's value
    QList<quint32> dims; // an array's dimensions; empty for a single value
    QList<ModelMenuItem> menu; // the items VIDIOC_QUERYMENU answers for, holes left out
    int readError = 0; // errno reads of the value fail with, 0 for none
    int writeError = 0; // errno writes fail with, 0 for none
};

ModelControl integerControl(const QByteArray &name, quint32 id, qint64 minimum, qint64 maximum,
                            quint64 step, qint64 value, quint32 flags = 0);
ModelControl integer64Control(const QByteArray &name, quint32 id, qint64 minimum, qint64 maximum,
                              quint64 step, qint64 value, quint32 flags = 0);
ModelControl booleanControl(const QByteArray &name, quint32 id, bool value, quint32 flags = 0);
// Menu items by index; the indices missing between the first and the last are holes.
ModelControl menuControl(const QByteArray &name, quint32 id, const QMap<qint32, QByteArray> &items,
                         qint32 value, quint32 flags = 0);
ModelControl integerMenuControl(const QByteArray &name, quint32 id, const QMap<qint32, qint64> &items,
                                qint32 value, quint32 flags = 0);
ModelControl buttonControl(const QByteArray &name, quint32 id, quint32 flags = 0);
ModelControl stringControl(const QByteArray &name, quint32 id, qint64 maximumLength, const QByteArray &text,
                           quint32 flags = 0);
ModelControl bitmaskControl(const QByteArray &name, quint32 id, quint32 mask, quint32 value, quint32 flags = 0);
// A driver's own control class (V4L2_CTRL_TYPE_CTRL_CLASS) with its name; the
// standard classes a device's controls belong to are listed by themselves.
ModelControl classControl(const QByteArray &name, quint32 id);
// V4L2_CID_EXPOSURE_AUTO with the given menu entries out of AUTO, MANUAL,
// SHUTTER_PRIORITY and APERTURE_PRIORITY.
ModelControl exposureAutoControl(qint32 value, const QList<qint32> &entries, quint32 flags = 0);
// The same control with the driver's name ("Brightness") beside the log name.
ModelControl labelled(ModelControl control, const QByteArray &label);

struct ModelDevice
{
    QString path;
    QByteArray card;
    quint32 capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    quint32 deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    ModelDriver driver = ModelDriver::ControlCore;
    QList<ModelControl> controls;
    int openError = 0; // errno open() fails with, 0 for none
    // Control core: errno a value control refuses writes with while its
    // automatic partner is on; 0 accepts them, as the core does. (uvcvideo
    // always refuses them, with EACCES.)
    int refuseWhileAutomatic = 0;
    // Control core: the automatic clusters were made volatile
    // (v4l2_ctrl_auto_cluster with set_volatile, as vivid's gain): a value an
    // automatic mode governs changes by itself and sends no value events.
    bool volatileWhileAutomatic = false;
    bool present = true; // false once unplugged
    // Another program streams from the node: it owns the buffer queue, so a
    // VIDIOC_REQBUFS on any descriptor of ours fails with EBUSY
    // (vb2_queue_is_busy; uvcvideo: uvc_acquire_privileges).
    bool streamedElsewhere = false;

    ModelControl *control(quint32 id);
};

class V4l2DeviceModel final : public V4l2DeviceIo, public std::enable_shared_from_this<V4l2DeviceModel>
{
public:
    V4l2DeviceModel();
    ~V4l2DeviceModel() override;

    // A capture node with the given card name and no controls yet, listed
    // after the nodes added before it. The reference is for setting a device
    // up, or for changes while no call is under way.
    ModelDevice &addDevice(const QString &path, const QByteArray &card);
    ModelDevice &device(const QString &path);
    // The node disappears: it is no longer listed, cannot be opened, and every
    // call on a descriptor still open on it fails with ENODEV.
    void unplug(const QString &path);
    void replug(const QString &path);

    // The current value of a control, and a string control's text.
    qint64 value(const QString &path, quint32 id) const;
    QByteArray text(const QString &path, quint32 id) const;
    // The nodes with descriptors open right now, in order of opening.
    QStringList openNodes() const;

    // Another program (or the camera itself) sets a control, with the events
    // the driver sends for a write that is not any watched descriptor's.
    void changeFromOutside(const QString &path, quint32 id, qint64 value);
    void changeTextFromOutside(const QString &path, quint32 id, const QByteArray &text);
    // The driver sets or clears a control's INACTIVE and GRABBED flags
    // (v4l2_ctrl_activate, __v4l2_ctrl_grab) as in flags.
    void changeFlagsFromOutside(const QString &path, quint32 id, quint32 flags);
    // The driver changes a control's range (__v4l2_ctrl_modify_range).
    void changeRangeFromOutside(const QString &path, quint32 id, qint64 minimum, qint64 maximum,
                                quint64 step);
    // Another program starts or stops streaming from the node (streamedElsewhere).
    void setStreamedElsewhere(const QString &path, bool streamed);
    // A volatile control's value changes in the hardware: no event tells of it.
    void changeByItself(const QString &path, quint32 id, qint64 value);

    // Every ioctl takes at least this long from now on, as on a slow camera;
    // lowering it lets the calls waiting now go on.
    void setCallDelay(int milliseconds);

    // The control ids a descriptor open on the node subscribed to, sorted.
    QList<quint32> subscriptions(const QString &path) const;
    // How many descriptors have an event watcher, closed ones included.
    int watchedDescriptors() const;
    // How many events wait to be dequeued on the descriptors open on the node.
    int pendingEvents(const QString &path) const;

    // "list", then "<node>: <call>[ <control>[ <value>]]", for example
    // "video0: open", "video0: querycap", "video0: queryctrl gain",
    // "video0: queryextctrl next brightness", "video0: querymenu exposure_auto 3",
    // "video0: get gain", "video0: set gain 120", "video0: watch",
    // "video0: unwatch", "video0: close".
    QStringList calls() const;
    // Only the control writes, as "<control> <value>".
    QStringList writes() const;
    void clearCalls();

    QStringList listNodes() override;
    int open(const QString &path) override;
    void close(int fd) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    void watchEvents(int fd, std::function<void()> ready) override;
    void unwatchEvents(int fd) override;

private:
    struct Subscription
    {
        quint32 flags = 0; // V4L2_EVENT_SUB_FL_*
    };
    struct Descriptor
    {
        QString path;
        QHash<quint32, Subscription> subscribed; // by control id
        std::deque<v4l2_event> pending; // not yet dequeued
    };
    struct Watcher
    {
        std::function<void()> ready;
        QObject *context = nullptr; // lives in the thread that asked to watch
        quint64 generation = 0;
        bool notifying = false; // a call to ready is on its way
    };
    // Who wrote: a descriptor, or nobody that is open (another program, the camera).
    static constexpr int nobody = -1;

    ModelDevice *findDevice(const QString &path);
    const ModelDevice *findDevice(const QString &path) const;
    ModelControl &existingControl(const QString &path, quint32 id);
    QList<ModelControl> listedControls(const ModelDevice &device) const;
    const ModelControl *nextControl(const ModelDevice &device, quint32 id, quint32 nextFlags,
                                    QList<ModelControl> &listed) const;
    quint32 userFlags(const ModelDevice &device, const ModelControl &control) const;
    bool governed(const ModelDevice &device, quint32 valueId) const;
    QList<quint32> slavesOf(const ModelDevice &device, quint32 masterId) const;

    int queryCapabilities(ModelDevice &device, v4l2_capability *capability);
    int queryControl(ModelDevice &device, v4l2_queryctrl *query);
    int queryExtControl(ModelDevice &device, v4l2_query_ext_ctrl *query);
    int describe(ModelDevice &device, v4l2_query_ext_ctrl *query);
    QString queriedName(const ModelDevice &device, quint32 rawId) const;
    int queryMenu(ModelDevice &device, v4l2_querymenu *entry);
    int getControl(ModelDevice &device, v4l2_control *control);
    int setControl(ModelDevice &device, int fd, v4l2_control *control);
    int getExtControls(ModelDevice &device, v4l2_ext_controls *controls);
    int setExtControls(ModelDevice &device, int fd, v4l2_ext_controls *controls);
    int subscribe(ModelDevice &device, int fd, const v4l2_event_subscription *subscription);
    int dequeue(ModelDevice &device, int fd, v4l2_event *event);
    int requestBuffers(ModelDevice &device, v4l2_requestbuffers *request);

    int readValue(const ModelDevice &device, const ModelControl &control);
    int write(ModelDevice &device, ModelControl &control, qint64 *value, const QByteArray *text, int writer);
    int validate(const ModelDevice &device, const ModelControl &control, qint64 *value, const QByteArray *text) const;
    void sendWriteEvents(ModelDevice &device, const ModelControl &control, bool changed, bool wasManual,
                         int writer);
    void sendEvent(ModelDevice &device, const ModelControl &control, quint32 changes, int except);
    void queueEvent(int fd, const v4l2_event &event);
    void notify(int fd);
    void deliver(int fd, quint64 generation);
    void waitForDelay(QMutexLocker<QMutex> &lock);
    void record(const ModelDevice &device, const QString &call);
    QString logName(const ModelDevice &device, quint32 id) const;

    mutable QMutex mutex;
    QWaitCondition delayLowered;
    int delayMs = 0;
    std::deque<ModelDevice> devices; // in listing order; references stay valid as it grows
    QMap<int, Descriptor> descriptors; // open fd -> what it holds
    QMap<int, Watcher> watchers;
    quint64 watcherGeneration = 0;
    int nextDescriptor = 3;
    QStringList log;
};
