#include "v4l2cameracontrols.h"

#include "v4l2deviceio.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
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

// Walked in this order when a camera is bound, like the shared control table:
// absolute exposure first, the driver's plain exposure control as fallback.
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

struct AutomaticMode
{
    bool supported = false;
    bool enabled = false;
    qint32 automaticValue = 0;
    qint32 manualValue = 0;
};

struct ControlBinding
{
    quint32 controlId = 0;
    qint64 nativeMinimum = 0;
    qint64 nativeMaximum = 0;
    qint64 nativeStep = 1;
    bool hasAutomatic = false;
    quint32 automaticId = 0;
    qint32 automaticValue = 0;
    qint32 manualValue = 0;
    qint32 initialNative = 0; // as read at open, for an exact restore
};

// Whether the partner's value leaves the control to the camera, as readAutomaticMode reads it.
bool isAutomaticMode(const ControlBinding &binding, qint32 mode)
{
    if (binding.automaticId == V4L2_CID_EXPOSURE_AUTO)
        return mode == V4L2_EXPOSURE_AUTO || mode == V4L2_EXPOSURE_APERTURE_PRIORITY;
    return mode != binding.manualValue;
}

bool isUsable(const v4l2_queryctrl &query)
{
    return !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY));
}

bool isVideoCapture(const v4l2_capability &capability)
{
    const quint32 caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                         : capability.capabilities;
    return caps & V4L2_CAP_VIDEO_CAPTURE;
}

QString cardName(const v4l2_capability &capability)
{
    const char *card = reinterpret_cast<const char *>(capability.card);
    return QString::fromUtf8(card, qstrnlen(card, sizeof capability.card));
}

class V4l2CameraControls final : public NativeCameraControls
{
public:
    explicit V4l2CameraControls(std::shared_ptr<V4l2DeviceIo> deviceIo) : io(std::move(deviceIo)) { }
    ~V4l2CameraControls() override { closeDevice(); }

    bool open(const QByteArray &deviceId, const QString &deviceName) override;
    void close() override;
    QList<NativeControlDescriptor> controls() const override { return descriptors; }
    bool setValue(NativeControlKey key, qint64 value) override;
    bool restoreInitialValue(NativeControlKey key) override;
    bool setAutomatic(NativeControlKey key, bool enabled) override;
    QString lastError() const override { return errorText; }

private:
    void followChanges();
    void readEvents();
    bool writeValue(NativeControlKey key, const ControlBinding &binding, qint32 native, qint64 normalized);
    int openCaptureNode(const QString &node, v4l2_capability *capability);
    void bindControl(const V4l2ControlSpec &spec);
    AutomaticMode readAutomaticMode(const V4l2ControlSpec &spec);
    bool menuOffers(const v4l2_queryctrl &menu, qint32 index);
    int query(quint32 id, v4l2_queryctrl *result);
    int readControl(quint32 id, qint32 *value);
    int writeControl(quint32 id, qint32 value);
    int deviceCall(unsigned long request, void *argument);
    void closeDevice();

    std::shared_ptr<V4l2DeviceIo> io;
    // The bound node stays open from open() to the next open() or close(), so
    // slider drags do not reopen it for every value.
    int deviceFd = -1;
    QString errorText;
    QList<NativeControlDescriptor> descriptors;
    QHash<int, ControlBinding> bindings;
};

void V4l2CameraControls::close()
{
    closeDevice();
    errorText.clear();
    descriptors.clear();
    bindings.clear();
}

