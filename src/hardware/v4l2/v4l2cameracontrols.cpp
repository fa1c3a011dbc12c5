#include "v4l2cameracontrols.h"

#include "v4l2deviceio.h"

#include "hardware/boundcameracontrols.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <linux/videodev2.h>

namespace {

enum class AutomaticKind {
    None,
    Boolean, // a boolean partner: 1 automatic, 0 manual
    ExposureMenu, // V4L2_CID_EXPOSURE_AUTO: manual versus the automatic entry the menu offers
};

struct V4l2ControlSpec
{
    int key;
    quint32 valueId;
    quint32 automaticId;
    AutomaticKind automaticKind;
};

// Walked in this order when a camera is bound, the panel's order; for exposure
// the absolute control first, the driver's plain exposure control as fallback.
constexpr std::array<V4l2ControlSpec, 13> v4l2ControlSpecs{ {
        { Brightness, V4L2_CID_BRIGHTNESS, 0, AutomaticKind::None },
        { Contrast, V4L2_CID_CONTRAST, 0, AutomaticKind::None },
        { Hue, V4L2_CID_HUE, 0, AutomaticKind::None },
        { Saturation, V4L2_CID_SATURATION, 0, AutomaticKind::None },
        { Sharpness, V4L2_CID_SHARPNESS, 0, AutomaticKind::None },
        { Gamma, V4L2_CID_GAMMA, 0, AutomaticKind::None },
        { WhiteBalance, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE,
          AutomaticKind::Boolean },
        { BacklightCompensation, V4L2_CID_BACKLIGHT_COMPENSATION, 0, AutomaticKind::None },
        { Gain, V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, AutomaticKind::Boolean },
        { Zoom, V4L2_CID_ZOOM_ABSOLUTE, 0, AutomaticKind::None },
        { Exposure, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, AutomaticKind::ExposureMenu },
        { Exposure, V4L2_CID_EXPOSURE, V4L2_CID_EXPOSURE_AUTO, AutomaticKind::ExposureMenu },
        { Focus, V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, AutomaticKind::Boolean },
} };

// Menus longer than this are read only this far: each item is a request to the camera.
constexpr qint64 menuItemLimit = 256;

struct AutomaticMode
{
    bool supported = false;
    bool enabled = false;
    qint32 automaticValue = 0;
    qint32 manualValue = 0;
};

// One of the twelve named controls.
struct ControlBinding
{
    quint32 controlId = 0;
    bool hasAutomatic = false;
    quint32 automaticId = 0;
    qint32 automaticValue = 0;
    qint32 manualValue = 0;
};

// Any other control.
struct ExtraBinding
{
    quint32 controlId = 0;
    quint32 type = 0;
    quint32 elementSize = 0; // a string's buffer
    bool isVolatile = false;
};

// What a control event is about.
struct EventTarget
{
    enum Role {
        Value, // the value control of one of the twelve
        Automatic, // its automatic partner
        Extra, // any other control
    };
    ControlId id;
    Role role = Value;
};

// What arrived for one control while the queue was read: every change
// named, and the latest event's state.
struct ArrivedChange
{
    quint32 changes = 0;
    v4l2_event_ctrl latest{};
};

// Whether the partner's value leaves the control to the camera, as readAutomaticMode reads it.
bool isAutomaticMode(const ControlBinding &binding, qint32 mode)
{
    if (binding.automaticId == V4L2_CID_EXPOSURE_AUTO)
        return mode == V4L2_EXPOSURE_AUTO || mode == V4L2_EXPOSURE_APERTURE_PRIORITY;
    return mode != binding.manualValue;
}

bool isUsable(quint32 flags)
{
    return !(flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY));
}

bool isVideoCapture(const v4l2_capability &capability)
{
    const quint32 caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                         : capability.capabilities;
    return caps & V4L2_CAP_VIDEO_CAPTURE;
}

template<std::size_t size>
QString driverText(const char (&text)[size])
{
    return QString::fromUtf8(text, qstrnlen(text, size));
}

template<std::size_t size>
QString driverText(const quint8 (&text)[size])
{
    const char *characters = reinterpret_cast<const char *>(text);
    return QString::fromUtf8(characters, qstrnlen(characters, size));
}

