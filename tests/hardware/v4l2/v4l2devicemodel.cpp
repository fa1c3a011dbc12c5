/*
 * Keeps V4L2 devices in memory and answers opens, ioctls and event watches as the kernel's control
 * core or uvcvideo would, down to errno values, rounding and control events. Builder functions
 * make the controls a test puts on a device; ioctl() finds the device behind a descriptor and
 * hands the request to a method for its kind. A write passes checks and validation, is stored, and
 * then queues events on subscribed descriptors, whose watchers are called through their event
 * loop. One mutex guards devices, descriptors, watchers and the call log: entry points take it,
 * and the helpers behind them expect it held.
 */
#include "v4l2devicemodel.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <cstring>

namespace {

// The value control an automatic control governs, as the kernel's drivers
// pair them: the control core's auto clusters (v4l2_ctrl_auto_cluster) and
// uvcvideo's master_id mappings (uvc_ctrl_mappings).
quint32 automaticPartnerOf(quint32 valueId)
{
    // Several values can share one automatic control: both colour balances and the temperature
    // follow V4L2_CID_AUTO_WHITE_BALANCE. Zero means no partner, which governed() tests before it
    // compares ids.
    switch (valueId) {
    case V4L2_CID_GAIN:
        return V4L2_CID_AUTOGAIN;
    case V4L2_CID_HUE:
        return V4L2_CID_HUE_AUTO;
    case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
    case V4L2_CID_RED_BALANCE:
    case V4L2_CID_BLUE_BALANCE:
        return V4L2_CID_AUTO_WHITE_BALANCE;
    case V4L2_CID_FOCUS_ABSOLUTE:
        return V4L2_CID_FOCUS_AUTO;
    case V4L2_CID_EXPOSURE_ABSOLUTE:
    case V4L2_CID_EXPOSURE:
        return V4L2_CID_EXPOSURE_AUTO;
    default:
        return 0;
    }
}

// The automatic control's value that leaves its controls to the user: the
// manual_val of v4l2_ctrl_auto_cluster, the master_manual of uvcvideo.
// Every other value governs them, shutter priority included.
qint64 manualValueOf(quint32 automaticId)
{
    // V4L2_EXPOSURE_MANUAL is 1, while the other automatic controls are switches whose off state,
    // 0, is the manual one. An id that is not an automatic control gets 0 too, so the answer has a
    // meaning only for ids that automaticPartnerOf() returns.
    return automaticId == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0;
}

// The names v4l2_ctrl_get_name gives the standard control classes, which the
// control core lists by themselves (handler_new_ref) and uvcvideo too
// (uvc_query_v4l2_class).
QByteArray standardClassName(quint32 classId)
{
    // An empty name makes listedControls() add no class control, so controls of a class not named
    // here are listed without one.
    switch (classId) {
    case V4L2_CID_USER_CLASS:
        return "User Controls";
    case V4L2_CID_CAMERA_CLASS:
        return "Camera Controls";
    case V4L2_CID_IMAGE_SOURCE_CLASS:
        return "Image Source Controls";
    case V4L2_CID_IMAGE_PROC_CLASS:
        return "Image Processing Controls";
    default:
        return {};
    }
}

// A control with dimensions counts as compound even when its elements are plain integers.
// nextControl() decides by this which NEXT flag finds it.
bool isCompound(const ModelControl &control)
{
    return !control.dims.isEmpty() || control.type >= V4L2_CTRL_COMPOUND_TYPES;
}

// v4l2_ctrl_new's is_ptr and is_int.
bool isPointer(const ModelControl &control)
{
    return isCompound(control) || control.type == V4L2_CTRL_TYPE_STRING;
}

// True for what VIDIOC_G_CTRL and VIDIOC_S_CTRL can carry in their 32-bit value field;
// getControl() and setControl() answer EINVAL for the rest.
bool isInteger(const ModelControl &control)
{
    return !isPointer(control) && control.type != V4L2_CTRL_TYPE_INTEGER64;
}

bool isMenu(const ModelControl &control)
{
    return control.type == V4L2_CTRL_TYPE_MENU || control.type == V4L2_CTRL_TYPE_INTEGER_MENU;
}

// Searches by the index field and not by position, as a menu may have gaps: with items 0 and 2,
// index 1 gives null although it lies within the range.
const ModelMenuItem *menuItem(const ModelControl &control, qint64 index)
{
    for (const ModelMenuItem &item : control.menu) {
        if (item.index == index)
            return &item;
    }
    return nullptr;
}

quint32 elementSize(const ModelControl &control)
{
    switch (control.type) {
    case V4L2_CTRL_TYPE_INTEGER64:
        return sizeof(qint64);
    case V4L2_CTRL_TYPE_STRING:
        // The extra byte is for the terminating zero: a maximum length of 8 needs 9 bytes.
        return quint32(control.maximum + 1);
    case V4L2_CTRL_TYPE_U8:
        return 1;
    case V4L2_CTRL_TYPE_U16:
        return 2;
    default:
        return sizeof(qint32);
    }
}

QString nodeName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Clearing the field first and copying at most size - 1 bytes keeps it zero-terminated: a 40-byte
// name in a 32-byte field is cut to 31 bytes. size must be at least 1.
void copyName(char *target, std::size_t size, const QByteArray &name)
{
    std::memset(target, 0, size);
    std::memcpy(target, name.constData(), std::min<std::size_t>(std::size_t(name.size()), size - 1));
}

void copyName(quint8 *target, std::size_t size, const QByteArray &name)
{
    copyName(reinterpret_cast<char *>(target), size, name);
}

// The name that queries report. The log uses control.name instead, so a label changes what callers
// see and not what a test finds in calls().
QByteArray driverName(const ModelControl &control)
{
    return control.label.isEmpty() ? control.name : control.label;
}

// std_validate_elem's ROUND_TO_RANGE: up to the maximum from within half a
// step of it, else to the nearest step, clamped; the offset from the minimum
// is unsigned, as the whole 64-bit range may lie between them.
qint64 roundToRange(qint64 value, const ModelControl &control)
{
    // A step of 0 counts as 1, since the division below needs a divisor.
    const quint64 step = qMax<quint64>(control.step, 1);
    // With the range 0 to 10 and step 3, half a step is 1: 5 becomes 6 and stays, 4 becomes 5 and
    // falls back to 3, and 9 goes to 10 and falls back to 9. Taking the maximum directly also
    // avoids an overflow from adding to a value near the top of the 64-bit range.
    if (control.maximum >= 0 && value >= control.maximum - qint64(step / 2))
        value = control.maximum;
    else
        value += qint64(step / 2);
    value = qBound(control.minimum, value, control.maximum);
    // Steps are counted from the minimum and not from zero: with minimum 1 and step 2 the values
    // are 1, 3, 5 and so on.
    const quint64 offset = quint64(value) - quint64(control.minimum);
    return qint64(quint64(control.minimum) + offset / step * step);
}

// uvc_ctrl_clamp: to the closest step above the minimum, clamped.
qint64 uvcClamp(qint64 value, const ModelControl &control)
{
    const quint64 step = qMax<quint64>(control.step, 1);
    // Returning here keeps the unsigned offset below from wrapping for a value under the minimum.
    if (value <= control.minimum)
        return control.minimum;
    const quint64 span = quint64(control.maximum) - quint64(control.minimum);
    // With the range 0 to 10 and step 4, 9 gives (9 + 2) / 4 * 4 = 8, while 10 gives 12, which
    // passes the span and becomes the maximum, 10. roundToRange() would turn that same 10 into 8.
    const quint64 offset = (quint64(value) - quint64(control.minimum) + step / 2) / step * step;
    return offset > span ? control.maximum : qint64(quint64(control.minimum) + offset);
}

} // namespace