bool V4l2CameraControls::open(const QByteArray &deviceId, const QString &deviceName)
{
    close();

    // Qt's FFmpeg back end names a camera by its node path; a card name is
    // shared by every camera of one model. A node of that path that cannot be
    // used is not made up for by another camera that happens to share its name.
    const QStringList nodes = videoNodesInNumericOrder(io->listNodes());
    const QString path = QFile::decodeName(deviceId);
    const bool byName = deviceId.isEmpty() || !nodes.contains(path);
    v4l2_capability capability{};
    if (!byName) {
        deviceFd = openCaptureNode(path, &capability);
    } else {
        for (const QString &node : nodes) {
            const int fd = openCaptureNode(node, &capability);
            if (fd < 0)
                continue;
            if (cardName(capability).compare(deviceName, Qt::CaseInsensitive) == 0) {
                deviceFd = fd;
                break;
            }
            io->close(fd);
        }
    }
    if (deviceFd < 0) {
        errorText = QString::fromUtf8(NativeControlMessages::v4l2DeviceNotFound).arg(deviceName);
        return false;
    }

    for (const V4l2ControlSpec &spec : v4l2ControlSpecs) {
        if (!bindings.contains(spec.key))
            bindControl(spec);
    }

    if (descriptors.isEmpty()) {
        // A camera unplugged while its controls were read is gone, not lacking controls.
        const bool unplugged = deviceFd < 0;
        closeDevice();
        errorText = unplugged
                ? QString::fromUtf8(NativeControlMessages::v4l2DeviceNotFound).arg(deviceName)
                : QString::fromUtf8(NativeControlMessages::v4l2NoUsableControls);
        return false;
    }
    if (byName && !deviceId.isEmpty()) {
        // Bound, but perhaps to the wrong one of two cameras of that name.
        errorText = QString::fromUtf8(NativeControlMessages::v4l2BoundByName)
                            .arg(QString::fromUtf8(deviceId), deviceName);
    }
    followChanges();
    return true;
}

// Subscribes to the changes of every bound control and of its automatic
// partner. Changes written through this descriptor are not reported back.
void V4l2CameraControls::followChanges()
{
    bool subscribed = false;
    const auto subscribe = [this, &subscribed](quint32 id) {
        v4l2_event_subscription subscription{};
        subscription.type = V4L2_EVENT_CTRL;
        subscription.id = id;
        subscribed = deviceCall(VIDIOC_SUBSCRIBE_EVENT, &subscription) == 0 || subscribed;
    };
    for (const ControlBinding &binding : std::as_const(bindings)) {
        subscribe(binding.controlId);
        if (binding.hasAutomatic)
            subscribe(binding.automaticId);
    }
    // A driver without control events leaves the panel as this object wrote it.
    if (subscribed && deviceFd >= 0)
        io->watchEvents(deviceFd, [this] { readEvents(); });
}

void V4l2CameraControls::readEvents()
{
    QList<NativeControlKey> changed;
    v4l2_event event{};
    while (deviceCall(VIDIOC_DQEVENT, &event) == 0) {
        if (event.type != V4L2_EVENT_CTRL)
            continue;
        const v4l2_event_ctrl &change = event.u.ctrl;
        for (auto binding = bindings.begin(); binding != bindings.end(); ++binding) {
            NativeControlDescriptor *descriptor = nullptr;
            for (NativeControlDescriptor &candidate : descriptors) {
                if (candidate.key == binding.key())
                    descriptor = &candidate;
            }
            if (!descriptor)
                continue;
            if (event.id == binding->controlId) {
                if ((change.changes & V4L2_EVENT_CTRL_CH_RANGE) && change.maximum > change.minimum) {
                    binding->nativeMinimum = change.minimum;
                    binding->nativeMaximum = change.maximum;
                    binding->nativeStep = qMax<qint64>(change.step, 1);
                }
                if (change.changes & (V4L2_EVENT_CTRL_CH_VALUE | V4L2_EVENT_CTRL_CH_RANGE))
                    descriptor->value = normalizedFromV4l2Value(change.value, binding->nativeMinimum,
                                                                binding->nativeMaximum);
                // The driver marks a value control inactive while its automatic partner rules it.
                if ((change.changes & V4L2_EVENT_CTRL_CH_FLAGS) && binding->hasAutomatic)
                    descriptor->automatic = change.flags & V4L2_CTRL_FLAG_INACTIVE;
            } else if (binding->hasAutomatic && event.id == binding->automaticId
                       && (change.changes & V4L2_EVENT_CTRL_CH_VALUE)) {
                descriptor->automatic = isAutomaticMode(*binding, change.value);
            } else {
                continue;
            }
            if (!changed.contains(NativeControlKey(binding.key())))
                changed.append(NativeControlKey(binding.key()));
        }
        event = {};
    }
    // Reported once the queue is empty: a handler may write to the camera.
    for (const NativeControlKey key : std::as_const(changed))
        reportChange(key);
}