// The kinds of control shown beside the twelve; arrays and compound
// controls are not (VIDIOC_QUERY_EXT_CTRL without V4L2_CTRL_FLAG_NEXT_COMPOUND
// does not even list them).
std::optional<ControlType> controlTypeOf(quint32 type)
{
    switch (type) {
    case V4L2_CTRL_TYPE_INTEGER:
        return ControlType::Integer;
    case V4L2_CTRL_TYPE_INTEGER64:
        return ControlType::Integer64;
    case V4L2_CTRL_TYPE_BOOLEAN:
        return ControlType::Boolean;
    case V4L2_CTRL_TYPE_MENU:
        return ControlType::Menu;
    case V4L2_CTRL_TYPE_INTEGER_MENU:
        return ControlType::IntegerMenu;
    case V4L2_CTRL_TYPE_BUTTON:
        return ControlType::Button;
    case V4L2_CTRL_TYPE_STRING:
        return ControlType::String;
    case V4L2_CTRL_TYPE_BITMASK:
        return ControlType::Bitmask;
    default:
        return std::nullopt;
    }
}

// Stable for the same control of every camera of a model: it is the preset key.
ControlId extraControlId(quint32 v4l2Id)
{
    return ControlId(QStringLiteral("v4l2-%1").arg(v4l2Id, 8, 16, QLatin1Char('0')));
}

// Controls the driver governs by themselves: inactive while their automatic
// partner is on, grabbed while streaming; both are shown disabled.
bool isInactive(quint32 flags)
{
    return flags & (V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_GRABBED);
}

void appendOnce(QList<ControlId> &ids, const ControlId &id)
{
    if (!ids.contains(id))
        ids.append(id);
}

class V4l2CameraControls final : public BoundCameraControls
{
public:
    explicit V4l2CameraControls(std::shared_ptr<V4l2DeviceIo> deviceIo)
        : BoundCameraControls({ V4l2Messages::deviceNotFound, V4l2Messages::noUsableControls,
                                V4l2Messages::boundByName }),
          io(std::move(deviceIo))
    {
    }
    ~V4l2CameraControls() override { closeDevice(); }

    StreamUse streamUse(const QByteArray &deviceId, const QString &deviceName) override;

private:
    struct Value
    {
        qint64 number = 0;
        QString text;
    };

    IdMatch bindDeviceById(const QByteArray &deviceId) override;
    bool bindDeviceByName(const QString &deviceName) override;
    QString bindFailure() const override;
    void bindControls() override;
    bool deviceLost() const override { return deviceFd < 0; }
    void followChanges() override;
    void releaseDevice() override;
    bool writeNativeValue(const ControlId &id, double native) override;
    bool writeControlValue(const ControlId &id, qint64 value) override;
    bool writeAutomatic(const ControlId &id, bool automatic) override;
    std::optional<double> readNativeValue(const ControlId &id) override;
    std::optional<qint64> readControlValue(const ControlId &id) override;

    void readEvents();
    bool takeChange(const EventTarget &target, quint32 v4l2Id, const ArrivedChange &change);
    bool takeExtraChange(const ControlId &id, const ExtraBinding &extra, const ArrivedChange &change);
    int openCaptureNode(const QString &node, v4l2_capability *capability);
    QList<v4l2_query_ext_ctrl> listControls();
    int queryNext(quint32 after, v4l2_query_ext_ctrl *result);
    void bindControl(const V4l2ControlSpec &spec, const QHash<quint32, v4l2_query_ext_ctrl> &listed);
    void bindExtraControl(const v4l2_query_ext_ctrl &control, const QHash<quint32, QString> &classNames);
    QList<ControlMenuItem> readMenu(const v4l2_query_ext_ctrl &control);
    AutomaticMode readAutomaticMode(const V4l2ControlSpec &spec, const QHash<quint32, v4l2_query_ext_ctrl> &listed);
    bool menuOffers(quint32 menuId, const v4l2_query_ext_ctrl &menu, qint32 index);
    std::optional<Value> readExtraValue(const ExtraBinding &extra);
    int readControl(quint32 id, qint32 *value);
    int writeControl(quint32 id, qint32 value);
    int readExtendedControl(quint32 id, qint64 *value);
    int writeExtendedControl(quint32 id, qint64 value);
    int extendedCall(unsigned long request, v4l2_ext_control *control);
    int deviceCall(unsigned long request, void *argument);
    void closeDevice();