// The base of the other builders, which then change the type and what goes with it. value becomes
// both the current value and the default; it is not checked against the range or step, so a
// control can start with a value that a write would have rounded or refused.
ModelControl integerControl(const QByteArray &name, quint32 id, qint64 minimum, qint64 maximum,
                            quint64 step, qint64 value, quint32 flags)
{
    ModelControl control;
    control.name = name;
    control.id = id;
    control.type = V4L2_CTRL_TYPE_INTEGER;
    control.minimum = minimum;
    control.maximum = maximum;
    control.step = step;
    control.defaultValue = value;
    control.value = value;
    control.flags = flags;
    return control;
}

ModelControl integer64Control(const QByteArray &name, quint32 id, qint64 minimum, qint64 maximum,
                              quint64 step, qint64 value, quint32 flags)
{
    ModelControl control = integerControl(name, id, minimum, maximum, step, value, flags);
    control.type = V4L2_CTRL_TYPE_INTEGER64;
    return control;
}

ModelControl booleanControl(const QByteArray &name, quint32 id, bool value, quint32 flags)
{
    ModelControl control = integerControl(name, id, 0, 1, 1, value ? 1 : 0, flags);
    control.type = V4L2_CTRL_TYPE_BOOLEAN;
    return control;
}

// QMap keeps its keys sorted, so the first and last key give the range, and keys missing between
// them are skipped items: keys 0 and 2 give the range 0 to 2, where querying or setting 1 gets
// EINVAL. An empty map gives the range 0 to 0 with no items.
ModelControl menuControl(const QByteArray &name, quint32 id, const QMap<qint32, QByteArray> &items,
                         qint32 value, quint32 flags)
{
    ModelControl control = integerControl(name, id, items.isEmpty() ? 0 : items.firstKey(),
                                          items.isEmpty() ? 0 : items.lastKey(), 1, value, flags);
    control.type = V4L2_CTRL_TYPE_MENU;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        control.menu.append({ it.key(), it.value(), 0 });
    return control;
}

// Differs from menuControl() in that the items carry a 64-bit number in place of a name;
// queryMenu() picks the field to hand out by the control's type.
ModelControl integerMenuControl(const QByteArray &name, quint32 id, const QMap<qint32, qint64> &items,
                                qint32 value, quint32 flags)
{
    ModelControl control = integerControl(name, id, items.isEmpty() ? 0 : items.firstKey(),
                                          items.isEmpty() ? 0 : items.lastKey(), 1, value, flags);
    control.type = V4L2_CTRL_TYPE_INTEGER_MENU;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        control.menu.append({ it.key(), {}, it.value() });
    return control;
}

// v4l2_ctrl_new makes every button write-only and executed on each write.
ModelControl buttonControl(const QByteArray &name, quint32 id, quint32 flags)
{
    ModelControl control = integerControl(name, id, 0, 0, 0, 0,
                                          flags | V4L2_CTRL_FLAG_WRITE_ONLY | V4L2_CTRL_FLAG_EXECUTE_ON_WRITE);
    control.type = V4L2_CTRL_TYPE_BUTTON;
    return control;
}

// The range is that of the length in bytes, without the terminating zero. The content lives in
// text, and value stays 0.
ModelControl stringControl(const QByteArray &name, quint32 id, qint64 maximumLength, const QByteArray &text,
                           quint32 flags)
{
    ModelControl control = integerControl(name, id, 0, maximumLength, 1, 0, flags);
    control.type = V4L2_CTRL_TYPE_STRING;
    control.text = text;
    return control;
}

// The mask is kept as the maximum, where validate() finds it. As it is unsigned, a mask with bit
// 31 set still gives a positive 64-bit maximum.
ModelControl bitmaskControl(const QByteArray &name, quint32 id, quint32 mask, quint32 value, quint32 flags)
{
    ModelControl control = integerControl(name, id, 0, mask, 0, value, flags);
    control.type = V4L2_CTRL_TYPE_BITMASK;
    return control;
}

// v4l2_ctrl_fill: a class can neither be read nor written.
ModelControl classControl(const QByteArray &name, quint32 id)
{
    ModelControl control = integerControl(name, id, 0, 0, 0, 0,
                                          V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY);
    control.type = V4L2_CTRL_TYPE_CTRL_CLASS;
    return control;
}

// The range spans the four standard modes whatever entries holds, so a mode left out is within the
// range but has no item, and setting it gets EINVAL and not ERANGE. Queries report the label,
// while the log says exposure_auto.
ModelControl exposureAutoControl(qint32 value, const QList<qint32> &entries, quint32 flags)
{
    // The standard menu of v4l2_ctrl_get_menu.
    static const QMap<qint32, QByteArray> names{
        { V4L2_EXPOSURE_AUTO, "Auto Mode" },
        { V4L2_EXPOSURE_MANUAL, "Manual Mode" },
        { V4L2_EXPOSURE_SHUTTER_PRIORITY, "Shutter Priority Mode" },
        { V4L2_EXPOSURE_APERTURE_PRIORITY, "Aperture Priority Mode" },
    };
    ModelControl control = integerControl("exposure_auto", V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO,
                                          V4L2_EXPOSURE_APERTURE_PRIORITY, 1, value, flags);
    control.label = "Auto Exposure";
    control.type = V4L2_CTRL_TYPE_MENU;
    for (const qint32 entry : entries)
        control.menu.append({ entry, names.value(entry), 0 });
    std::sort(control.menu.begin(), control.menu.end(),
              [](const ModelMenuItem &a, const ModelMenuItem &b) { return a.index < b.index; });
    return control;
}

ModelControl labelled(ModelControl control, const QByteArray &label)
{
    control.label = label;
    return control;
}