// A descriptor of the node with its capabilities, or -1 when it cannot be
// opened or captures no video.
int V4l2CameraControls::openCaptureNode(const QString &node, v4l2_capability *capability)
{
    const int fd = io->open(node);
    if (fd < 0)
        return -1;
    *capability = {};
    if (io->ioctl(fd, VIDIOC_QUERYCAP, capability) == 0 && isVideoCapture(*capability))
        return fd;
    io->close(fd);
    return -1;
}

void V4l2CameraControls::bindControl(const V4l2ControlSpec &spec)
{
    v4l2_queryctrl control{};
    qint32 native = 0;
    if (query(spec.valueId, &control) != 0 || control.type != V4L2_CTRL_TYPE_INTEGER
        || !isUsable(control) || control.maximum <= control.minimum
        || readControl(spec.valueId, &native) != 0)
        return;

    // An inactive control is usually one whose automatic partner is on; it is
    // still offered, and the partner says so.
    const AutomaticMode automatic = readAutomaticMode(spec);
    const qint64 normalized = normalizedFromV4l2Value(native, control.minimum, control.maximum);

    NativeControlDescriptor descriptor;
    descriptor.key = spec.key;
    descriptor.label = controlLabel(spec.key);
    descriptor.minimum = normalizedMinimum;
    descriptor.maximum = normalizedMaximum;
    descriptor.step = 1;
    descriptor.initialValue = normalized;
    descriptor.value = normalized;
    descriptor.supportsAutomatic = automatic.supported;
    descriptor.automatic = automatic.enabled;
    descriptor.initialAutomatic = automatic.enabled;
    descriptors.append(descriptor);

    ControlBinding binding;
    binding.controlId = spec.valueId;
    binding.nativeMinimum = control.minimum;
    binding.nativeMaximum = control.maximum;
    binding.nativeStep = qMax<qint64>(control.step, 1);
    binding.hasAutomatic = automatic.supported;
    binding.automaticId = spec.automaticId;
    binding.automaticValue = automatic.automaticValue;
    binding.manualValue = automatic.manualValue;
    binding.initialNative = native;
    bindings.insert(spec.key, binding);
}