    std::shared_ptr<V4l2DeviceIo> io;
    // The bound node stays open from open() to the next open() or close(), so
    // slider drags do not reopen it for every value.
    int deviceFd = -1;
    bool watching = false;
    QHash<ControlId, ControlBinding> bindings;
    QHash<ControlId, ExtraBinding> extras;
    QHash<quint32, EventTarget> eventTargets; // by V4L2 control id
    // Why the last bind found no node it could use: the nodes that could not
    // be opened, with their errno.
    QList<std::pair<QString, int>> openFailures;
};

// Qt's FFmpeg back end names a camera by its node path; a card name is shared
// by every camera of one model. A node of that path that cannot be used is not
// made up for by another camera that happens to share its name.
V4l2CameraControls::IdMatch V4l2CameraControls::bindDeviceById(const QByteArray &deviceId)
{
    openFailures.clear();
    const QString path = QFile::decodeName(deviceId);
    if (!videoNodesInNumericOrder(io->listNodes()).contains(path))
        return IdMatch::Unknown;
    v4l2_capability capability{};
    deviceFd = openCaptureNode(path, &capability);
    return deviceFd < 0 ? IdMatch::Unusable : IdMatch::Bound;
}

bool V4l2CameraControls::bindDeviceByName(const QString &deviceName)
{
    openFailures.clear();
    for (const QString &node : videoNodesInNumericOrder(io->listNodes())) {
        v4l2_capability capability{};
        const int fd = openCaptureNode(node, &capability);
        if (fd < 0)
            continue;
        if (driverText(capability.card).compare(deviceName, Qt::CaseInsensitive) == 0) {
            deviceFd = fd;
            return true;
        }
        io->close(fd);
    }
    return false;
}

// A node that exists but cannot be opened is said as the system says it:
// above all a missing permission, which the user can mend. A node that went
// away meanwhile is simply not found.
QString V4l2CameraControls::bindFailure() const
{
    for (const auto &[node, error] : openFailures) {
        if (error == EACCES || error == EPERM)
            return QString::fromUtf8(V4l2Messages::nodeAccessDenied).arg(node);
    }
    for (const auto &[node, error] : openFailures) {
        if (error != ENOENT && error != ENODEV && error != ENXIO)
            return QString::fromUtf8(V4l2Messages::nodeOpenFailed).arg(node, qt_error_string(error));
    }
    return {};
}

// Every control the driver lists, read once: the twelve named ones in the
// panel's order, then all others in the driver's order, except those that
// back one of the twelve or switch one of them to automatic.
void V4l2CameraControls::bindControls()
{
    const QList<v4l2_query_ext_ctrl> listed = listControls();
    QHash<quint32, v4l2_query_ext_ctrl> byId;
    QHash<quint32, QString> classNames;
    for (const v4l2_query_ext_ctrl &control : listed) {
        byId.insert(control.id, control);
        if (control.type == V4L2_CTRL_TYPE_CTRL_CLASS)
            classNames.insert(control.id, driverText(control.name));
    }
    for (const V4l2ControlSpec &spec : v4l2ControlSpecs) {
        if (deviceFd >= 0 && !isBound(NativeControlKey(spec.key)))
            bindControl(spec, byId);
    }
    QSet<quint32> named;
    for (const ControlBinding &binding : std::as_const(bindings)) {
        named.insert(binding.controlId);
        if (binding.hasAutomatic)
            named.insert(binding.automaticId);
    }
    for (const v4l2_query_ext_ctrl &control : listed) {
        if (deviceFd >= 0 && !named.contains(control.id))
            bindExtraControl(control, classNames);
    }
}

void V4l2CameraControls::releaseDevice()
{
    closeDevice();
    bindings.clear();
    extras.clear();
    eventTargets.clear();
}

// Subscribes to the changes of every bound control and of the automatic
// partners of the twelve.
void V4l2CameraControls::followChanges()
{
    for (auto binding = bindings.cbegin(); binding != bindings.cend(); ++binding) {
        eventTargets.insert(binding->controlId, EventTarget{ binding.key(), EventTarget::Value });
        if (binding->hasAutomatic)
            eventTargets.insert(binding->automaticId, EventTarget{ binding.key(), EventTarget::Automatic });
    }
    for (auto extra = extras.cbegin(); extra != extras.cend(); ++extra)
        eventTargets.insert(extra->controlId, EventTarget{ extra.key(), EventTarget::Extra });

    bool subscribed = false;
    for (auto target = eventTargets.cbegin(); target != eventTargets.cend(); ++target) {
        v4l2_event_subscription subscription{};
        subscription.type = V4L2_EVENT_CTRL;
        subscription.id = target.key();
        subscribed = deviceCall(VIDIOC_SUBSCRIBE_EVENT, &subscription) == 0 || subscribed;
    }
    // A driver without control events leaves the panel as this object wrote it.
    if (subscribed && deviceFd >= 0) {
        io->watchEvents(deviceFd, [this] { readEvents(); });
        watching = true;
    }
}

