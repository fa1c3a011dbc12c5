#include "maccameracontrols.h"

#include "coremediaio/coremediaio.h"

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace {

struct ControlBinding
{
    CMIOObjectID controlObject = kCMIOObjectUnknown;
    double nativeMinimum = 0.0;
    double nativeMaximum = 0.0;
    bool hasAutomatic = false;
    Float32 initialNative = 0.0f; // as read at open, for an exact restore
};

constexpr UInt32 manualMode = 0;
constexpr UInt32 automaticMode = 1;

CMIOObjectPropertyAddress propertyAddress(CMIOObjectPropertySelector selector)
{
    return { selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMain };
}

std::vector<CMIOObjectID> readObjectList(CMIOObjectID object, CMIOObjectPropertySelector selector,
                                         std::optional<CMIOClassID> qualifyingClass = std::nullopt)
{
    const CMIOObjectPropertyAddress address = propertyAddress(selector);
    const UInt32 qualifierSize = qualifyingClass ? UInt32(sizeof(CMIOClassID)) : 0;
    const void *qualifier = qualifyingClass ? &*qualifyingClass : nullptr;

    UInt32 dataSize = 0;
    if (CMIOObjectGetPropertyDataSize(object, &address, qualifierSize, qualifier, &dataSize) != kCMIOHardwareNoError
        || dataSize == 0 || dataSize % sizeof(CMIOObjectID) != 0)
        return {};

    std::vector<CMIOObjectID> objects(dataSize / sizeof(CMIOObjectID), kCMIOObjectUnknown);
    UInt32 dataUsed = 0;
    if (CMIOObjectGetPropertyData(object, &address, qualifierSize, qualifier, dataSize, &dataUsed, objects.data())
        != kCMIOHardwareNoError)
        return {};
    // Never trust a count beyond the buffer that was passed.
    objects.resize(std::min<std::size_t>(dataUsed / sizeof(CMIOObjectID), objects.size()));
    return objects;
}

// A fixed-size property without qualifier; accepted only when it filled
// exactly the value's size.
template<typename T>
bool readProperty(CMIOObjectID object, CMIOObjectPropertySelector selector, T &value)
{
    const CMIOObjectPropertyAddress address = propertyAddress(selector);
    UInt32 dataUsed = 0;
    const OSStatus status = CMIOObjectGetPropertyData(object, &address, 0, nullptr, UInt32(sizeof(T)), &dataUsed, &value);
    return status == kCMIOHardwareNoError && dataUsed == sizeof(T);
}

bool isPropertySettable(CMIOObjectID object, CMIOObjectPropertySelector selector)
{
    const CMIOObjectPropertyAddress address = propertyAddress(selector);
    Boolean settable = false;
    return CMIOObjectIsPropertySettable(object, &address, &settable) == kCMIOHardwareNoError && settable;
}

// Drivers may declare a property read-only, so every write asks first.
template<typename T>
bool writeProperty(CMIOObjectID object, CMIOObjectPropertySelector selector, const T &value)
{
    if (!isPropertySettable(object, selector))
        return false;
    const CMIOObjectPropertyAddress address = propertyAddress(selector);
    return CMIOObjectSetPropertyData(object, &address, 0, nullptr, UInt32(sizeof(T)), &value)
            == kCMIOHardwareNoError;
}

// A string property of a device (its name, its UID): the platform hands out
// a new reference, released here. Empty when it cannot be read or converted.
QString readDeviceString(CMIOObjectID device, CMIOObjectPropertySelector selector)
{
    CFStringRef string = nullptr;
    if (!readProperty(device, selector, string) || string == nullptr)
        return {};

    const CFIndex length = CFStringGetLength(string);
    const CFIndex capacity = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
    QString text;
    if (capacity > 0) {
        QByteArray buffer(qsizetype(capacity), '\0');
        if (CFStringGetCString(string, buffer.data(), capacity, kCFStringEncodingUTF8))
            text = QString::fromUtf8(buffer.constData());
    }
    CFRelease(string);
    return text;
}

struct DeviceMatch
{
    CMIOObjectID device = kCMIOObjectUnknown;
    bool byName = false; // no device had the id; the name chose this one
};

// The device whose UID is deviceId (Qt's id of a camera on Apple platforms is
// the capture device's unique id, which is this UID); failing that, the first
// whose name is deviceName ignoring case. The names are read only when no UID
// matched.
std::optional<DeviceMatch> findDevice(const QByteArray &deviceId, const QString &deviceName)
{
    const std::vector<CMIOObjectID> devices = readObjectList(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices);
    if (!deviceId.isEmpty()) {
        const QString uid = QString::fromUtf8(deviceId);
        for (const CMIOObjectID device : devices) {
            if (device != kCMIOObjectUnknown && readDeviceString(device, kCMIODevicePropertyDeviceUID) == uid)
                return DeviceMatch{ device, false };
        }
    }
    for (const CMIOObjectID device : devices) {
        if (readDeviceString(device, kCMIOObjectPropertyName).compare(deviceName, Qt::CaseInsensitive) == 0)
            return DeviceMatch{ device, true };
    }
    return std::nullopt;
}

// Nothing is cached between rows, so a class read that failed for one row
// can still succeed for a later one.
std::optional<CMIOObjectID> findControlOfClass(const std::vector<CMIOObjectID> &candidates, CMIOClassID controlClass)
{
    for (const CMIOObjectID candidate : candidates) {
        CMIOClassID candidateClass = 0;
        if (readProperty(candidate, kCMIOObjectPropertyClass, candidateClass) && candidateClass == controlClass)
            return candidate;
    }
    return std::nullopt;
}

qint64 normalizedFromNative(double native, double nativeMinimum, double nativeMaximum)
{
    const double ratio = (native - nativeMinimum) / (nativeMaximum - nativeMinimum);
    if (std::isnan(ratio))
        return normalizedMinimum;
    const double scaled = ratio < 0.0 ? 0.0 : std::min(ratio, 1.0) * double(normalizedMaximum);
    return qint64(std::round(scaled));
}

Float32 nativeFromNormalized(qint64 value, const ControlBinding &binding)
{
    double t = double(value) / double(normalizedMaximum);
    if (t > 1.0)
        t = 1.0;
    if (t < 0.0)
        t = 0.0;
    return Float32(std::fma(t, binding.nativeMaximum - binding.nativeMinimum, binding.nativeMinimum));
}

NativeControlDescriptor *findDescriptor(QList<NativeControlDescriptor> &descriptors, int key)
{
    const auto found = std::find_if(descriptors.begin(), descriptors.end(),
                                    [key](const NativeControlDescriptor &descriptor) { return descriptor.key == key; });
    return found == descriptors.end() ? nullptr : &*found;
}

class MacCameraControls final : public NativeCameraControls
{
public:
    MacCameraControls() : receiver(std::make_unique<QObject>()) { }
    ~MacCameraControls() override { stopFollowingChanges(); }

    bool open(const QByteArray &deviceId, const QString &deviceName) override;
    void close() override;
    QList<NativeControlDescriptor> controls() const override { return descriptors; }
    bool setValue(NativeControlKey key, qint64 value) override;
    bool restoreInitialValue(NativeControlKey key) override;
    bool setAutomatic(NativeControlKey key, bool enabled) override;
    QString lastError() const override { return errorText; }

private:
    bool writeValue(NativeControlKey key, const ControlBinding &binding, Float32 native, qint64 normalized);
    void bindControl(const ControlSpec &spec, const std::vector<CMIOObjectID> &candidates);
    bool fail(const char *message);
    void followChanges();
    void stopFollowingChanges();
    void readChangedControl(CMIOObjectID object);
    static OSStatus propertiesChanged(CMIOObjectID object, UInt32 numberAddresses,
                                      const CMIOObjectPropertyAddress addresses[], void *clientData);

    QString errorText;
    QList<NativeControlDescriptor> descriptors;
    QHash<int, ControlBinding> bindings;
    // The properties with our listener, to remove it from exactly those.
    std::vector<std::pair<CMIOObjectID, CMIOObjectPropertySelector>> listenedProperties;
    // Listeners run on a thread of the platform; the change is read on the
    // GUI thread, through this object's event queue. Destroyed last, it takes
    // any read still queued with it.
    std::unique_ptr<QObject> receiver;
};

bool MacCameraControls::fail(const char *message)
{
    errorText = QString::fromUtf8(message);
    return false;
}

// Only object ids and listeners are held: the listeners are removed.
void MacCameraControls::close()
{
    stopFollowingChanges();
    errorText.clear();
    descriptors.clear();
    bindings.clear();
}

bool MacCameraControls::open(const QByteArray &deviceId, const QString &deviceName)
{
    close();

    const std::optional<DeviceMatch> match = findDevice(deviceId, deviceName);
    if (!match || match->device == kCMIOObjectUnknown) {
        errorText = QString::fromUtf8(NativeControlMessages::macDeviceNotFound).arg(deviceName);
        return false;
    }

    const std::vector<CMIOObjectID> candidates =
            readObjectList(match->device, kCMIOObjectPropertyOwnedObjects, kCMIOFeatureControlClassID);
    for (const ControlSpec &spec : controlSpecs) {
        // A key bound by an earlier row stays: exposure wins over shutter.
        if (!bindings.contains(spec.key))
            bindControl(spec, candidates);
    }

    if (descriptors.isEmpty())
        return fail(NativeControlMessages::macNoUsableControls);
    if (match->byName && !deviceId.isEmpty()) {
        // Bound, but perhaps to the wrong one of two cameras of that name.
        errorText = QString::fromUtf8(NativeControlMessages::macBoundByName)
                            .arg(QString::fromUtf8(deviceId), deviceName);
    }
    followChanges();
    return true;
}

void MacCameraControls::followChanges()
{
    for (const ControlBinding &binding : std::as_const(bindings)) {
        std::vector<CMIOObjectPropertySelector> selectors{ kCMIOFeatureControlPropertyNativeValue };
        if (binding.hasAutomatic)
            selectors.push_back(kCMIOFeatureControlPropertyAutomaticManual);
        for (const CMIOObjectPropertySelector selector : selectors) {
            const CMIOObjectPropertyAddress address = propertyAddress(selector);
            // A control that cannot be followed is still written; the panel
            // just does not see outside changes of it.
            if (CMIOObjectAddPropertyListener(binding.controlObject, &address, &MacCameraControls::propertiesChanged, this)
                == kCMIOHardwareNoError)
                listenedProperties.emplace_back(binding.controlObject, selector);
        }
    }
}

void MacCameraControls::stopFollowingChanges()
{
    for (const auto &[object, selector] : listenedProperties) {
        const CMIOObjectPropertyAddress address = propertyAddress(selector);
        CMIOObjectRemovePropertyListener(object, &address, &MacCameraControls::propertiesChanged, this);
    }
    listenedProperties.clear();
}

OSStatus MacCameraControls::propertiesChanged(CMIOObjectID object, UInt32, const CMIOObjectPropertyAddress[],
                                              void *clientData)
{
    auto *self = static_cast<MacCameraControls *>(clientData);
    QMetaObject::invokeMethod(
            self->receiver.get(), [self, object] { self->readChangedControl(object); }, Qt::QueuedConnection);
    return kCMIOHardwareNoError;
}

// Reads a control the platform reported as changed. The platform reports this
// object's own writes too: a state the descriptor already holds is no change.
void MacCameraControls::readChangedControl(CMIOObjectID object)
{
    for (auto binding = bindings.cbegin(); binding != bindings.cend(); ++binding) {
        if (binding->controlObject != object)
            continue;
        NativeControlDescriptor *descriptor = findDescriptor(descriptors, binding.key());
        Float32 nativeValue = 0.0f;
        if (!descriptor || !readProperty(object, kCMIOFeatureControlPropertyNativeValue, nativeValue))
            return;
        UInt32 mode = manualMode;
        const bool automatic = binding->hasAutomatic
                && readProperty(object, kCMIOFeatureControlPropertyAutomaticManual, mode) && mode != manualMode;
        const qint64 value = normalizedFromNative(double(nativeValue), binding->nativeMinimum, binding->nativeMaximum);
        if (value == descriptor->value && automatic == descriptor->automatic)
            return;
        descriptor->value = value;
        descriptor->automatic = automatic;
        reportChange(NativeControlKey(binding.key()));
        return;
    }
}

void MacCameraControls::bindControl(const ControlSpec &spec, const std::vector<CMIOObjectID> &candidates)
{
    const std::optional<CMIOObjectID> control = findControlOfClass(candidates, spec.controlClass);
    if (!control)
        return;

    AudioValueRange range{};
    if (!readProperty(*control, kCMIOFeatureControlPropertyNativeRange, range))
        return;
    Float32 nativeValue = 0.0f;
    if (!readProperty(*control, kCMIOFeatureControlPropertyNativeValue, nativeValue))
        return;
    const double nativeMinimum = range.mMinimum;
    const double nativeMaximum = range.mMaximum;
    if (!std::isfinite(nativeMinimum) || !std::isfinite(nativeMaximum) || !(nativeMaximum > nativeMinimum))
        return;
    // A value that cannot be written is not worth a slider.
    if (!isPropertySettable(*control, kCMIOFeatureControlPropertyNativeValue))
        return;

    const CMIOObjectPropertyAddress modeAddress = propertyAddress(kCMIOFeatureControlPropertyAutomaticManual);
    UInt32 mode = manualMode;
    const bool supportsAutomatic = CMIOObjectHasProperty(*control, &modeAddress)
            && isPropertySettable(*control, kCMIOFeatureControlPropertyAutomaticManual)
            && readProperty(*control, kCMIOFeatureControlPropertyAutomaticManual, mode);
    const bool automatic = supportsAutomatic && mode != manualMode;

    const qint64 value = normalizedFromNative(double(nativeValue), nativeMinimum, nativeMaximum);

    NativeControlDescriptor descriptor;
    descriptor.key = spec.key;
    descriptor.label = QString::fromUtf8(spec.label);
    descriptor.minimum = normalizedMinimum;
    descriptor.maximum = normalizedMaximum;
    descriptor.step = 1;
    descriptor.initialValue = value;
    descriptor.value = value;
    descriptor.supportsAutomatic = supportsAutomatic;
    descriptor.automatic = automatic;
    descriptor.initialAutomatic = automatic;
    descriptors.append(descriptor);

    bindings.insert(spec.key, ControlBinding{ *control, nativeMinimum, nativeMaximum, supportsAutomatic, nativeValue });
}

bool MacCameraControls::setValue(NativeControlKey key, qint64 value)
{
    const auto binding = bindings.constFind(key);
    if (binding == bindings.constEnd())
        return fail(NativeControlMessages::unknownControl);
    return writeValue(key, *binding, nativeFromNormalized(value, *binding),
                      qBound(normalizedMinimum, value, normalizedMaximum));
}

bool MacCameraControls::restoreInitialValue(NativeControlKey key)
{
    const auto binding = bindings.constFind(key);
    if (binding == bindings.constEnd())
        return fail(NativeControlMessages::unknownControl);
    return writeValue(key, *binding, binding->initialNative,
                      normalizedFromNative(double(binding->initialNative), binding->nativeMinimum,
                                           binding->nativeMaximum));
}

bool MacCameraControls::writeValue(NativeControlKey key, const ControlBinding &binding, Float32 native,
                                   qint64 normalized)
{
    // Many drivers ignore a value written while the control is automatic, so
    // the switch to manual is written every time.
    if (binding.hasAutomatic
        && !writeProperty(binding.controlObject, kCMIOFeatureControlPropertyAutomaticManual, manualMode))
        return fail(NativeControlMessages::manualModeRefused);
    if (!writeProperty(binding.controlObject, kCMIOFeatureControlPropertyNativeValue, native))
        return fail(NativeControlMessages::valueRefused);

    if (NativeControlDescriptor *descriptor = findDescriptor(descriptors, key)) {
        descriptor->value = normalized;
        descriptor->automatic = false;
    }
    errorText.clear();
    return true;
}

bool MacCameraControls::setAutomatic(NativeControlKey key, bool enabled)
{
    const auto binding = bindings.constFind(key);
    if (binding == bindings.constEnd() || !binding->hasAutomatic)
        return fail(NativeControlMessages::noAutomaticMode);

    const UInt32 mode = enabled ? automaticMode : manualMode;
    if (!writeProperty(binding->controlObject, kCMIOFeatureControlPropertyAutomaticManual, mode))
        return fail(NativeControlMessages::automaticModeRefused);

    // The value is not read back: the camera may keep drifting while automatic.
    if (NativeControlDescriptor *descriptor = findDescriptor(descriptors, key))
        descriptor->automatic = enabled;
    errorText.clear();
    return true;
}

} // namespace

std::unique_ptr<NativeCameraControls> createMacCameraControls()
{
    return std::make_unique<MacCameraControls>();
}