AutomaticMode V4l2CameraControls::readAutomaticMode(const V4l2ControlSpec &spec)
{
    AutomaticMode mode;
    if (spec.automaticKind == AutomaticKind::None)
        return mode;

    v4l2_queryctrl partner{};
    qint32 current = 0;
    if (query(spec.automaticId, &partner) != 0 || !isUsable(partner))
        return mode;

    if (spec.automaticKind == AutomaticKind::Boolean) {
        if (partner.type != V4L2_CTRL_TYPE_BOOLEAN || readControl(spec.automaticId, &current) != 0)
            return mode;
        mode.automaticValue = 1;
        mode.manualValue = 0;
        mode.enabled = current != 0;
    } else {
        if (partner.type != V4L2_CTRL_TYPE_MENU || !menuOffers(partner, V4L2_EXPOSURE_MANUAL))
            return mode;
        // Cameras without a fully automatic mode (most UVC ones) offer aperture priority,
        // which leaves the exposure time to the camera just the same.
        if (menuOffers(partner, V4L2_EXPOSURE_AUTO))
            mode.automaticValue = V4L2_EXPOSURE_AUTO;
        else if (menuOffers(partner, V4L2_EXPOSURE_APERTURE_PRIORITY))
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

bool V4l2CameraControls::menuOffers(const v4l2_queryctrl &menu, qint32 index)
{
    if (index < menu.minimum || index > menu.maximum)
        return false;
    // Drivers answer EINVAL for the entries they skip.
    v4l2_querymenu entry{};
    entry.id = menu.id;
    entry.index = quint32(index);
    return deviceCall(VIDIOC_QUERYMENU, &entry) == 0;
}

bool V4l2CameraControls::setValue(NativeControlKey key, qint64 value)
{
    const auto found = bindings.constFind(key);
    if (found == bindings.constEnd()) {
        errorText = QString::fromUtf8(NativeControlMessages::unknownControl);
        return false;
    }
    const qint64 clamped = qBound(normalizedMinimum, value, normalizedMaximum);
    const qint64 native = v4l2ValueFromNormalized(clamped, found->nativeMinimum, found->nativeMaximum,
                                                  found->nativeStep);
    return writeValue(key, *found, qint32(native), clamped);
}

bool V4l2CameraControls::restoreInitialValue(NativeControlKey key)
{
    const auto found = bindings.constFind(key);
    if (found == bindings.constEnd()) {
        errorText = QString::fromUtf8(NativeControlMessages::unknownControl);
        return false;
    }
    return writeValue(key, *found, found->initialNative,
                      normalizedFromV4l2Value(found->initialNative, found->nativeMinimum, found->nativeMaximum));
}

bool V4l2CameraControls::writeValue(NativeControlKey key, const ControlBinding &binding, qint32 native,
                                    qint64 normalized)
{
    // Whatever mode the control is in: drivers refuse or ignore values written while automatic.
    if (binding.hasAutomatic && writeControl(binding.automaticId, binding.manualValue) != 0) {
        errorText = QString::fromUtf8(NativeControlMessages::manualModeRefused);
        return false;
    }
    if (writeControl(binding.controlId, native) != 0) {
        errorText = QString::fromUtf8(NativeControlMessages::valueRefused);
        return false;
    }

    for (NativeControlDescriptor &descriptor : descriptors) {
        if (descriptor.key == key) {
            descriptor.value = normalized;
            descriptor.automatic = false;
            break;
        }
    }
    errorText.clear();
    return true;
}

bool V4l2CameraControls::setAutomatic(NativeControlKey key, bool enabled)
{
    const auto found = bindings.constFind(key);
    if (found == bindings.constEnd() || !found->hasAutomatic) {
        errorText = QString::fromUtf8(NativeControlMessages::noAutomaticMode);
        return false;
    }
    const qint32 mode = enabled ? found->automaticValue : found->manualValue;
    if (writeControl(found->automaticId, mode) != 0) {
        errorText = QString::fromUtf8(NativeControlMessages::automaticModeRefused);
        return false;
    }

    for (NativeControlDescriptor &descriptor : descriptors) {
        if (descriptor.key == key) {
            descriptor.automatic = enabled;
            break;
        }
    }
    errorText.clear();
    return true;
}

int V4l2CameraControls::query(quint32 id, v4l2_queryctrl *result)
{
    *result = {};
    result->id = id;
    return deviceCall(VIDIOC_QUERYCTRL, result);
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
        io->unwatchEvents(deviceFd);
        io->close(deviceFd);
    }
    deviceFd = -1;
}

} // namespace

qint64 normalizedFromV4l2Value(qint64 native, qint64 minimum, qint64 maximum)
{
    const double ratio = double(native - minimum) / double(maximum - minimum);
    if (!(ratio >= 0))
        return normalizedMinimum;
    return std::llround(std::min(ratio, 1.0) * double(normalizedMaximum));
}

qint64 v4l2ValueFromNormalized(qint64 normalized, qint64 minimum, qint64 maximum, qint64 step)
{
    const double fraction = double(qBound(normalizedMinimum, normalized, normalizedMaximum))
            / double(normalizedMaximum);
    const qint64 stride = qMax<qint64>(step, 1);
    const qint64 lastStep = (maximum - minimum) / stride;
    const qint64 steps = std::llround(fraction * double(maximum - minimum) / double(stride));
    return minimum + qBound<qint64>(0, steps, lastStep) * stride;
}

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