// The driver tells of changes by other programs and by the camera itself,
// but also of some caused by this object's own writes: uvcvideo sends an
// event carrying V4L2_EVENT_CTRL_CH_FLAGS to the writer too, and the control
// core sends one to everybody for each control an automatic mode switch
// governs. Such an event carries the value of the moment it was sent, which
// a write since may have replaced. So a changed value is read from the
// camera rather than taken from the event, and only what differs from what
// this object already holds (its own writes read back) is reported.
void V4l2CameraControls::readEvents()
{
    QHash<quint32, ArrivedChange> arrived;
    QList<quint32> order;
    v4l2_event event{};
    while (deviceCall(VIDIOC_DQEVENT, &event) == 0) {
        if (event.type == V4L2_EVENT_CTRL && eventTargets.contains(event.id)) {
            if (!arrived.contains(event.id))
                order.append(event.id);
            ArrivedChange &change = arrived[event.id];
            change.changes |= event.u.ctrl.changes;
            change.latest = event.u.ctrl;
        }
        event = {};
    }
    QList<ControlId> changed;
    for (const quint32 v4l2Id : std::as_const(order)) {
        const EventTarget target = eventTargets.value(v4l2Id);
        if (takeChange(target, v4l2Id, arrived.value(v4l2Id)))
            appendOnce(changed, target.id);
    }
    // A volatile value changes without any event of its own; it is read
    // again whenever the camera tells of something.
    if (!order.isEmpty()) {
        for (auto extra = extras.cbegin(); extra != extras.cend(); ++extra) {
            if (!extra->isVolatile || arrived.contains(extra->controlId))
                continue;
            ArrivedChange valueOnly;
            valueOnly.changes = V4L2_EVENT_CTRL_CH_VALUE;
            if (takeExtraChange(extra.key(), *extra, valueOnly))
                appendOnce(changed, extra.key());
        }
    }
    // Reported once the queue is empty: a handler may write to the camera.
    for (const ControlId &id : std::as_const(changed))
        reportChange(id);
}

bool V4l2CameraControls::takeChange(const EventTarget &target, quint32 v4l2Id, const ArrivedChange &change)
{
    if (target.role == EventTarget::Extra) {
        const auto extra = extras.constFind(target.id);
        return extra != extras.cend() && takeExtraChange(target.id, *extra, change);
    }
    const auto binding = bindings.constFind(target.id);
    if (binding == bindings.cend())
        return false;
    const quint32 changes = change.changes;
    bool changed = false;
    if (target.role == EventTarget::Automatic) {
        if (changes & V4L2_EVENT_CTRL_CH_VALUE) {
            qint32 mode = change.latest.value;
            if (readControl(v4l2Id, &mode) == 0 || !(changes & V4L2_EVENT_CTRL_CH_FLAGS))
                changed = takeCameraState(target.id, std::nullopt, isAutomaticMode(*binding, mode));
        }
        return changed;
    }
    if (changes & V4L2_EVENT_CTRL_CH_RANGE) {
        takeNativeRange(target.id, change.latest.minimum, change.latest.maximum, qMax<qint64>(change.latest.step, 1));
        changed = true;
    }
    if (changes & (V4L2_EVENT_CTRL_CH_VALUE | V4L2_EVENT_CTRL_CH_RANGE)) {
        qint32 value = change.latest.value;
        if (readControl(v4l2Id, &value) == 0 || !(changes & V4L2_EVENT_CTRL_CH_FLAGS))
            changed = takeCameraState(target.id, double(value), std::nullopt) || changed;
    }
    // The driver marks a value control inactive while its automatic partner
    // rules it; the partner's own value says whether that is the mode the
    // row calls automatic.
    if ((changes & V4L2_EVENT_CTRL_CH_FLAGS) && binding->hasAutomatic) {
        qint32 mode = 0;
        if (readControl(binding->automaticId, &mode) == 0)
            changed = takeCameraState(target.id, std::nullopt, isAutomaticMode(*binding, mode)) || changed;
    }
    return changed;
}