// Gives null for an id the device lacks, and also for the class controls that only
// listedControls() adds, so reading or writing one of those ends in EINVAL. The pointer refers
// into the device's list, so it must not be kept while controls are added.
ModelControl *ModelDevice::control(quint32 id)
{
    for (ModelControl &candidate : controls) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

V4l2DeviceModel::V4l2DeviceModel() = default;

// A QObject may be deleted directly only in its own thread, so contexts that live elsewhere are
// left to their event loops. A delivery still queued there finds the model gone, as it holds only
// a weak pointer.
V4l2DeviceModel::~V4l2DeviceModel()
{
    for (const Watcher &watcher : std::as_const(watchers)) {
        if (watcher.context->thread() == QThread::currentThread())
            delete watcher.context;
        else
            watcher.context->deleteLater();
    }
}

// The lock ends with the call, so what is changed through the returned reference is not guarded by
// it. A device is best set up before other threads use the model.
ModelDevice &V4l2DeviceModel::addDevice(const QString &path, const QByteArray &card)
{
    const QMutexLocker lock(&mutex);
    ModelDevice added;
    added.path = path;
    added.card = card;
    devices.push_back(added);
    return devices.back();
}

// An unknown path is a mistake in the test and ends the program. As with addDevice(), the lock
// covers the lookup and not later use of the reference.
ModelDevice &V4l2DeviceModel::device(const QString &path)
{
    const QMutexLocker lock(&mutex);
    ModelDevice *found = findDevice(path);
    if (!found)
        qFatal("no model device %s", qPrintable(path));
    return *found;
}

// Takes no lock, because its callers hold the mutex already and QMutex is not recursive. It also
// finds unplugged devices, so a caller that cares must check present.
ModelDevice *V4l2DeviceModel::findDevice(const QString &path)
{
    for (ModelDevice &candidate : devices) {
        if (candidate.path == path)
            return &candidate;
    }
    return nullptr;
}

const ModelDevice *V4l2DeviceModel::findDevice(const QString &path) const
{
    for (const ModelDevice &candidate : devices) {
        if (candidate.path == path)
            return &candidate;
    }
    return nullptr;
}

// Serves the calls a test makes directly, where a missing control is a mistake in the test and
// ends it. The ioctl methods use ModelDevice::control() instead and answer EINVAL. The mutex must
// be held.
ModelControl &V4l2DeviceModel::existingControl(const QString &path, quint32 id)
{
    ModelDevice *target = findDevice(path);
    ModelControl *control = target ? target->control(id) : nullptr;
    if (!control)
        qFatal("no control %x on %s", id, qPrintable(path));
    return *control;
}

// Only present changes: the device keeps its controls, and its descriptors stay open with their
// subscriptions. Their ioctls get ENODEV and new opens ENOENT until replug().
void V4l2DeviceModel::unplug(const QString &path)
{
    const QMutexLocker lock(&mutex);
    if (ModelDevice *target = findDevice(path))
        target->present = false;
}

void V4l2DeviceModel::replug(const QString &path)
{
    const QMutexLocker lock(&mutex);
    if (ModelDevice *target = findDevice(path))
        target->present = true;
}

// Reads the model directly, with no delay, log entry or check of the flags, so it also works for
// write-only controls. The cast is there because existingControl() is not const; nothing is
// changed through it.
qint64 V4l2DeviceModel::value(const QString &path, quint32 id) const
{
    const QMutexLocker lock(&mutex);
    return const_cast<V4l2DeviceModel *>(this)->existingControl(path, id).value;
}

QByteArray V4l2DeviceModel::text(const QString &path, quint32 id) const
{
    const QMutexLocker lock(&mutex);
    return const_cast<V4l2DeviceModel *>(this)->existingControl(path, id).text;
}

QStringList V4l2DeviceModel::openNodes() const
{
    const QMutexLocker lock(&mutex);
    QStringList nodes;
    for (const Descriptor &descriptor : descriptors)
        nodes.append(descriptor.path);
    return nodes;
}

QStringList V4l2DeviceModel::calls() const
{
    const QMutexLocker lock(&mutex);
    return log;
}

QStringList V4l2DeviceModel::writes() const
{
    const QMutexLocker lock(&mutex);
    QStringList result;
    for (const QString &call : log) {
        const qsizetype at = call.indexOf(QLatin1String(": set "));
        // The six characters of ": set " are cut off with the node name, so "video0: set
        // brightness 5" gives "brightness 5". Writes are logged before they are checked, so
        // refused ones appear here too.
        if (at >= 0)
            result.append(call.mid(at + 6));
    }
    return result;
}

void V4l2DeviceModel::clearCalls()
{
    const QMutexLocker lock(&mutex);
    log.clear();
}

// Waking the waiting calls makes waitForDelay() work out the time left anew, so a lower delay also
// shortens calls that are already waiting.
void V4l2DeviceModel::setCallDelay(int milliseconds)
{
    const QMutexLocker lock(&mutex);
    delayMs = milliseconds;
    delayLowered.wakeAll();
}

// An id appears once for each descriptor of the path that subscribed to it, so two subscribers
// give it twice.
QList<quint32> V4l2DeviceModel::subscriptions(const QString &path) const
{
    const QMutexLocker lock(&mutex);
    QList<quint32> ids;
    for (const Descriptor &descriptor : descriptors) {
        if (descriptor.path == path) {
            for (auto it = descriptor.subscribed.cbegin(); it != descriptor.subscribed.cend(); ++it)
                ids.append(it.key());
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

int V4l2DeviceModel::watchedDescriptors() const
{
    const QMutexLocker lock(&mutex);
    return int(watchers.size());
}

int V4l2DeviceModel::pendingEvents(const QString &path) const
{
    const QMutexLocker lock(&mutex);
    int count = 0;
    for (const Descriptor &descriptor : descriptors) {
        if (descriptor.path == path)
            count += int(descriptor.pending.size());
    }
    return count;
}

QStringList V4l2DeviceModel::listNodes()
{
    const QMutexLocker lock(&mutex);
    log.append(QStringLiteral("list"));
    QStringList paths;
    for (const ModelDevice &candidate : devices) {
        if (candidate.present)
            paths.append(candidate.path);
    }
    return paths;
}

// An unknown or unplugged path gets ENOENT, as a missing node would. With openError a test makes a
// node that exists fail: EACCES there returns -EACCES. A failed open is logged but uses up no
// descriptor number.
int V4l2DeviceModel::open(const QString &path)
{
    const QMutexLocker lock(&mutex);
    ModelDevice *target = findDevice(path);
    if (!target || !target->present) {
        log.append(nodeName(path) + QStringLiteral(": open"));
        return -ENOENT;
    }
    record(*target, QStringLiteral("open"));
    if (target->openError)
        return -target->openError;
    // Numbers only count up, so a late ioctl on a closed descriptor gets EBADF and cannot reach
    // one opened since.
    const int fd = nextDescriptor++;
    descriptors.insert(fd, Descriptor{ path, {}, {} });
    return fd;
}

// Like the kernel's release of a file handle: its subscriptions and pending
// events go with it. A watcher stays until unwatchEvents(), so a test sees
// one that was never let go.
void V4l2DeviceModel::close(int fd)
{
    const QMutexLocker lock(&mutex);
    const auto found = descriptors.find(fd);
    if (found == descriptors.end())
        qFatal("close of descriptor %d, which is not open", fd);
    log.append(nodeName(found->path) + QStringLiteral(": close"));
    descriptors.erase(found);
}

void V4l2DeviceModel::watchEvents(int fd, std::function<void()> ready)
{
    const QMutexLocker lock(&mutex);
    const auto found = descriptors.constFind(fd);
    if (found == descriptors.cend())
        qFatal("watch of descriptor %d, which is not open", fd);
    log.append(nodeName(found->path) + QStringLiteral(": watch"));
    // A second watch on a descriptor replaces the first. A delivery already queued for the old
    // watcher may still run; deliver() drops it because the generation no longer matches.
    if (Watcher *old = &watchers[fd]; old->context)
        old->context->deleteLater();
    // The watcher hears from the event loop of the thread that asked, as a
    // socket notifier created there would.
    watchers.insert(fd, Watcher{ std::move(ready), new QObject, ++watcherGeneration, false });
    // Without this, events that were queued before the watch began would bring no call until the
    // next one arrived.
    if (!found->pending.empty())
        notify(fd);
}

// Also accepts a descriptor that is closed already, since its watcher outlives close(), and one
// that has no watcher. With the node name gone after a close, the log shows the number, as in "fd
// 5: unwatch".
void V4l2DeviceModel::unwatchEvents(int fd)
{
    const QMutexLocker lock(&mutex);
    const auto found = descriptors.constFind(fd);
    log.append((found == descriptors.cend() ? QStringLiteral("fd %1").arg(fd) : nodeName(found->path))
               + QStringLiteral(": unwatch"));
    const auto watcher = watchers.find(fd);
    if (watcher == watchers.end())
        return;
    watcher->context->deleteLater();
    watchers.erase(watcher);
}

// Posts at most one delivery per watcher at a time: while notifying is set, further events just
// join the queue. The mutex must be held, and as the call is queued, the callback never runs
// inside the method that caused the event.
void V4l2DeviceModel::notify(int fd)
{
    const auto watcher = watchers.find(fd);
    if (watcher == watchers.end() || watcher->notifying)
        return;
    watcher->notifying = true;
    // The weak pointer lets the model be destroyed while a delivery is queued. weak_from_this()
    // yields a usable pointer only when a shared_ptr owns the model; otherwise lock() fails and no
    // watcher is called.
    QMetaObject::invokeMethod(
            watcher->context,
            [model = weak_from_this(), fd, generation = watcher->generation] {
                if (const auto alive = model.lock())
                    alive->deliver(fd, generation);
            },
            Qt::QueuedConnection);
}

// Runs in the thread that called watchEvents(). The watcher may have been removed or replaced
// since the delivery was posted, hence the new lookup and the comparison of generations.
void V4l2DeviceModel::deliver(int fd, quint64 generation)
{
    QMutexLocker lock(&mutex);
    const auto watcher = watchers.find(fd);
    if (watcher == watchers.end() || watcher->generation != generation)
        return;
    // Cleared before the callback runs, so that an event queued meanwhile posts a new delivery.
    watcher->notifying = false;
    const auto descriptor = descriptors.constFind(fd);
    if (descriptor == descriptors.cend() || descriptor->pending.empty())
        return;
    // The callback is copied and called without the mutex, since it may well call ioctl(),
    // unwatchEvents() or close(), which take it again. Events it leaves in the queue bring no
    // further call until another one is queued.
    const std::function<void()> ready = watcher->ready;
    lock.unlock();
    ready();
}

// Stores the value as given, with no validation, flag check or log entry, and then sends the
// events the driver would send for it.
void V4l2DeviceModel::changeFromOutside(const QString &path, quint32 id, qint64 value)
{
    const QMutexLocker lock(&mutex);
    ModelDevice &target = *findDevice(path);
    ModelControl &control = existingControl(path, id);
    // Must be taken before the store: sendWriteEvents() compares it with the new state to see
    // whether an automatic control went from manual to automatic or back.
    const bool wasManual = control.value == manualValueOf(control.id);
    const bool changed = control.value != value;
    control.value = value;
    sendWriteEvents(target, control, changed, wasManual, nobody);
}

void V4l2DeviceModel::changeTextFromOutside(const QString &path, quint32 id, const QByteArray &text)
{
    const QMutexLocker lock(&mutex);
    ModelDevice &target = *findDevice(path);
    ModelControl &control = existingControl(path, id);
    const bool changed = control.text != text;
    control.text = text;
    // The former manual state matters only for a control that governs others, so a fixed true will
    // do for a text.
    sendWriteEvents(target, control, changed, true, nobody);
}

// v4l2_ctrl_activate and __v4l2_ctrl_grab: a flags event to every subscriber.
void V4l2DeviceModel::changeFlagsFromOutside(const QString &path, quint32 id, quint32 flags)
{
    const QMutexLocker lock(&mutex);
    ModelDevice &target = *findDevice(path);
    ModelControl &control = existingControl(path, id);
    // Only these two flags are taken from the argument. Passing 0 clears both and leaves a
    // read-only flag, for instance, as it was. The INACTIVE that an automatic control causes is
    // not stored here, so it cannot be cleared this way.
    constexpr quint32 changeable = V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_GRABBED;
    const quint32 before = control.flags;
    control.flags = (control.flags & ~changeable) | (flags & changeable);
    if (control.flags != before)
        sendEvent(target, control, V4L2_EVENT_CTRL_CH_FLAGS, nobody);
}

// __v4l2_ctrl_modify_range: the value is validated against the new range;
// a range event, with the value when that changed it.
void V4l2DeviceModel::changeRangeFromOutside(const QString &path, quint32 id, qint64 minimum, qint64 maximum,
                                             quint64 step)
{
    const QMutexLocker lock(&mutex);
    ModelDevice &target = *findDevice(path);
    ModelControl &control = existingControl(path, id);
    control.minimum = minimum;
    control.maximum = maximum;
    control.step = step;
    const qint64 before = control.value;
    // With step 1, a value of 50 in a range cut to 0 to 40 becomes 40, and the event carries both
    // changes; a value that still fits sends the range change alone. The default value is left as
    // it was.
    control.value = roundToRange(control.value, control);
    sendEvent(target, control,
              V4L2_EVENT_CTRL_CH_RANGE | (control.value != before ? V4L2_EVENT_CTRL_CH_VALUE : 0), nobody);
}

// A volatile control changes without an event: cluster_changed never counts
// it as changed.
void V4l2DeviceModel::setStreamedElsewhere(const QString &path, bool streamed)
{
    const QMutexLocker lock(&mutex);
    if (ModelDevice *found = findDevice(path))
        found->streamedElsewhere = streamed;
}

// Changes what the next read returns and queues no event, whatever flags the control has.
void V4l2DeviceModel::changeByItself(const QString &path, quint32 id, qint64 value)
{
    const QMutexLocker lock(&mutex);
    existingControl(path, id).value = value;
}

// The controls VIDIOC_QUERY_EXT_CTRL lists, in id order, with a class control
// for every class that has one that is not compound, named as the kernel
// names the standard classes (handler_new_ref, uvc_query_v4l2_class).
QList<ModelControl> V4l2DeviceModel::listedControls(const ModelDevice &device) const
{
    // Works on a copy, so the class controls added below are seen by queries and subscriptions but
    // never enter device.controls.
    QList<ModelControl> listed = device.controls;
    QSet<quint32> classes;
    for (const ModelControl &control : device.controls) {
        // Class controls that the device has of its own are noted first, so that they are not
        // listed twice.
        if (control.type == V4L2_CTRL_TYPE_CTRL_CLASS)
            classes.insert(control.id);
    }
    for (const ModelControl &control : device.controls) {
        // The id of a class control is the class number plus 1: V4L2_CID_BRIGHTNESS, 0x00980900,
        // gives 0x00980001, which is V4L2_CID_USER_CLASS.
        const quint32 classId = V4L2_CTRL_ID2WHICH(control.id) | 1;
        const QByteArray name = standardClassName(classId);
        if (isCompound(control) || classes.contains(classId) || name.isEmpty())
            continue;
        classes.insert(classId);
        listed.append(classControl(name, classId));
    }
    std::sort(listed.begin(), listed.end(),
              [](const ModelControl &a, const ModelControl &b) { return a.id < b.id; });
    return listed;
}

// v4l2_query_ext_ctrl (and __uvc_find_control): the next control after id;
// V4L2_CTRL_FLAG_NEXT_CTRL alone passes over arrays and compound controls,
// V4L2_CTRL_FLAG_NEXT_COMPOUND alone finds only those, both find any.
const ModelControl *V4l2DeviceModel::nextControl(const ModelDevice &device, quint32 id, quint32 nextFlags,
                                                 QList<ModelControl> &listed) const
{
    // The result points into listed, so the caller must keep that list as long as it uses the
    // pointer. The list holds copies; to change a control, get it from ModelDevice::control().
    listed = listedControls(device);
    const bool any = nextFlags == (V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    const bool compound = nextFlags == V4L2_CTRL_FLAG_NEXT_COMPOUND;
    for (const ModelControl &control : std::as_const(listed)) {
        // The list is sorted, so the first id above the given one is the nearest. The given id
        // need not exist, which lets 0 start from the beginning. Without a NEXT flag the id must
        // match exactly.
        if (nextFlags == 0 ? control.id == id : control.id > id && (any || isCompound(control) == compound))
            return &control;
    }
    return nullptr;
}

// Whether an automatic control governs the value control now: its value is
// anything but the manual one (new_to_cur's is_cur_manual, uvcvideo's
// __uvc_query_v4l2_ctrl against master_manual).
bool V4l2DeviceModel::governed(const ModelDevice &device, quint32 valueId) const
{
    // A value with no automatic partner, or whose partner is not on this device, is never
    // governed.
    const quint32 partnerId = automaticPartnerOf(valueId);
    for (const ModelControl &partner : device.controls) {
        if (partnerId && partner.id == partnerId)
            return partner.value != manualValueOf(partnerId);
    }
    return false;
}

// The reverse of automaticPartnerOf() for one device. The ids come from device.controls, so
// callers can dereference device.control() for them without a check.
QList<quint32> V4l2DeviceModel::slavesOf(const ModelDevice &device, quint32 masterId) const
{
    QList<quint32> slaves;
    for (const ModelControl &control : device.controls) {
        if (control.id != masterId && automaticPartnerOf(control.id) == masterId)
            slaves.append(control.id);
    }
    return slaves;
}

// The flags a query or an event reports: the control's own, and those an
// automatic control sets on the controls it governs (new_to_cur; with
// set_volatile also VOLATILE; uvcvideo sets INACTIVE only).
quint32 V4l2DeviceModel::userFlags(const ModelDevice &device, const ModelControl &control) const
{
    // Worked out on each call and not stored in control.flags, so the result follows the automatic
    // control by itself: with exposure_auto at 3 the absolute exposure reports INACTIVE, and once
    // it is 1 no longer.
    quint32 flags = control.flags;
    if (governed(device, control.id)) {
        flags |= V4L2_CTRL_FLAG_INACTIVE;
        if (device.driver == ModelDriver::ControlCore && device.volatileWhileAutomatic)
            flags |= V4L2_CTRL_FLAG_VOLATILE;
    }
    if (isPointer(control))
        flags |= V4L2_CTRL_FLAG_HAS_PAYLOAD;
    return flags;
}

// The wait releases the mutex, so other calls go on meanwhile and the model may have changed when
// this returns. The lock parameter serves only to show that the caller holds the mutex.
void V4l2DeviceModel::waitForDelay(QMutexLocker<QMutex> &lock)
{
    Q_UNUSED(lock);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Uses the current delayMs at each wake: 200 ms into a delay of 500, lowering it to 100
        // leaves -100 and ends the wait. A wake without a change goes back to waiting for the
        // rest.
        const qint64 left = delayMs - clock.elapsed();
        if (left <= 0)
            return;
        delayLowered.wait(&mutex, QDeadlineTimer(left));
    }
}

// Returns 0 or a negative errno value, not -1 with errno set. argument must point to the structure
// that belongs to the request, as the casts below rely on it.
int V4l2DeviceModel::ioctl(int fd, unsigned long request, void *argument)
{
    QMutexLocker lock(&mutex);
    waitForDelay(lock);
    // Looked up after the delay, so a descriptor closed by another thread during the wait gets
    // EBADF.
    const auto found = descriptors.constFind(fd);
    if (found == descriptors.cend())
        return -EBADF;
    // unplug() keeps the device in the list, so the device of an open descriptor is still found;
    // the methods below check present themselves.
    ModelDevice &target = *findDevice(found->path);

    switch (request) {
    case VIDIOC_QUERYCAP:
        return queryCapabilities(target, static_cast<v4l2_capability *>(argument));
    case VIDIOC_QUERYCTRL:
        return queryControl(target, static_cast<v4l2_queryctrl *>(argument));
    case VIDIOC_QUERY_EXT_CTRL:
        return queryExtControl(target, static_cast<v4l2_query_ext_ctrl *>(argument));
    case VIDIOC_QUERYMENU:
        return queryMenu(target, static_cast<v4l2_querymenu *>(argument));
    case VIDIOC_G_CTRL:
        return getControl(target, static_cast<v4l2_control *>(argument));
    case VIDIOC_S_CTRL:
        return setControl(target, fd, static_cast<v4l2_control *>(argument));
    case VIDIOC_G_EXT_CTRLS:
        return getExtControls(target, static_cast<v4l2_ext_controls *>(argument));
    case VIDIOC_S_EXT_CTRLS:
        return setExtControls(target, fd, static_cast<v4l2_ext_controls *>(argument));
    // Subscribing, unsubscribing and dequeuing leave no entry in the log, so calls() does not show
    // them.
    case VIDIOC_SUBSCRIBE_EVENT:
        return subscribe(target, fd, static_cast<const v4l2_event_subscription *>(argument));
    case VIDIOC_UNSUBSCRIBE_EVENT: {
        if (!target.present)
            return -ENODEV;
        const auto *subscription = static_cast<const v4l2_event_subscription *>(argument);
        Descriptor &descriptor = descriptors[fd];
        if (subscription->type == V4L2_EVENT_ALL)
            descriptor.subscribed.clear();
        else
            descriptor.subscribed.remove(subscription->id);
        return 0;
    }
    case VIDIOC_DQEVENT:
        return dequeue(target, fd, static_cast<v4l2_event *>(argument));
    case VIDIOC_REQBUFS:
        return requestBuffers(target, static_cast<v4l2_requestbuffers *>(argument));
    default:
        record(target, QStringLiteral("ioctl %1").arg(request, 0, 16));
        return target.present ? -ENOTTY : -ENODEV;
    }
}

// Only the asking for no buffers, the one request that frees without
// taking: the model has no buffers to give, and nothing of ours streams.
int V4l2DeviceModel::requestBuffers(ModelDevice &device, v4l2_requestbuffers *request)
{
    record(device, QStringLiteral("reqbufs %1").arg(request->count));
    if (!device.present)
        return -ENODEV;
    if (request->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request->memory != V4L2_MEMORY_MMAP)
        return -EINVAL;
    // Checked before the count, so even a request for no buffers reports EBUSY while the device
    // streams elsewhere.
    if (device.streamedElsewhere)
        return -EBUSY;
    return request->count == 0 ? 0 : -ENOMEM;
}

int V4l2DeviceModel::queryCapabilities(ModelDevice &device, v4l2_capability *capability)
{
    record(device, QStringLiteral("querycap"));
    if (!device.present)
        return -ENODEV;
    *capability = {};
    copyName(capability->driver, sizeof capability->driver,
             device.driver == ModelDriver::Uvcvideo ? QByteArray("uvcvideo") : QByteArray("model"));
    copyName(capability->card, sizeof capability->card, device.card);
    copyName(capability->bus_info, sizeof capability->bus_info, "platform:model");
    capability->capabilities = device.capabilities;
    capability->device_caps = device.deviceCaps;
    return 0;
}

// v4l2_queryctrl: the extended query, its range left out for the types the
// old structure cannot hold.
int V4l2DeviceModel::queryControl(ModelDevice &device, v4l2_queryctrl *query)
{
    record(device, QStringLiteral("queryctrl %1").arg(queriedName(device, query->id)));
    v4l2_query_ext_ctrl extended{};
    extended.id = query->id;
    // describe() writes no log entry, so the query is logged once, under its old name. On an error
    // the caller's structure is left as it was.
    if (const int result = describe(device, &extended))
        return result;
    *query = {};
    query->id = extended.id;
    query->type = extended.type;
    std::memcpy(query->name, extended.name, sizeof query->name);
    query->flags = extended.flags;
    switch (extended.type) {
    case V4L2_CTRL_TYPE_INTEGER:
    case V4L2_CTRL_TYPE_BOOLEAN:
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU:
    case V4L2_CTRL_TYPE_STRING:
    case V4L2_CTRL_TYPE_BITMASK:
        // The old structure has 32-bit fields, so a bitmask whose maximum is 0xffffffff reports
        // -1, which has the same bits.
        query->minimum = qint32(extended.minimum);
        query->maximum = qint32(extended.maximum);
        query->step = qint32(extended.step);
        query->default_value = qint32(extended.default_value);
        break;
    default:
        break;
    }
    return 0;
}

int V4l2DeviceModel::queryExtControl(ModelDevice &device, v4l2_query_ext_ctrl *query)
{
    // Logged first, because describe() replaces the id that was asked for with the one it found.
    record(device, QStringLiteral("queryextctrl %1").arg(queriedName(device, query->id)));
    return describe(device, query);
}

// v4l2_query_ext_ctrl: the control of the id, or with a NEXT flag the next one.
int V4l2DeviceModel::describe(ModelDevice &device, v4l2_query_ext_ctrl *query)
{
    if (!device.present)
        return -ENODEV;
    QList<ModelControl> listed;
    // The NEXT flags travel in the upper bits of the id and are split off here. A caller walks the
    // controls by starting at 0 and passing back each id it gets with the flag set, until EINVAL
    // marks the end.
    const ModelControl *control = nextControl(device, query->id & V4L2_CTRL_ID_MASK,
                                              query->id & (V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND),
                                              listed);
    if (!control)
        return -EINVAL;
    *query = {};
    query->id = control->id;
    query->type = control->type;
    copyName(query->name, sizeof query->name, driverName(*control));
    query->flags = userFlags(device, *control);
    query->minimum = control->minimum;
    query->maximum = control->maximum;
    query->step = isMenu(*control) ? 1 : control->step;
    query->default_value = control->defaultValue;
    query->elem_size = elementSize(*control);
    // Becomes the product of the dimensions: 4 by 3 gives 12 elements, and a control without
    // dimensions keeps 1.
    query->elems = 1;
    query->nr_of_dims = quint32(control->dims.size());
    for (qsizetype i = 0; i < control->dims.size() && i < V4L2_CTRL_MAX_DIMS; ++i) {
        query->dims[i] = control->dims.at(i);
        query->elems *= control->dims.at(i);
    }
    return 0;
}

// How the log names a queried id: "brightness", "next brightness", "next 0".
QString V4l2DeviceModel::queriedName(const ModelDevice &device, quint32 rawId) const
{
    const quint32 id = rawId & V4L2_CTRL_ID_MASK;
    if (!(rawId & (V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND)))
        return logName(device, id);
    return QStringLiteral("next ") + (id == 0 ? QStringLiteral("0") : logName(device, id));
}

// v4l2_querymenu and uvc_query_v4l2_menu: menus and integer menus, EINVAL
// for the items skipped.
int V4l2DeviceModel::queryMenu(ModelDevice &device, v4l2_querymenu *entry)
{
    ModelControl *control = device.control(entry->id);
    record(device, QStringLiteral("querymenu %1 %2").arg(logName(device, entry->id)).arg(entry->index));
    if (!device.present)
        return -ENODEV;
    // The index is unsigned and the range signed, so both are compared as 64-bit values.
    if (!control || !isMenu(*control) || qint64(entry->index) < control->minimum
        || qint64(entry->index) > control->maximum)
        return -EINVAL;
    const ModelMenuItem *item = menuItem(*control, entry->index);
    if (!item)
        return -EINVAL;
    entry->reserved = 0;
    // name and value share a union in v4l2_querymenu, so only the one that fits the type may be
    // written.
    if (control->type == V4L2_CTRL_TYPE_MENU)
        copyName(entry->name, sizeof entry->name, item->name);
    else
        entry->value = item->value;
    return 0;
}

// v4l2_g_ctrl: integer-like controls only; write-only ones cannot be read.
int V4l2DeviceModel::getControl(ModelDevice &device, v4l2_control *request)
{
    ModelControl *control = device.control(request->id);
    record(device, QStringLiteral("get %1").arg(logName(device, request->id)));
    if (!device.present)
        return -ENODEV;
    if (!control || !isInteger(*control))
        return -EINVAL;
    if (const int error = readValue(device, *control))
        return error;
    request->value = qint32(control->value);
    return 0;
}

// Gives only the status; the callers copy the value. The write-only check comes first, and with
// readError a test makes a readable control fail: EIO there returns -EIO.
int V4l2DeviceModel::readValue(const ModelDevice &device, const ModelControl &control)
{
    if (userFlags(device, control) & V4L2_CTRL_FLAG_WRITE_ONLY)
        return -EACCES;
    return control.readError ? -control.readError : 0;
}

// v4l2_s_ctrl: integer-like controls only; the value stored is handed back.
int V4l2DeviceModel::setControl(ModelDevice &device, int fd, v4l2_control *request)
{
    ModelControl *control = device.control(request->id);
    record(device, QStringLiteral("set %1 %2").arg(logName(device, request->id)).arg(request->value));
    if (!device.present)
        return -ENODEV;
    if (!control || !isInteger(*control))
        return -EINVAL;
    qint64 value = request->value;
    // write() replaces value with what the driver makes of it: with the range 0 to 100 and step
    // 10, 14 is stored and handed back as 10. On failure the request keeps what the caller sent.
    const int result = write(device, *control, &value, nullptr, fd);
    if (result == 0)
        request->value = qint32(control->value);
    return result;
}

// v4l2_g_ext_ctrls_common: 64-bit values in value64, strings into the
// caller's buffer (ENOSPC with the size needed when it is too small).
int V4l2DeviceModel::getExtControls(ModelDevice &device, v4l2_ext_controls *request)
{
    for (quint32 i = 0; i < request->count; ++i) {
        v4l2_ext_control &entry = request->controls[i];
        // Set before the checks, so that after a failure it names the entry that failed. Entries
        // before that one are filled in already.
        request->error_idx = i;
        ModelControl *control = device.control(entry.id);
        record(device, QStringLiteral("get %1").arg(logName(device, entry.id)));
        if (!device.present)
            return -ENODEV;
        if (!control || (control->flags & V4L2_CTRL_FLAG_DISABLED))
            return -EINVAL;
        if (const int error = readValue(device, *control))
            return error;
        if (control->type == V4L2_CTRL_TYPE_INTEGER64) {
            entry.value64 = control->value;
        } else if (control->type == V4L2_CTRL_TYPE_STRING) {
            // The text "abc" needs 4 bytes with its terminating zero. The size handed back is that
            // of the longest text the maximum allows, so a second try with it still fits if the
            // text has grown meanwhile.
            if (entry.size < quint32(control->text.size()) + 1) {
                entry.size = elementSize(*control);
                return -ENOSPC;
            }
            // QByteArray ends its data with a zero, so the one byte more that is copied is the
            // terminator.
            std::memcpy(entry.string, control->text.constData(), std::size_t(control->text.size()) + 1);
        } else if (isPointer(*control)) {
            return -EINVAL; // array and compound payloads are not modelled
        } else {
            entry.value = qint32(control->value);
        }
    }
    request->error_idx = request->count;
    return 0;
}

int V4l2DeviceModel::setExtControls(ModelDevice &device, int fd, v4l2_ext_controls *request)
{
    // Entries are written one after another: when one fails, those before it stay written and
    // their events stay queued.
    for (quint32 i = 0; i < request->count; ++i) {
        v4l2_ext_control &entry = request->controls[i];
        request->error_idx = i;
        ModelControl *control = device.control(entry.id);
        const bool is64 = control && control->type == V4L2_CTRL_TYPE_INTEGER64;
        const bool isString = control && control->type == V4L2_CTRL_TYPE_STRING;
        QByteArray text;
        // Reads at most size bytes and stops at a zero: "abc" with size 4 gives three bytes. A
        // null string becomes an empty text, whose length validate() still checks.
        if (isString && entry.string)
            text = QByteArray(entry.string, int(qstrnlen(entry.string, entry.size)));
        record(device, QStringLiteral("set %1 %2")
                               .arg(logName(device, entry.id),
                                    isString ? QString::fromUtf8(text)
                                             : QString::number(is64 ? entry.value64 : qint64(entry.value))));
        if (!device.present)
            return -ENODEV;
        if (!control)
            return -EINVAL;
        qint64 value = is64 ? entry.value64 : entry.value;
        if (const int result = write(device, *control, &value, isString ? &text : nullptr, fd))
            return result;
        if (is64)
            entry.value64 = control->value;
        else if (!isString)
            entry.value = qint32(control->value);
    }
    request->error_idx = request->count;
    return 0;
}

int V4l2DeviceModel::write(ModelDevice &device, ModelControl &control, qint64 *value, const QByteArray *text,
                           int writer)
{
    // prepare_ext_ctrls, validate_ctrls, try_or_set_cluster.
    if (control.flags & V4L2_CTRL_FLAG_DISABLED)
        return -EINVAL;
    // The order of the checks decides which error a caller sees: read-only wins over a writeError
    // set by a test, and writeError over grabbed and governed. Nothing is stored until the last
    // check has passed.
    if (userFlags(device, control) & V4L2_CTRL_FLAG_READ_ONLY)
        return -EACCES;
    if (control.writeError)
        return -control.writeError;
    if (control.flags & V4L2_CTRL_FLAG_GRABBED)
        return -EBUSY;
    if (governed(device, control.id)) {
        // uvc_ctrl_is_accessible: a value its automatic control governs cannot be set.
        if (device.driver == ModelDriver::Uvcvideo)
            return -EACCES;
        // When this is 0, the write goes on and the value is stored although the automatic control
        // is on.
        if (device.refuseWhileAutomatic)
            return -device.refuseWhileAutomatic;
    }
    if (const int error = validate(device, control, value, text))
        return error;

    // For a control that governs nothing this is a mere comparison with 0, and sendWriteEvents()
    // does not use it.
    const bool wasManual = control.value == manualValueOf(control.id);
    bool changed = false;
    if (control.type == V4L2_CTRL_TYPE_STRING) {
        // text is not null here, since validate() answers ERANGE for a string control without one.
        changed = control.text != *text;
        control.text = *text;
    } else {
        changed = control.value != *value;
        control.value = *value;
    }
    // cluster_changed: a button acts on every write; a volatile value never
    // counts as changed.
    if (control.type == V4L2_CTRL_TYPE_BUTTON)
        changed = true;
    else if (device.driver == ModelDriver::ControlCore && (userFlags(device, control) & V4L2_CTRL_FLAG_VOLATILE))
        changed = false;
    sendWriteEvents(device, control, changed, wasManual, writer);
    return 0;
}

// What the driver makes of a value: the control core's std_validate_elem,
// uvcvideo's uvc_ctrl_clamp (which rounds to the step the same way but from
// below the maximum, and leaves 64-bit and string controls to nobody).
int V4l2DeviceModel::validate(const ModelDevice &device, const ModelControl &control, qint64 *value,
                              const QByteArray *text) const
{
    const bool uvc = device.driver == ModelDriver::Uvcvideo;
    switch (control.type) {
    case V4L2_CTRL_TYPE_INTEGER:
        *value = uvc ? uvcClamp(*value, control) : roundToRange(*value, control);
        return 0;
    case V4L2_CTRL_TYPE_INTEGER64:
        *value = roundToRange(*value, control);
        return 0;
    // uvcvideo clamps, while the control core tests for non-zero: -3 becomes 0 with the one and 1
    // with the other.
    case V4L2_CTRL_TYPE_BOOLEAN:
        *value = uvc ? qBound(qint64(0), *value, qint64(1)) : (*value != 0);
        return 0;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU:
        // With items 0 and 2, a 3 is outside the range and gets ERANGE, while 1 is inside but has
        // no item and gets EINVAL.
        if (*value < control.minimum || *value > control.maximum)
            return -ERANGE;
        return menuItem(control, *value) ? 0 : -EINVAL;
    // Bits outside the mask are dropped without an error: 7 with the mask 5 is stored as 5. A
    // 32-bit value with bit 31 set arrives sign-extended, and the mask takes those upper bits away
    // too.
    case V4L2_CTRL_TYPE_BITMASK:
        *value &= control.maximum;
        return 0;
    // The value stays 0 after each press, which is why write() has to count a button as changed by
    // itself.
    case V4L2_CTRL_TYPE_BUTTON:
        *value = 0;
        return 0;
    case V4L2_CTRL_TYPE_STRING: {
        const qint64 length = text ? text->size() : 0;
        const qint64 step = qint64(qMax<quint64>(control.step, 1));
        // The length must be the minimum plus whole steps: with minimum 2 and step 3, lengths 2, 5
        // and 8 pass up to the maximum.
        if (!text || length < control.minimum || length > control.maximum || (length - control.minimum) % step)
            return -ERANGE;
        return 0;
    }
    default:
        return -EINVAL; // array and compound payloads are not modelled
    }
}

// The events of a write, and of a change another program or the camera made
// (writer nobody).
// Control core (try_or_set_cluster, new_to_cur): only a change sends; the
// control's own value event goes to every subscriber but the writer; when an
// automatic control moves between manual and any other mode, the controls it
// governs get a flags event sent to all, the writer included (with their
// value when a volatile cluster turns manual).
// uvcvideo (uvc_ctrl_send_events): every write sends, changed or not; an
// automatic control first sends each control it governs a flags event with
// that control's value at that moment (uvc_ctrl_send_slave_event), to all,
// then its own value event to all but the writer.
void V4l2DeviceModel::sendWriteEvents(ModelDevice &device, const ModelControl &control, bool changed,
                                      bool wasManual, int writer)
{
    // The new value must be stored before this call, because sendEvent() works out the flags of
    // the governed controls from the automatic control's present value.
    const QList<quint32> slaves = slavesOf(device, control.id);
    if (device.driver == ModelDriver::Uvcvideo) {
        for (const quint32 slave : slaves)
            sendEvent(device, *device.control(slave), V4L2_EVENT_CTRL_CH_FLAGS | V4L2_EVENT_CTRL_CH_VALUE, writer);
        sendEvent(device, control, V4L2_EVENT_CTRL_CH_VALUE, writer);
        return;
    }
    if (!changed)
        return;
    sendEvent(device, control, V4L2_EVENT_CTRL_CH_VALUE, writer);
    const bool isManual = control.value == manualValueOf(control.id);
    // exposure_auto going from 3 to 0 is automatic before and after, so the governed controls get
    // no event; going from 3 to 1 frees them and does send one.
    if (slaves.isEmpty() || wasManual == isManual)
        return;
    const quint32 changes = V4L2_EVENT_CTRL_CH_FLAGS
            | (device.volatileWhileAutomatic && isManual ? V4L2_EVENT_CTRL_CH_VALUE : 0);
    for (const quint32 slave : slaves)
        sendEvent(device, *device.control(slave), changes, writer);
}

// send_event and uvc_ctrl_send_event (fill_event, uvc_ctrl_fill_event): to
// every descriptor subscribed to the control but the one that made the
// change, unless it asked for its own (V4L2_EVENT_SUB_FL_ALLOW_FEEDBACK);
// a change of flags goes to all.
void V4l2DeviceModel::sendEvent(ModelDevice &device, const ModelControl &control, quint32 changes, int except)
{
    v4l2_event event{};
    event.type = V4L2_EVENT_CTRL;
    event.id = control.id;
    event.u.ctrl.changes = changes;
    event.u.ctrl.type = control.type;
    // The event has room for a number only, so for a text the subscriber learns that it changed
    // and must read it separately.
    event.u.ctrl.value64 = isPointer(control) ? 0 : control.value;
    event.u.ctrl.flags = userFlags(device, control);
    event.u.ctrl.minimum = qint32(control.minimum);
    event.u.ctrl.maximum = qint32(control.maximum);
    event.u.ctrl.step = isMenu(control) ? 1 : qint32(control.step);
    event.u.ctrl.default_value = qint32(control.defaultValue);
    for (auto it = descriptors.cbegin(); it != descriptors.cend(); ++it) {
        const auto subscription = it->subscribed.constFind(control.id);
        // The path is compared as well, since descriptors of different devices can subscribe to
        // the same control id.
        if (it->path != device.path || subscription == it->subscribed.cend())
            continue;
        const bool feedback = subscription->flags & V4L2_EVENT_SUB_FL_ALLOW_FEEDBACK;
        if (it.key() == except && !feedback && !(changes & V4L2_EVENT_CTRL_CH_FLAGS))
            continue;
        queueEvent(it.key(), event);
    }
}

// __v4l2_event_queue_fh with v4l2_ctrl_replace: a control subscription holds
// one event; a newer one takes its place at the end of the queue, keeping
// the changes of both.
void V4l2DeviceModel::queueEvent(int fd, const v4l2_event &event)
{
    std::deque<v4l2_event> &queue = descriptors[fd].pending;
    v4l2_event merged = event;
    const auto old = std::find_if(queue.begin(), queue.end(), [&event](const v4l2_event &pending) {
        return pending.type == event.type && pending.id == event.id;
    });
    if (old != queue.end()) {
        // A pending value change followed by a range change leaves one event with both bits and
        // the newest state. A slow reader may miss values in between but no kind of change, and
        // the queue holds at most one event per control.
        merged.u.ctrl.changes |= old->u.ctrl.changes;
        queue.erase(old);
    }
    queue.push_back(merged);
    notify(fd);
}

// v4l2_ctrl_add_event: any control or class; with
// V4L2_EVENT_SUB_FL_SEND_INITIAL the state at once (send_initial_event).
int V4l2DeviceModel::subscribe(ModelDevice &device, int fd, const v4l2_event_subscription *subscription)
{
    if (!device.present)
        return -ENODEV;
    if (subscription->type != V4L2_EVENT_CTRL)
        return -EINVAL;
    QList<ModelControl> listed;
    // Looks through the listed controls and not device.controls, so the added class controls can
    // be subscribed to as well.
    const ModelControl *control = nextControl(device, subscription->id, 0, listed);
    if (!control)
        return -EINVAL;
    // Subscribing again to the same control replaces the flags and adds no second subscription.
    descriptors[fd].subscribed.insert(subscription->id, Subscription{ subscription->flags });
    if (subscription->flags & V4L2_EVENT_SUB_FL_SEND_INITIAL) {
        v4l2_event event{};
        event.type = V4L2_EVENT_CTRL;
        event.id = control->id;
        const quint32 flags = userFlags(device, *control);
        // For a write-only control the event announces the flags alone and claims no value.
        event.u.ctrl.changes = V4L2_EVENT_CTRL_CH_FLAGS
                | (flags & V4L2_CTRL_FLAG_WRITE_ONLY ? 0 : V4L2_EVENT_CTRL_CH_VALUE);
        event.u.ctrl.type = control->type;
        event.u.ctrl.value64 = isPointer(*control) ? 0 : control->value;
        event.u.ctrl.flags = flags;
        event.u.ctrl.minimum = qint32(control->minimum);
        event.u.ctrl.maximum = qint32(control->maximum);
        event.u.ctrl.step = isMenu(*control) ? 1 : qint32(control->step);
        event.u.ctrl.default_value = qint32(control->defaultValue);
        // Goes to this descriptor alone, and merges with an event already pending for the control.
        queueEvent(fd, event);
    }
    return 0;
}

int V4l2DeviceModel::dequeue(ModelDevice &device, int fd, v4l2_event *event)
{
    if (!device.present)
        return -ENODEV;
    std::deque<v4l2_event> &queue = descriptors[fd].pending;
    // A caller empties the queue by repeating the call until ENOENT. The pending field set below
    // counts what is left after this event, so the last one reports 0.
    if (queue.empty())
        return -ENOENT;
    *event = queue.front();
    queue.pop_front();
    event->pending = quint32(queue.size());
    return 0;
}

// An id that is not in device.controls is logged as bare hexadecimal; an added class control such
// as 0x00980001 appears as "980001".
QString V4l2DeviceModel::logName(const ModelDevice &device, quint32 id) const
{
    for (const ModelControl &control : device.controls) {
        if (control.id == id)
            return QString::fromLatin1(control.name);
    }
    return QString::number(id, 16);
}

// Makes entries such as "video0: get brightness". writes() searches them for ": set ", so a change
// to this format must be matched there. The mutex must be held.
void V4l2DeviceModel::record(const ModelDevice &device, const QString &call)
{
    log.append(nodeName(device.path) + QStringLiteral(": ") + call);
}
