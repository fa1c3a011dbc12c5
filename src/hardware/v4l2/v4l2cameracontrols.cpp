#include "v4l2cameracontrols.h"

#include "v4l2deviceio.h"

#include "hardware/boundcameracontrols.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>
#include <cerrno>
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
    bool hasAutomatic = false;
    quint32 automaticId = 0;
    qint32 automaticValue = 0;
    qint32 manualValue = 0;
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

private:
    IdMatch bindDeviceById(const QByteArray &deviceId) override;
    bool bindDeviceByName(const QString &deviceName) override;
    void bindControls() override;
    bool deviceLost() const override { return deviceFd < 0; }
    void followChanges() override;
    void releaseDevice() override;
    bool writeNativeValue(const ControlId &id, double native) override;
    bool writeControlValue(const ControlId &id, qint64 value) override;
    bool writeAutomatic(const ControlId &id, bool automatic) override;
    std::optional<double> readNativeValue(const ControlId &id) override;

    void readEvents();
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
    QHash<ControlId, ControlBinding> bindings;
};

// Qt's FFmpeg back end names a camera by its node path; a card name is shared
// by every camera of one model. A node of that path that cannot be used is not
// made up for by another camera that happens to share its name.
V4l2CameraControls::IdMatch V4l2CameraControls::bindDeviceById(const QByteArray &deviceId)
{
    const QString path = QFile::decodeName(deviceId);
    if (!videoNodesInNumericOrder(io->listNodes()).contains(path))
        return IdMatch::Unknown;
    v4l2_capability capability{};
    deviceFd = openCaptureNode(path, &capability);
    return deviceFd < 0 ? IdMatch::Unusable : IdMatch::Bound;
}

bool V4l2CameraControls::bindDeviceByName(const QString &deviceName)
{
    for (const QString &node : videoNodesInNumericOrder(io->listNodes())) {
        v4l2_capability capability{};
        const int fd = openCaptureNode(node, &capability);
        if (fd < 0)
            continue;
        if (cardName(capability).compare(deviceName, Qt::CaseInsensitive) == 0) {
            deviceFd = fd;
            return true;
        }
        io->close(fd);
    }
    return false;
}

void V4l2CameraControls::bindControls()
{
    for (const V4l2ControlSpec &spec : v4l2ControlSpecs) {
        if (!isBound(NativeControlKey(spec.key)))
            bindControl(spec);
    }
}

void V4l2CameraControls::releaseDevice()
{
    closeDevice();
    bindings.clear();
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
    QList<ControlId> changed;
    v4l2_event event{};
    while (deviceCall(VIDIOC_DQEVENT, &event) == 0) {
        if (event.type != V4L2_EVENT_CTRL)
            continue;
        const v4l2_event_ctrl &change = event.u.ctrl;
        for (auto binding = bindings.cbegin(); binding != bindings.cend(); ++binding) {
            const ControlId &key = binding.key();
            if (event.id == binding->controlId) {
                if (change.changes & V4L2_EVENT_CTRL_CH_RANGE)
                    takeNativeRange(key, change.minimum, change.maximum, qMax<qint64>(change.step, 1));
                if (change.changes & (V4L2_EVENT_CTRL_CH_VALUE | V4L2_EVENT_CTRL_CH_RANGE))
                    takeCameraState(key, double(change.value), std::nullopt);
                // The driver marks a value control inactive while its automatic partner rules it.
                if ((change.changes & V4L2_EVENT_CTRL_CH_FLAGS) && binding->hasAutomatic)
                    takeCameraState(key, std::nullopt, bool(change.flags & V4L2_CTRL_FLAG_INACTIVE));
            } else if (binding->hasAutomatic && event.id == binding->automaticId
                       && (change.changes & V4L2_EVENT_CTRL_CH_VALUE)) {
                takeCameraState(key, std::nullopt, isAutomaticMode(*binding, change.value));
            } else {
                continue;
            }
            // Every event counts: the driver sends none for this object's own writes.
            if (!changed.contains(key))
                changed.append(key);
        }
        event = {};
    }
    // Reported once the queue is empty: a handler may write to the camera.
    for (const ControlId &key : std::as_const(changed))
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

    NativeControlReading reading;
    reading.minimum = control.minimum;
    reading.maximum = control.maximum;
    reading.step = qMax<qint64>(control.step, 1);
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

// The value is one of the control's whole steps: an integer.
bool V4l2CameraControls::writeNativeValue(const ControlId &id, double native)
{
    const auto binding = bindings.constFind(id);
    return binding != bindings.constEnd() && writeControl(binding->controlId, qint32(native)) == 0;
}

bool V4l2CameraControls::writeControlValue(const ControlId &, qint64)
{
    return false;
}

// Drivers round a value to the control's step (uvcvideo) or clamp it.
std::optional<double> V4l2CameraControls::readNativeValue(const ControlId &id)
{
    const auto binding = bindings.constFind(id);
    qint32 value = 0;
    if (binding == bindings.constEnd() || readControl(binding->controlId, &value) != 0)
        return std::nullopt;
    return double(value);
}

bool V4l2CameraControls::writeAutomatic(const ControlId &id, bool automatic)
{
    const auto binding = bindings.constFind(id);
    return binding != bindings.constEnd()
            && writeControl(binding->automaticId, automatic ? binding->automaticValue : binding->manualValue) == 0;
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