bool V4l2CameraControls::takeExtraChange(const ControlId &id, const ExtraBinding &extra, const ArrivedChange &change)
{
    bool changed = false;
    // The event's range has 32 bits only: the driver is asked again.
    if (change.changes & V4L2_EVENT_CTRL_CH_RANGE) {
        v4l2_query_ext_ctrl query{};
        query.id = extra.controlId;
        if (deviceCall(VIDIOC_QUERY_EXT_CTRL, &query) == 0) {
            takeNativeRange(id, double(query.minimum), double(query.maximum), double(qMax<quint64>(query.step, 1)));
            changed = true;
        }
    }
    std::optional<bool> inactive;
    if (change.changes & V4L2_EVENT_CTRL_CH_FLAGS)
        inactive = isInactive(change.latest.flags);
    std::optional<qint64> number;
    std::optional<QString> text;
    if (change.changes & (V4L2_EVENT_CTRL_CH_VALUE | V4L2_EVENT_CTRL_CH_RANGE)) {
        if (const std::optional<Value> value = readExtraValue(extra)) {
            number = value->number;
            if (extra.type == V4L2_CTRL_TYPE_STRING)
                text = value->text;
        }
    }
    return takeControlState(id, number, inactive, text) || changed;
}

// Asking for no buffers is the one buffer request that takes nothing from an
// owner of the stream: the kernel refuses it with EBUSY while another file
// handle owns the node's buffer queue (vb2_queue_is_busy; uvcvideo's
// streaming privileges), and otherwise leaves the queue as it was. A node
// of our own is opened for it, so the bound one keeps its subscriptions.
NativeCameraControls::StreamUse V4l2CameraControls::streamUse(const QByteArray &deviceId, const QString &deviceName)
{
    const QStringList nodes = videoNodesInNumericOrder(io->listNodes());
    const QString path = QFile::decodeName(deviceId);
    const bool byName = !nodes.contains(path);
    const QStringList candidates = byName ? nodes : QStringList{ path };
    for (const QString &node : std::as_const(candidates)) {
        const int fd = io->open(node);
        if (fd < 0)
            continue;
        v4l2_capability capability{};
        const bool capture = io->ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0 && isVideoCapture(capability);
        if (!capture || (byName && driverText(capability.card).compare(deviceName, Qt::CaseInsensitive) != 0)) {
            io->close(fd);
            continue;
        }
        v4l2_requestbuffers request{};
        request.count = 0;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        const int result = io->ioctl(fd, VIDIOC_REQBUFS, &request);
        io->close(fd);
        if (result == -EBUSY)
            return StreamUse::InUseElsewhere;
        return result == 0 ? StreamUse::Free : StreamUse::Unknown;
    }
    return StreamUse::Unknown;
}

// A descriptor of the node with its capabilities, or -1 when it cannot be
// opened or captures no video.
int V4l2CameraControls::openCaptureNode(const QString &node, v4l2_capability *capability)
{
    const int fd = io->open(node);
    if (fd < 0) {
        openFailures.append({ node, -fd });
        return -1;
    }
    *capability = {};
    if (io->ioctl(fd, VIDIOC_QUERYCAP, capability) == 0 && isVideoCapture(*capability))
        return fd;
    io->close(fd);
    return -1;
}

// Every control the driver lists, classes included, in its order; arrays
// and compound controls are not asked for.
QList<v4l2_query_ext_ctrl> V4l2CameraControls::listControls()
{
    QList<v4l2_query_ext_ctrl> listed;
    quint32 after = 0;
    v4l2_query_ext_ctrl control{};
    while (queryNext(after, &control) == 0) {
        // A driver that answers with the same control again would never end.
        if (!listed.isEmpty() && control.id <= after)
            break;
        listed.append(control);
        after = control.id;
    }
    return listed;
}

// VIDIOC_QUERY_EXT_CTRL, or on a driver without it the older VIDIOC_QUERYCTRL.
int V4l2CameraControls::queryNext(quint32 after, v4l2_query_ext_ctrl *result)
{
    *result = {};
    result->id = after | V4L2_CTRL_FLAG_NEXT_CTRL;
    const int extended = deviceCall(VIDIOC_QUERY_EXT_CTRL, result);
    if (extended != -ENOTTY)
        return extended;
    v4l2_queryctrl control{};
    control.id = after | V4L2_CTRL_FLAG_NEXT_CTRL;
    const int plain = deviceCall(VIDIOC_QUERYCTRL, &control);
    if (plain != 0)
        return plain;
    *result = {};
    result->id = control.id;
    result->type = control.type;
    std::memcpy(result->name, control.name, std::min(sizeof result->name, sizeof control.name));
    result->minimum = control.minimum;
    result->maximum = control.maximum;
    result->step = quint64(qMax(control.step, 0));
    result->default_value = control.default_value;
    result->flags = control.flags;
    result->elem_size = control.type == V4L2_CTRL_TYPE_STRING ? quint32(control.maximum + 1) : sizeof(qint32);
    result->elems = 1;
    return 0;
}

