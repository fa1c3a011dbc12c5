#include "maccameracontrols.h"

#include "coremediaio.h"
#include "coremediaiocontrols.h"
#include "hardware/boundcameracontrols.h"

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
    bool hasAutomatic = false;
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

// The device whose UID is deviceId: Qt's id of a camera on Apple platforms is
// the capture device's unique id, which is this UID.
std::optional<CMIOObjectID> findDeviceByUid(const QByteArray &deviceId)
{
    const QString uid = QString::fromUtf8(deviceId);
    for (const CMIOObjectID device : readObjectList(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices)) {
        if (device != kCMIOObjectUnknown && readDeviceString(device, kCMIODevicePropertyDeviceUID) == uid)
            return device;
    }
    return std::nullopt;
}

// The first device whose name is deviceName, ignoring case.
std::optional<CMIOObjectID> findDeviceByName(const QString &deviceName)
{
    for (const CMIOObjectID device : readObjectList(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices)) {
        if (readDeviceString(device, kCMIOObjectPropertyName).compare(deviceName, Qt::CaseInsensitive) == 0)
            return device;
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

class MacCameraControls final : public BoundCameraControls
{
public:
    MacCameraControls()
        : BoundCameraControls({ CoreMediaIoMessages::deviceNotFound, CoreMediaIoMessages::noUsableControls,
                                CoreMediaIoMessages::boundByName })
    {
    }
    ~MacCameraControls() override { stopFollowingChanges(); }

private:
    IdMatch bindDeviceById(const QByteArray &deviceId) override;
    bool bindDeviceByName(const QString &deviceName) override;
    void bindControls() override;
    void followChanges() override;
    void releaseDevice() override;
    bool writeNativeValue(const ControlId &id, double native) override;
    bool writeControlValue(const ControlId &id, qint64 value) override;
    bool writeAutomatic(const ControlId &id, bool automatic) override;
    std::optional<double> readNativeValue(const ControlId &id) override;

    void bindControl(const CoreMediaIoControl &row, const std::vector<CMIOObjectID> &candidates);
    void stopFollowingChanges();
    void readChangedControl(CMIOObjectID object);
    static OSStatus propertiesChanged(CMIOObjectID object, UInt32 numberAddresses,
                                      const CMIOObjectPropertyAddress addresses[], void *clientData);

    CMIOObjectID device = kCMIOObjectUnknown;
    QHash<ControlId, ControlBinding> bindings;
    // The properties with our listener, to remove it from exactly those.
    std::vector<std::pair<CMIOObjectID, CMIOObjectPropertySelector>> listenedProperties;
    // Listeners run on a thread of the platform; the change is read on the
    // thread this back end is used on, through this object's event queue: it
    // is made there when the changes are first followed. Destroyed last, it
    // takes any read still queued with it.
    std::unique_ptr<QObject> receiver;
};

MacCameraControls::IdMatch MacCameraControls::bindDeviceById(const QByteArray &deviceId)
{
    const std::optional<CMIOObjectID> found = findDeviceByUid(deviceId);
    if (!found)
        return IdMatch::Unknown;
    device = *found;
    return IdMatch::Bound;
}

bool MacCameraControls::bindDeviceByName(const QString &deviceName)
{
    device = findDeviceByName(deviceName).value_or(kCMIOObjectUnknown);
    return device != kCMIOObjectUnknown;
}

void MacCameraControls::bindControls()
{
    const std::vector<CMIOObjectID> candidates =
            readObjectList(device, kCMIOObjectPropertyOwnedObjects, kCMIOFeatureControlClassID);
    for (const CoreMediaIoControl &row : coreMediaIoControls) {
        // A key bound by an earlier row stays: exposure wins over shutter.
        if (!isBound(NativeControlKey(row.key)))
            bindControl(row, candidates);
    }
}

// Only object ids and listeners are held: the listeners are removed.
void MacCameraControls::releaseDevice()
{
    stopFollowingChanges();
    device = kCMIOObjectUnknown;
    bindings.clear();
}

void MacCameraControls::followChanges()
{
    if (!receiver)
        receiver = std::make_unique<QObject>();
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
        Float32 nativeValue = 0.0f;
        if (!readProperty(object, kCMIOFeatureControlPropertyNativeValue, nativeValue))
            return;
        UInt32 mode = manualMode;
        const bool automatic = binding->hasAutomatic
                && readProperty(object, kCMIOFeatureControlPropertyAutomaticManual, mode) && mode != manualMode;
        if (takeCameraState(binding.key(), double(nativeValue), automatic))
            reportChange(binding.key());
        return;
    }
}

void MacCameraControls::bindControl(const CoreMediaIoControl &row, const std::vector<CMIOObjectID> &candidates)
{
    const std::optional<CMIOObjectID> control = findControlOfClass(candidates, row.controlClass);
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

    NativeControlReading reading;
    reading.minimum = nativeMinimum;
    reading.maximum = nativeMaximum;
    reading.value = double(nativeValue);
    reading.supportsAutomatic = supportsAutomatic;
    reading.automatic = supportsAutomatic && mode != manualMode;
    addControl(row.key, reading);
    bindings.insert(NativeControlKey(row.key), ControlBinding{ *control, supportsAutomatic });
}

// The value is written as the control's native Float32; a value read at open
// comes back unchanged through the double it was kept in.
bool MacCameraControls::writeNativeValue(const ControlId &id, double native)
{
    const auto binding = bindings.constFind(id);
    return binding != bindings.constEnd()
            && writeProperty(binding->controlObject, kCMIOFeatureControlPropertyNativeValue, Float32(native));
}

bool MacCameraControls::writeControlValue(const ControlId &, qint64)
{
    return false;
}

// A camera holds its own precision (a UVC camera whole numbers): what the
// listener reports back is compared with this, not with what was asked for.
std::optional<double> MacCameraControls::readNativeValue(const ControlId &id)
{
    const auto binding = bindings.constFind(id);
    Float32 nativeValue = 0.0f;
    if (binding == bindings.constEnd()
        || !readProperty(binding->controlObject, kCMIOFeatureControlPropertyNativeValue, nativeValue))
        return std::nullopt;
    return double(nativeValue);
}

bool MacCameraControls::writeAutomatic(const ControlId &id, bool automatic)
{
    const auto binding = bindings.constFind(id);
    return binding != bindings.constEnd()
            && writeProperty(binding->controlObject, kCMIOFeatureControlPropertyAutomaticManual,
                             automatic ? automaticMode : manualMode);
}

} // namespace

std::unique_ptr<NativeCameraControls> createMacCameraControls()
{
    return std::make_unique<MacCameraControls>();
}
