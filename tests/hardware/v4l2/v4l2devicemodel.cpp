#include "v4l2devicemodel.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <cstring>

namespace {

// The value controls whose automatic partner takes them over, as the kernel's
// drivers cluster them.
quint32 automaticPartnerOf(quint32 valueId)
{
    switch (valueId) {
    case V4L2_CID_GAIN:
        return V4L2_CID_AUTOGAIN;
    case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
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

QString nodeName(const QString &path)
{
    return QFileInfo(path).fileName();
}

void copyName(quint8 *target, std::size_t size, const QByteArray &name)
{
    std::memset(target, 0, size);
    std::memcpy(target, name.constData(), std::min<std::size_t>(std::size_t(name.size()), size - 1));
}

} // namespace

ModelControl integerControl(const QByteArray &name, quint32 id, qint32 minimum, qint32 maximum,
                            qint32 step, qint32 value, quint32 flags)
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

ModelControl booleanControl(const QByteArray &name, quint32 id, bool value, quint32 flags)
{
    ModelControl control = integerControl(name, id, 0, 1, 1, value ? 1 : 0, flags);
    control.type = V4L2_CTRL_TYPE_BOOLEAN;
    return control;
}

ModelControl exposureAutoControl(qint32 value, const QList<qint32> &entries, quint32 flags)
{
    ModelControl control = integerControl("exposure_auto", V4L2_CID_EXPOSURE_AUTO,
                                          V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY, 1,
                                          value, flags);
    control.type = V4L2_CTRL_TYPE_MENU;
    control.menuEntries = entries;
    return control;
}

ModelControl *ModelDevice::control(quint32 id)
{
    for (ModelControl &candidate : controls) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

ModelDevice &V4l2DeviceModel::addDevice(const QString &path, const QByteArray &card)
{
    ModelDevice added;
    added.path = path;
    added.card = card;
    devices.push_back(added);
    return devices.back();
}

ModelDevice &V4l2DeviceModel::device(const QString &path)
{
    for (ModelDevice &candidate : devices) {
        if (candidate.path == path)
            return candidate;
    }
    qFatal("no model device %s", qPrintable(path));
}

void V4l2DeviceModel::unplug(const QString &path)
{
    device(path).present = false;
}

qint32 V4l2DeviceModel::value(const QString &path, quint32 id)
{
    ModelControl *control = device(path).control(id);
    if (!control)
        qFatal("no control %x on %s", id, qPrintable(path));
    return control->value;
}

QStringList V4l2DeviceModel::openNodes() const
{
    QStringList nodes;
    for (const QString &path : descriptors)
        nodes.append(path);
    return nodes;
}

QStringList V4l2DeviceModel::writes() const
{
    QStringList result;
    for (const QString &call : log) {
        const qsizetype at = call.indexOf(QLatin1String(": set "));
        if (at >= 0)
            result.append(call.mid(at + 6));
    }
    return result;
}

QStringList V4l2DeviceModel::listNodes()
{
    log.append(QStringLiteral("list"));
    QStringList paths;
    for (const ModelDevice &candidate : devices) {
        if (candidate.present)
            paths.append(candidate.path);
    }
    return paths;
}

int V4l2DeviceModel::open(const QString &path)
{
    for (ModelDevice &candidate : devices) {
        if (candidate.path != path || !candidate.present)
            continue;
        record(candidate, QStringLiteral("open"));
        if (candidate.openError)
            return -candidate.openError;
        const int fd = nextDescriptor++;
        descriptors.insert(fd, path);
        return fd;
    }
    log.append(nodeName(path) + QStringLiteral(": open"));
    return -ENOENT;
}

void V4l2DeviceModel::close(int fd)
{
    const auto found = descriptors.find(fd);
    if (found == descriptors.end())
        qFatal("close of descriptor %d, which is not open", fd);
    log.append(nodeName(*found) + QStringLiteral(": close"));
    descriptors.erase(found);
    subscribed.remove(fd);
    pendingEvents.remove(fd);
    watchers.remove(fd);
}

void V4l2DeviceModel::watchEvents(int fd, std::function<void()> ready)
{
    if (!descriptors.contains(fd))
        qFatal("watch of descriptor %d, which is not open", fd);
    watchers.insert(fd, std::move(ready));
}

void V4l2DeviceModel::unwatchEvents(int fd)
{
    watchers.remove(fd);
}

void V4l2DeviceModel::changeFromOutside(const QString &path, quint32 id, qint32 value)
{
    ModelDevice &target = device(path);
    ModelControl *control = target.control(id);
    if (!control)
        qFatal("no control %x on %s", id, qPrintable(path));
    control->value = value;
    queueChange(target, id, V4L2_EVENT_CTRL_CH_VALUE, -1);
}

void V4l2DeviceModel::changeRangeFromOutside(const QString &path, quint32 id, qint32 minimum,
                                             qint32 maximum, qint32 step)
{
    ModelDevice &target = device(path);
    ModelControl *control = target.control(id);
    if (!control)
        qFatal("no control %x on %s", id, qPrintable(path));
    control->minimum = minimum;
    control->maximum = maximum;
    control->step = step;
    control->value = std::clamp(control->value, minimum, maximum);
    queueChange(target, id, V4L2_EVENT_CTRL_CH_RANGE | V4L2_EVENT_CTRL_CH_VALUE, -1);
}

QList<quint32> V4l2DeviceModel::subscriptions(const QString &path) const
{
    QList<quint32> ids;
    for (auto it = subscribed.cbegin(); it != subscribed.cend(); ++it) {
        if (descriptors.value(it.key()) == path) {
            for (const quint32 id : it.value())
                ids.append(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A changed automatic partner also changes the inactive flag of the controls it rules.
void V4l2DeviceModel::queueChange(ModelDevice &device, quint32 id, quint32 changes, int exceptFd)
{
    queueEvent(device, *device.control(id), changes, exceptFd);
    for (const ModelControl &candidate : device.controls) {
        if (candidate.id != id && automaticPartnerOf(candidate.id) == id)
            queueEvent(device, candidate, V4L2_EVENT_CTRL_CH_FLAGS, exceptFd);
    }
}

void V4l2DeviceModel::queueEvent(ModelDevice &device, const ModelControl &control, quint32 changes,
                                 int exceptFd)
{
    for (auto it = descriptors.cbegin(); it != descriptors.cend(); ++it) {
        const int fd = it.key();
        if (fd == exceptFd || it.value() != device.path || !subscribed.value(fd).contains(control.id))
            continue;
        v4l2_event event{};
        event.type = V4L2_EVENT_CTRL;
        event.id = control.id;
        event.u.ctrl.changes = changes;
        event.u.ctrl.type = control.type;
        event.u.ctrl.value = control.value;
        event.u.ctrl.flags = control.flags;
        if (partnerIsAutomatic(device, control.id))
            event.u.ctrl.flags |= V4L2_CTRL_FLAG_INACTIVE;
        event.u.ctrl.minimum = control.minimum;
        event.u.ctrl.maximum = control.maximum;
        event.u.ctrl.step = control.step;
        event.u.ctrl.default_value = control.defaultValue;
        pendingEvents[fd].push_back(event);
        // Like poll() on the node: the watcher hears of it from the event loop.
        QTimer::singleShot(0, &watcherContext, [this, fd] {
            const auto watcher = watchers.constFind(fd);
            if (watcher != watchers.constEnd() && !pendingEvents.value(fd).empty())
                (*watcher)();
        });
    }
}

int V4l2DeviceModel::ioctl(int fd, unsigned long request, void *argument)
{
    const auto found = descriptors.constFind(fd);
    if (found == descriptors.constEnd())
        return -EBADF;
    ModelDevice &target = device(*found);

    switch (request) {
    case VIDIOC_QUERYCAP:
        return queryCapabilities(target, static_cast<v4l2_capability *>(argument));
    case VIDIOC_QUERYCTRL:
        return queryControl(target, static_cast<v4l2_queryctrl *>(argument));
    case VIDIOC_QUERYMENU:
        return queryMenu(target, static_cast<v4l2_querymenu *>(argument));
    case VIDIOC_G_CTRL:
        return getControl(target, static_cast<v4l2_control *>(argument));
    case VIDIOC_S_CTRL: {
        auto *request = static_cast<v4l2_control *>(argument);
        const int result = setControl(target, request);
        // The kernel tells every other subscriber, never the writer itself.
        if (result == 0)
            queueChange(target, request->id, V4L2_EVENT_CTRL_CH_VALUE, fd);
        return result;
    }
    case VIDIOC_SUBSCRIBE_EVENT: {
        const auto *subscription = static_cast<const v4l2_event_subscription *>(argument);
        if (!target.present)
            return -ENODEV;
        if (subscription->type != V4L2_EVENT_CTRL || !target.control(subscription->id))
            return -EINVAL;
        subscribed[fd].insert(subscription->id);
        return 0;
    }
    case VIDIOC_DQEVENT: {
        if (!target.present)
            return -ENODEV;
        std::deque<v4l2_event> &queue = pendingEvents[fd];
        if (queue.empty())
            return -ENOENT;
        auto *event = static_cast<v4l2_event *>(argument);
        *event = queue.front();
        queue.pop_front();
        event->pending = quint32(queue.size());
        return 0;
    }
    default:
        record(target, QStringLiteral("ioctl %1").arg(request, 0, 16));
        return target.present ? -ENOTTY : -ENODEV;
    }
}

int V4l2DeviceModel::queryCapabilities(ModelDevice &device, v4l2_capability *capability)
{
    record(device, QStringLiteral("querycap"));
    if (!device.present)
        return -ENODEV;
    *capability = {};
    copyName(capability->driver, sizeof capability->driver, "model");
    copyName(capability->card, sizeof capability->card, device.card);
    copyName(capability->bus_info, sizeof capability->bus_info, "platform:model");
    capability->capabilities = device.capabilities;
    capability->device_caps = device.deviceCaps;
    return 0;
}

int V4l2DeviceModel::queryControl(ModelDevice &device, v4l2_queryctrl *query)
{
    ModelControl *control = device.control(query->id);
    record(device, QStringLiteral("queryctrl %1").arg(control ? QString::fromLatin1(control->name)
                                                              : QString::number(query->id, 16)));
    if (!device.present)
        return -ENODEV;
    if (!control)
        return -EINVAL;
    query->type = control->type;
    copyName(query->name, sizeof query->name, control->name);
    query->minimum = control->minimum;
    query->maximum = control->maximum;
    query->step = control->step;
    query->default_value = control->defaultValue;
    query->flags = control->flags;
    if (partnerIsAutomatic(device, control->id))
        query->flags |= V4L2_CTRL_FLAG_INACTIVE;
    return 0;
}

int V4l2DeviceModel::queryMenu(ModelDevice &device, v4l2_querymenu *entry)
{
    ModelControl *control = device.control(entry->id);
    record(device, QStringLiteral("querymenu %1 %2")
                           .arg(control ? QString::fromLatin1(control->name)
                                        : QString::number(entry->id, 16))
                           .arg(entry->index));
    if (!device.present)
        return -ENODEV;
    if (!control || control->type != V4L2_CTRL_TYPE_MENU
        || !control->menuEntries.contains(qint32(entry->index)))
        return -EINVAL;
    copyName(entry->name, sizeof entry->name, "entry " + QByteArray::number(entry->index));
    return 0;
}

int V4l2DeviceModel::getControl(ModelDevice &device, v4l2_control *request)
{
    ModelControl *control = device.control(request->id);
    record(device, QStringLiteral("get %1").arg(control ? QString::fromLatin1(control->name)
                                                        : QString::number(request->id, 16)));
    if (!device.present)
        return -ENODEV;
    if (!control)
        return -EINVAL;
    if (control->flags & V4L2_CTRL_FLAG_WRITE_ONLY)
        return -EACCES;
    if (control->readError)
        return -control->readError;
    request->value = control->value;
    return 0;
}

int V4l2DeviceModel::setControl(ModelDevice &device, v4l2_control *request)
{
    ModelControl *control = device.control(request->id);
    record(device, QStringLiteral("set %1 %2")
                           .arg(control ? QString::fromLatin1(control->name)
                                        : QString::number(request->id, 16))
                           .arg(request->value));
    if (!device.present)
        return -ENODEV;
    if (!control || (control->flags & V4L2_CTRL_FLAG_DISABLED))
        return -EINVAL;
    if (control->flags & V4L2_CTRL_FLAG_READ_ONLY)
        return -EACCES;
    if (control->writeError)
        return -control->writeError;
    if (device.refuseWhileAutomatic && partnerIsAutomatic(device, control->id))
        return -device.refuseWhileAutomatic;
    // Stricter than the kernel, which would clamp and round to the step: the
    // value is kept exactly as written so a test sees what the back end computed.
    if (request->value < control->minimum || request->value > control->maximum)
        return -ERANGE;
    if (control->type == V4L2_CTRL_TYPE_MENU && !control->menuEntries.contains(request->value))
        return -EINVAL;
    control->value = request->value;
    return 0;
}

bool V4l2DeviceModel::partnerIsAutomatic(ModelDevice &device, quint32 valueId)
{
    const ModelControl *partner = device.control(automaticPartnerOf(valueId));
    if (!partner)
        return false;
    // Shutter priority fixes the exposure time, so that control stays manual.
    if (partner->id == V4L2_CID_EXPOSURE_AUTO)
        return partner->value == V4L2_EXPOSURE_AUTO
                || partner->value == V4L2_EXPOSURE_APERTURE_PRIORITY;
    return partner->value != 0;
}

void V4l2DeviceModel::record(const ModelDevice &device, const QString &call)
{
    log.append(nodeName(device.path) + QStringLiteral(": ") + call);
}