void V4l2CameraControls::bindControl(const V4l2ControlSpec &spec, const QHash<quint32, v4l2_query_ext_ctrl> &listed)
{
    const auto found = listed.constFind(spec.valueId);
    qint32 native = 0;
    if (found == listed.cend() || found->type != V4L2_CTRL_TYPE_INTEGER || !isUsable(found->flags)
        || found->maximum <= found->minimum || readControl(spec.valueId, &native) != 0)
        return;

    // An inactive control is usually one whose automatic partner is on; it is
    // still offered, and the partner says so.
    const AutomaticMode automatic = readAutomaticMode(spec, listed);

    NativeControlReading reading;
    reading.minimum = double(found->minimum);
    reading.maximum = double(found->maximum);
    reading.step = double(qMax<quint64>(found->step, 1));
    reading.value = native;
    reading.supportsAutomatic = automatic.supported;
    reading.automatic = automatic.enabled;
    addControl(spec.key, reading);

    ControlBinding binding;
    binding.controlId = spec.valueId;
    binding.hasAutomatic = automatic.supported;
    binding.automaticId = spec.automaticId;
    binding.automaticValue = automatic.automaticValue;
    binding.manualValue = automatic.manualValue;
    bindings.insert(NativeControlKey(spec.key), binding);
}

// A control beyond the twelve, as the driver describes it: its own name, the
// name of its class, its native range and, for a menu, the items it offers.
void V4l2CameraControls::bindExtraControl(const v4l2_query_ext_ctrl &control, const QHash<quint32, QString> &classNames)
{
    const std::optional<ControlType> type = controlTypeOf(control.type);
    if (!type || (control.flags & V4L2_CTRL_FLAG_DISABLED) || control.nr_of_dims > 0)
        return;

    NativeControlDescriptor descriptor;
    descriptor.id = extraControlId(control.id);
    descriptor.label = driverText(control.name);
    descriptor.group = classNames.value(V4L2_CTRL_ID2WHICH(control.id) | 1);
    descriptor.type = *type;
    descriptor.minimum = control.minimum;
    descriptor.maximum = control.maximum;
    descriptor.step = qint64(qMax<quint64>(control.step, 1));
    descriptor.readOnly = (control.flags & V4L2_CTRL_FLAG_READ_ONLY) || *type == ControlType::String
            || *type == ControlType::Bitmask;
    descriptor.inactive = isInactive(control.flags);
    descriptor.isVolatile = control.flags & V4L2_CTRL_FLAG_VOLATILE;
    if (*type == ControlType::Menu || *type == ControlType::IntegerMenu) {
        descriptor.menuItems = readMenu(control);
        if (descriptor.menuItems.isEmpty())
            return;
    }

    const ExtraBinding extra{ control.id, control.type, control.elem_size, descriptor.isVolatile };
    // A button has no value; a control whose value cannot be read (write-only) is left out.
    if (*type != ControlType::Button) {
        const std::optional<Value> value = readExtraValue(extra);
        if (!value)
            return;
        descriptor.value = value->number;
        descriptor.text = value->text;
    }
    addExtraControl(descriptor);
    extras.insert(descriptor.id, extra);
}

// The items a menu offers, in index order; the driver answers EINVAL for
// the indices it skips.
QList<ControlMenuItem> V4l2CameraControls::readMenu(const v4l2_query_ext_ctrl &control)
{
    QList<ControlMenuItem> items;
    const qint64 last = std::min(control.maximum, control.minimum + menuItemLimit - 1);
    for (qint64 index = qMax<qint64>(control.minimum, 0); index <= last && deviceFd >= 0; ++index) {
        v4l2_querymenu entry{};
        entry.id = control.id;
        entry.index = quint32(index);
        if (deviceCall(VIDIOC_QUERYMENU, &entry) != 0)
            continue;
        items.append({ index, control.type == V4L2_CTRL_TYPE_INTEGER_MENU ? QString::number(entry.value)
                                                                          : driverText(entry.name) });
    }
    return items;
}

AutomaticMode V4l2CameraControls::readAutomaticMode(const V4l2ControlSpec &spec,
                                                    const QHash<quint32, v4l2_query_ext_ctrl> &listed)
{
    AutomaticMode mode;
    if (spec.automaticKind == AutomaticKind::None)
        return mode;

    const auto partner = listed.constFind(spec.automaticId);
    qint32 current = 0;
    if (partner == listed.cend() || !isUsable(partner->flags))
        return mode;

    if (spec.automaticKind == AutomaticKind::Boolean) {
        if (partner->type != V4L2_CTRL_TYPE_BOOLEAN || readControl(spec.automaticId, &current) != 0)
            return mode;
        mode.automaticValue = 1;
        mode.manualValue = 0;
        mode.enabled = current != 0;
    } else {
        if (partner->type != V4L2_CTRL_TYPE_MENU || !menuOffers(spec.automaticId, *partner, V4L2_EXPOSURE_MANUAL))
            return mode;
        // Cameras without a fully automatic mode (most UVC ones) offer aperture priority,
        // which leaves the exposure time to the camera just the same.
        if (menuOffers(spec.automaticId, *partner, V4L2_EXPOSURE_AUTO))
            mode.automaticValue = V4L2_EXPOSURE_AUTO;
        else if (menuOffers(spec.automaticId, *partner, V4L2_EXPOSURE_APERTURE_PRIORITY))
            mode.automaticValue = V4L2_EXPOSURE_APERTURE_PRIORITY;
        else
            return mode;
        if (readControl(spec.automaticId, &current) != 0)
            return mode;
        mode.manualValue = V4L2_EXPOSURE_MANUAL;
        mode.enabled = current == V4L2_EXPOSURE_AUTO || current == V4L2_EXPOSURE_APERTURE_PRIORITY;
    }
    mode.supported = true;
    return mode;
}

bool V4l2CameraControls::menuOffers(quint32 menuId, const v4l2_query_ext_ctrl &menu, qint32 index)
{
    if (index < menu.minimum || index > menu.maximum)
        return false;
    // Drivers answer EINVAL for the entries they skip.
    v4l2_querymenu entry{};
    entry.id = menuId;
    entry.index = quint32(index);
    return deviceCall(VIDIOC_QUERYMENU, &entry) == 0;
}

std::optional<V4l2CameraControls::Value> V4l2CameraControls::readExtraValue(const ExtraBinding &extra)
{
    Value value;
    if (extra.type == V4L2_CTRL_TYPE_INTEGER64) {
        if (readExtendedControl(extra.controlId, &value.number) != 0)
            return std::nullopt;
        return value;
    }
    if (extra.type == V4L2_CTRL_TYPE_STRING) {
        QByteArray buffer(int(qMax<quint32>(extra.elementSize, 1)), '\0');
        v4l2_ext_control control{};
        control.id = extra.controlId;
        control.size = quint32(buffer.size());
        control.string = buffer.data();
        if (extendedCall(VIDIOC_G_EXT_CTRLS, &control) != 0)
            return std::nullopt;
        value.text = QString::fromUtf8(buffer.constData(), qstrnlen(buffer.constData(), std::size_t(buffer.size())));
        return value;
    }
    qint32 number = 0;
    if (readControl(extra.controlId, &number) != 0)
        return std::nullopt;
    // A bitmask's 32 bits are no sign.
    value.number = extra.type == V4L2_CTRL_TYPE_BITMASK ? qint64(quint32(number)) : qint64(number);
    return value;
}

// The value is one of the control's whole steps: an integer.
bool V4l2CameraControls::writeNativeValue(const ControlId &id, double native)
{
    const auto binding = bindings.constFind(id);
    return binding != bindings.constEnd() && writeControl(binding->controlId, qint32(native)) == 0;
}

// A button is pressed by writing it; 64-bit values need the extended call.
// A value the camera holds already is not written again: a preset holds
// every control, and some cannot be written while the camera streams
// (grabbed: the driver answers EBUSY) without being changed by anybody.
bool V4l2CameraControls::writeControlValue(const ControlId &id, qint64 value)
{
    const auto extra = extras.constFind(id);
    if (extra == extras.cend())
        return false;
    if (extra->type != V4L2_CTRL_TYPE_BUTTON && !extra->isVolatile) {
        const QList<NativeControlDescriptor> held = controls();
        const NativeControlDescriptor *descriptor = findControl(held, id);
        if (descriptor && descriptor->value == value)
            return true;
    }
    if (extra->type == V4L2_CTRL_TYPE_INTEGER64)
        return writeExtendedControl(extra->controlId, value) == 0;
    return writeControl(extra->controlId, qint32(value)) == 0;
}

// Drivers round a value to the control's step or clamp it.
std::optional<double> V4l2CameraControls::readNativeValue(const ControlId &id)
{
    const auto binding = bindings.constFind(id);
    qint32 value = 0;
    if (binding == bindings.constEnd() || readControl(binding->controlId, &value) != 0)
        return std::nullopt;
    return double(value);
}

std::optional<qint64> V4l2CameraControls::readControlValue(const ControlId &id)
{
    const auto extra = extras.constFind(id);
    if (extra == extras.cend() || extra->type == V4L2_CTRL_TYPE_BUTTON)
        return std::nullopt;
    const std::optional<Value> value = readExtraValue(*extra);
    return value ? std::optional<qint64>(value->number) : std::nullopt;
}

bool V4l2CameraControls::writeAutomatic(const ControlId &id, bool automatic)
{
    const auto binding = bindings.constFind(id);
    return binding != bindings.constEnd()
            && writeControl(binding->automaticId, automatic ? binding->automaticValue : binding->manualValue) == 0;
}

int V4l2CameraControls::readControl(quint32 id, qint32 *value)
{
    v4l2_control control{};
    control.id = id;
    const int result = deviceCall(VIDIOC_G_CTRL, &control);
    if (result == 0)
        *value = control.value;
    return result;
}

int V4l2CameraControls::writeControl(quint32 id, qint32 value)
{
    v4l2_control control{};
    control.id = id;
    control.value = value;
    return deviceCall(VIDIOC_S_CTRL, &control);
}

int V4l2CameraControls::readExtendedControl(quint32 id, qint64 *value)
{
    v4l2_ext_control control{};
    control.id = id;
    const int result = extendedCall(VIDIOC_G_EXT_CTRLS, &control);
    if (result == 0)
        *value = control.value64;
    return result;
}

int V4l2CameraControls::writeExtendedControl(quint32 id, qint64 value)
{
    v4l2_ext_control control{};
    control.id = id;
    control.value64 = value;
    return extendedCall(VIDIOC_S_EXT_CTRLS, &control);
}

// VIDIOC_G_EXT_CTRLS or VIDIOC_S_EXT_CTRLS of the one control's current value.
int V4l2CameraControls::extendedCall(unsigned long request, v4l2_ext_control *control)
{
    v4l2_ext_controls controls{};
    controls.which = V4L2_CTRL_WHICH_CUR_VAL;
    controls.count = 1;
    controls.controls = control;
    return deviceCall(request, &controls);
}

int V4l2CameraControls::deviceCall(unsigned long request, void *argument)
{
    if (deviceFd < 0)
        return -ENODEV;
    const int result = io->ioctl(deviceFd, request, argument);
    // An unplugged camera never comes back on the same descriptor; let it go, and
    // let every later call fail without touching the system.
    if (result == -ENODEV)
        closeDevice();
    return result;
}

void V4l2CameraControls::closeDevice()
{
    if (deviceFd >= 0) {
        if (watching)
            io->unwatchEvents(deviceFd);
        io->close(deviceFd);
    }
    watching = false;
    deviceFd = -1;
}

} // namespace

QStringList videoNodesInNumericOrder(const QStringList &paths)
{
    static const QString prefix = QStringLiteral("video");
    QList<std::pair<quint64, QString>> numbered;
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        if (!name.startsWith(prefix) || name.size() == prefix.size())
            continue;
        const QStringView digits = QStringView(name).sliced(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(),
                         [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        bool ok = false;
        const quint64 number = digits.toULongLong(&ok);
        if (ok)
            numbered.append({ number, path });
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList ordered;
    for (const auto &entry : numbered)
        ordered.append(entry.second);
    return ordered;
}

std::unique_ptr<NativeCameraControls> createV4l2CameraControls()
{
    return createV4l2CameraControls(createSystemV4l2DeviceIo());
}

std::unique_ptr<NativeCameraControls> createV4l2CameraControls(std::shared_ptr<V4l2DeviceIo> io)
{
    return std::make_unique<V4l2CameraControls>(std::move(io));
}
