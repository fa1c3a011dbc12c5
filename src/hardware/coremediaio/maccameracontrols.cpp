#include "maccameracontrols.h"

#include "coremediaio.h"
#include "coremediaiocontrols.h"
#include "hardware/boundcameracontrols.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// How a control object holds its value.
enum class ControlKind {
    Feature, // a Float32 native value in a native range, perhaps with an automatic mode
    Selector, // the id of one of its items
    Boolean, // on or off
};

struct ControlBinding
{
    CMIOObjectID controlObject = kCMIOObjectUnknown;
    ControlKind kind = ControlKind::Feature;
    bool hasAutomatic = false;
    bool named = true; // one of the twelve, on the normalised scale
    // A feature control beyond the twelve: its descriptor's values are native
    // values times scale (nativeGridScale). The native value read at open is
    // written back exactly where its place on that grid is asked for.
    double scale = 1.0;
    qint64 gridMinimum = 0;
    qint64 gridMaximum = 0;
    Float32 initialNative = 0.0f;
    qint64 initialGridValue = 0;
};

constexpr UInt32 manualMode = 0;
constexpr UInt32 automaticMode = 1;

// Controls beyond the twelve are grouped by the base class CoreMediaIO gives
// them; the names are the platform's, never translated.
const char *groupOf(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Feature:
        break;
    case ControlKind::Selector:
        return "Selector Controls";
    case ControlKind::Boolean:
        return "Boolean Controls";
    }
    return "Feature Controls";
}

// Grid values beyond this are not worth a row: a double no longer holds every
// whole number there.
constexpr double largestGridValue = 1e15;

CMIOObjectPropertyAddress propertyAddress(CMIOObjectPropertySelector selector)
{
    return { selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMain };
}

// A list of 32-bit values (object ids, item ids), optionally qualified by one
// 32-bit value.
std::vector<UInt32> readList(CMIOObjectID object, CMIOObjectPropertySelector selector,
                             std::optional<UInt32> qualifierValue = std::nullopt)
{
    const CMIOObjectPropertyAddress address = propertyAddress(selector);
    const UInt32 qualifierSize = qualifierValue ? UInt32(sizeof(UInt32)) : 0;
    const void *qualifier = qualifierValue ? &*qualifierValue : nullptr;

    UInt32 dataSize = 0;
    if (CMIOObjectGetPropertyDataSize(object, &address, qualifierSize, qualifier, &dataSize) != kCMIOHardwareNoError
        || dataSize == 0 || dataSize % sizeof(UInt32) != 0)
        return {};

    std::vector<UInt32> values(dataSize / sizeof(UInt32), 0);
    UInt32 dataUsed = 0;
    if (CMIOObjectGetPropertyData(object, &address, qualifierSize, qualifier, dataSize, &dataUsed, values.data())
        != kCMIOHardwareNoError)
        return {};
    // Never trust a count beyond the buffer that was passed.
    values.resize(std::min<std::size_t>(dataUsed / sizeof(UInt32), values.size()));
    return values;
}

// The objects of one class the object owns, in the driver's order.
std::vector<CMIOObjectID> readOwnedObjects(CMIOObjectID object, CMIOClassID objectClass)
{
    return readList(object, kCMIOObjectPropertyOwnedObjects, objectClass);
}

// A fixed-size property, optionally qualified by one 32-bit value; accepted
// only when it filled exactly the value's size.
template<typename T>
bool readProperty(CMIOObjectID object, CMIOObjectPropertySelector selector, T &value,
                  std::optional<UInt32> qualifierValue = std::nullopt)
{
    const CMIOObjectPropertyAddress address = propertyAddress(selector);
    const UInt32 qualifierSize = qualifierValue ? UInt32(sizeof(UInt32)) : 0;
    const void *qualifier = qualifierValue ? &*qualifierValue : nullptr;
    UInt32 dataUsed = 0;
    const OSStatus status =
            CMIOObjectGetPropertyData(object, &address, qualifierSize, qualifier, UInt32(sizeof(T)), &dataUsed, &value);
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

// A string property (a name, a UID): the platform hands out a new reference,
// released here. Empty when it cannot be read or converted.
QString readString(CMIOObjectID object, CMIOObjectPropertySelector selector,
                   std::optional<UInt32> qualifierValue = std::nullopt)
{
    CFStringRef string = nullptr;
    if (!readProperty(object, selector, string, qualifierValue) || string == nullptr)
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
    for (const CMIOObjectID device : readList(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices)) {
        if (device != kCMIOObjectUnknown && readString(device, kCMIODevicePropertyDeviceUID) == uid)
            return device;
    }
    return std::nullopt;
}

// The first device whose name is deviceName, ignoring case.
std::optional<CMIOObjectID> findDeviceByName(const QString &deviceName)
{
    for (const CMIOObjectID device : readList(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices)) {
        if (readString(device, kCMIOObjectPropertyName).compare(deviceName, Qt::CaseInsensitive) == 0)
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

struct FeatureReading
{
    double minimum = 0.0;
    double maximum = 0.0;
    Float32 value = 0.0f;
    bool settable = false;
    bool supportsAutomatic = false;
    bool automatic = false;
};

// A feature control's range, value and modes; nullopt when the range or the
// value cannot be read or the range is empty.
std::optional<FeatureReading> readFeatureControl(CMIOObjectID control)
{
    AudioValueRange range{};
    if (!readProperty(control, kCMIOFeatureControlPropertyNativeRange, range))
        return std::nullopt;
    FeatureReading reading;
    if (!readProperty(control, kCMIOFeatureControlPropertyNativeValue, reading.value))
        return std::nullopt;
    reading.minimum = range.mMinimum;
    reading.maximum = range.mMaximum;
    if (!std::isfinite(reading.minimum) || !std::isfinite(reading.maximum) || !(reading.maximum > reading.minimum))
        return std::nullopt;
    reading.settable = isPropertySettable(control, kCMIOFeatureControlPropertyNativeValue);

    const CMIOObjectPropertyAddress modeAddress = propertyAddress(kCMIOFeatureControlPropertyAutomaticManual);
    UInt32 mode = manualMode;
    reading.supportsAutomatic = reading.settable && CMIOObjectHasProperty(control, &modeAddress)
            && isPropertySettable(control, kCMIOFeatureControlPropertyAutomaticManual)
            && readProperty(control, kCMIOFeatureControlPropertyAutomaticManual, mode);
    reading.automatic = reading.supportsAutomatic && mode != manualMode;
    return reading;
}

// A native value's place on the grid of a feature control beyond the twelve,
// kept within the descriptor's range.
qint64 gridValueOf(double native, double scale, qint64 minimum, qint64 maximum)
{
    if (std::isnan(native))
        return minimum;
    const double scaled = std::round(native * scale);
    if (scaled <= double(minimum))
        return minimum;
    if (scaled >= double(maximum))
        return maximum;
    return qint64(scaled);
}

// What a control beyond the twelve holds, as its descriptor holds values.
std::optional<qint64> readExtraValue(const ControlBinding &binding)
{
    UInt32 word = 0;
    switch (binding.kind) {
    case ControlKind::Feature: {
        Float32 native = 0.0f;
        if (!readProperty(binding.controlObject, kCMIOFeatureControlPropertyNativeValue, native))
            return std::nullopt;
        return gridValueOf(double(native), binding.scale, binding.gridMinimum, binding.gridMaximum);
    }
    case ControlKind::Selector:
        if (!readProperty(binding.controlObject, kCMIOSelectorControlPropertyCurrentItem, word))
            return std::nullopt;
        return qint64(word);
    case ControlKind::Boolean:
        if (!readProperty(binding.controlObject, kCMIOBooleanControlPropertyValue, word))
            return std::nullopt;
        return word != 0 ? 1 : 0;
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
    ~MacCameraControls() override;

    // Reads a control the platform reported as changed, on the back end's thread.
    void readChangedControl(CMIOObjectID object);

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
    std::optional<qint64> readControlValue(const ControlId &id) override;

    void bindControl(const CoreMediaIoControl &row, const std::vector<CMIOObjectID> &candidates);
    void bindExtraControl(CMIOObjectID object, ControlKind kind);
    std::optional<NativeControlDescriptor> describeExtraControl(CMIOObjectID object, const char *group) const;
    bool bindExtraFeature(CMIOObjectID object, NativeControlDescriptor &descriptor, ControlBinding &binding);
    bool bindSelector(CMIOObjectID object, NativeControlDescriptor &descriptor);
    bool bindBoolean(CMIOObjectID object, NativeControlDescriptor &descriptor);
    bool isBoundObject(CMIOObjectID object) const;
    void stopFollowingChanges();

    CMIOObjectID device = kCMIOObjectUnknown;
    QHash<ControlId, ControlBinding> bindings;
    // The properties with our listener, to remove it from exactly those.
    std::vector<std::pair<CMIOObjectID, CMIOObjectPropertySelector>> listenedProperties;
    // Listeners run on a thread of the platform; the change is read on the
    // thread this back end is used on, through this object's event queue: it
    // is made there when the changes are first followed, and destroyed with
    // the back end on that thread, taking any read still queued with it.
    std::unique_ptr<QObject> receiver;
    // The listeners' client data: a number looked up in listenerClients(),
    // never a pointer to this object.
    quintptr listenerToken = 0;
};

// The platform calls a listener on a thread of its own and may still make a
// call it had started when the listener is removed, so a listener finds its
// back end here, under the lock, and finds none once the back end is going.
struct ListenerClient
{
    MacCameraControls *controls = nullptr;
    QObject *receiver = nullptr;
};

QMutex &listenerClientsMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<quintptr, ListenerClient> &listenerClients()
{
    static QHash<quintptr, ListenerClient> clients;
    return clients;
}

quintptr addListenerClient(const ListenerClient &client)
{
    static quintptr lastToken = 0;
    const QMutexLocker lock(&listenerClientsMutex());
    const quintptr token = ++lastToken;
    listenerClients().insert(token, client);
    return token;
}

void removeListenerClient(quintptr token)
{
    const QMutexLocker lock(&listenerClientsMutex());
    listenerClients().remove(token);
}

OSStatus propertiesChanged(CMIOObjectID object, UInt32, const CMIOObjectPropertyAddress[], void *clientData)
{
    const QMutexLocker lock(&listenerClientsMutex());
    const ListenerClient client = listenerClients().value(reinterpret_cast<quintptr>(clientData));
    if (client.controls) {
        // Posted while the lock keeps the receiver alive; run on its thread.
        MacCameraControls *controls = client.controls;
        QMetaObject::invokeMethod(
                client.receiver, [controls, object] { controls->readChangedControl(object); }, Qt::QueuedConnection);
    }
    return kCMIOHardwareNoError;
}

MacCameraControls::~MacCameraControls()
{
    // First, so that no listener call posts another read from now on.
    if (listenerToken != 0)
        removeListenerClient(listenerToken);
    stopFollowingChanges();
}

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
    const std::vector<CMIOObjectID> features = readOwnedObjects(device, kCMIOFeatureControlClassID);
    for (const CoreMediaIoControl &row : coreMediaIoControls) {
        // A key bound by an earlier row stays: exposure wins over shutter.
        if (!isBound(NativeControlKey(row.key)))
            bindControl(row, features);
    }
    // Every other control the camera owns, each kind in the driver's order;
    // a control behind one of the twelve is not shown twice.
    for (const CMIOObjectID object : features) {
        if (!isBoundObject(object))
            bindExtraControl(object, ControlKind::Feature);
    }
    for (const CMIOObjectID object : readOwnedObjects(device, kCMIOSelectorControlClassID))
        bindExtraControl(object, ControlKind::Selector);
    for (const CMIOObjectID object : readOwnedObjects(device, kCMIOBooleanControlClassID))
        bindExtraControl(object, ControlKind::Boolean);
}

bool MacCameraControls::isBoundObject(CMIOObjectID object) const
{
    return std::any_of(bindings.cbegin(), bindings.cend(),
                       [object](const ControlBinding &binding) { return binding.controlObject == object; });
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
    if (!receiver) {
        receiver = std::make_unique<QObject>();
        listenerToken = addListenerClient({ this, receiver.get() });
    }
    void *clientData = reinterpret_cast<void *>(listenerToken);
    for (const ControlBinding &binding : std::as_const(bindings)) {
        std::vector<CMIOObjectPropertySelector> selectors;
        switch (binding.kind) {
        case ControlKind::Feature:
            selectors.push_back(kCMIOFeatureControlPropertyNativeValue);
            if (binding.hasAutomatic)
                selectors.push_back(kCMIOFeatureControlPropertyAutomaticManual);
            break;
        case ControlKind::Selector:
            selectors.push_back(kCMIOSelectorControlPropertyCurrentItem);
            break;
        case ControlKind::Boolean:
            selectors.push_back(kCMIOBooleanControlPropertyValue);
            break;
        }
        for (const CMIOObjectPropertySelector selector : selectors) {
            const CMIOObjectPropertyAddress address = propertyAddress(selector);
            // A control that cannot be followed is still written; the panel
            // just does not see outside changes of it.
            if (CMIOObjectAddPropertyListener(binding.controlObject, &address, &propertiesChanged, clientData)
                == kCMIOHardwareNoError)
                listenedProperties.emplace_back(binding.controlObject, selector);
        }
    }
}

void MacCameraControls::stopFollowingChanges()
{
    void *clientData = reinterpret_cast<void *>(listenerToken);
    for (const auto &[object, selector] : listenedProperties) {
        const CMIOObjectPropertyAddress address = propertyAddress(selector);
        CMIOObjectRemovePropertyListener(object, &address, &propertiesChanged, clientData);
    }
    listenedProperties.clear();
}

// The platform reports this object's own writes too, and they were read back
// after the write: only a state the descriptor does not hold yet is a change.
void MacCameraControls::readChangedControl(CMIOObjectID object)
{
    for (auto binding = bindings.cbegin(); binding != bindings.cend(); ++binding) {
        if (binding->controlObject != object)
            continue;
        const ControlId &id = binding.key();
        bool changed = false;
        if (binding->kind == ControlKind::Feature) {
            Float32 nativeValue = 0.0f;
            if (!readProperty(object, kCMIOFeatureControlPropertyNativeValue, nativeValue))
                return;
            UInt32 mode = manualMode;
            const bool automatic = binding->hasAutomatic
                    && readProperty(object, kCMIOFeatureControlPropertyAutomaticManual, mode) && mode != manualMode;
            // A control beyond the twelve holds its place on its grid as its native value.
            const double native = binding->named
                    ? double(nativeValue)
                    : double(gridValueOf(double(nativeValue), binding->scale, binding->gridMinimum, binding->gridMaximum));
            changed = takeCameraState(id, native, automatic);
        } else {
            const std::optional<qint64> value = readExtraValue(*binding);
            if (!value)
                return;
            changed = takeControlState(id, value, std::nullopt);
        }
        if (changed)
            reportChange(id);
        return;
    }
}

void MacCameraControls::bindControl(const CoreMediaIoControl &row, const std::vector<CMIOObjectID> &candidates)
{
    const std::optional<CMIOObjectID> control = findControlOfClass(candidates, row.controlClass);
    if (!control)
        return;
    const std::optional<FeatureReading> feature = readFeatureControl(*control);
    // A value that cannot be written is not worth a slider.
    if (!feature || !feature->settable)
        return;

    NativeControlReading reading;
    reading.minimum = feature->minimum;
    reading.maximum = feature->maximum;
    reading.value = double(feature->value);
    reading.supportsAutomatic = feature->supportsAutomatic;
    reading.automatic = feature->automatic;
    addControl(row.key, reading);
    ControlBinding binding;
    binding.controlObject = *control;
    binding.hasAutomatic = feature->supportsAutomatic;
    bindings.insert(NativeControlKey(row.key), binding);
}

void MacCameraControls::bindExtraControl(CMIOObjectID object, ControlKind kind)
{
    std::optional<NativeControlDescriptor> descriptor = describeExtraControl(object, groupOf(kind));
    // Two controls of one class in one place would share their id: the first stays.
    if (!descriptor || isBound(descriptor->id))
        return;
    ControlBinding binding;
    binding.controlObject = object;
    binding.kind = kind;
    binding.named = false;
    bool usable = false;
    switch (kind) {
    case ControlKind::Feature:
        usable = bindExtraFeature(object, *descriptor, binding);
        break;
    case ControlKind::Selector:
        usable = bindSelector(object, *descriptor);
        break;
    case ControlKind::Boolean:
        usable = bindBoolean(object, *descriptor);
        break;
    }
    if (!usable)
        return;
    addExtraControl(*descriptor);
    bindings.insert(descriptor->id, binding);
}

// The id, label and group of a control beyond the twelve. Its class is needed
// for the id; its scope and element are global and main where it does not say.
std::optional<NativeControlDescriptor> MacCameraControls::describeExtraControl(CMIOObjectID object,
                                                                               const char *group) const
{
    CMIOClassID controlClass = 0;
    if (!readProperty(object, kCMIOObjectPropertyClass, controlClass))
        return std::nullopt;
    CMIOObjectPropertyScope scope = kCMIOObjectPropertyScopeGlobal;
    if (!readProperty(object, kCMIOControlPropertyScope, scope))
        scope = kCMIOObjectPropertyScopeGlobal;
    CMIOObjectPropertyElement element = kCMIOObjectPropertyElementMain;
    if (!readProperty(object, kCMIOControlPropertyElement, element))
        element = kCMIOObjectPropertyElementMain;

    NativeControlDescriptor descriptor;
    descriptor.key = extraControlKey;
    descriptor.id = ControlId(coreMediaIoControlId(controlClass, scope, element));
    descriptor.label = readString(object, kCMIOObjectPropertyName);
    if (descriptor.label.isEmpty())
        descriptor.label = coreMediaIoClassName(controlClass);
    descriptor.group = QString::fromLatin1(group);
    return descriptor;
}

// On the control's native scale in steps of 1 / scale; read-only where the
// driver does not let its value be set.
bool MacCameraControls::bindExtraFeature(CMIOObjectID object, NativeControlDescriptor &descriptor,
                                         ControlBinding &binding)
{
    const std::optional<FeatureReading> feature = readFeatureControl(object);
    if (!feature)
        return false;
    const double scale = nativeGridScale(feature->minimum, feature->maximum);
    // Ends within a millionth of a step count as on it.
    const double minimum = std::ceil(feature->minimum * scale - 1e-6);
    const double maximum = std::floor(feature->maximum * scale + 1e-6);
    if (!(maximum > minimum) || std::fabs(minimum) > largestGridValue || std::fabs(maximum) > largestGridValue)
        return false;

    descriptor.minimum = qint64(minimum);
    descriptor.maximum = qint64(maximum);
    descriptor.step = 1;
    const bool fitsInt32 = descriptor.minimum >= std::numeric_limits<qint32>::min()
            && descriptor.maximum <= std::numeric_limits<qint32>::max();
    descriptor.type = fitsInt32 ? ControlType::Integer : ControlType::Integer64;
    descriptor.value = gridValueOf(double(feature->value), scale, descriptor.minimum, descriptor.maximum);
    descriptor.readOnly = !feature->settable;
    descriptor.supportsAutomatic = feature->supportsAutomatic;
    descriptor.automatic = feature->automatic;

    binding.hasAutomatic = feature->supportsAutomatic;
    binding.scale = scale;
    binding.gridMinimum = descriptor.minimum;
    binding.gridMaximum = descriptor.maximum;
    binding.initialNative = feature->value;
    binding.initialGridValue = descriptor.value;
    return true;
}

// A menu of the selector's items, each standing for its own id: the id is
// what the driver keeps for the item, so a preset finds the same item again.
bool MacCameraControls::bindSelector(CMIOObjectID object, NativeControlDescriptor &descriptor)
{
    UInt32 current = 0;
    if (!readProperty(object, kCMIOSelectorControlPropertyCurrentItem, current))
        return false;
    const std::vector<UInt32> items = readList(object, kCMIOSelectorControlPropertyAvailableItems);
    if (items.empty())
        return false;

    descriptor.type = ControlType::Menu;
    descriptor.minimum = *std::min_element(items.cbegin(), items.cend());
    descriptor.maximum = *std::max_element(items.cbegin(), items.cend());
    descriptor.step = 1;
    for (const UInt32 item : items) {
        QString name = readString(object, kCMIOSelectorControlPropertyItemName, item);
        if (name.isEmpty())
            name = QString::number(item);
        descriptor.menuItems.append({ qint64(item), name });
    }
    std::sort(descriptor.menuItems.begin(), descriptor.menuItems.end(),
              [](const ControlMenuItem &a, const ControlMenuItem &b) { return a.index < b.index; });
    descriptor.value = current;
    descriptor.readOnly = !isPropertySettable(object, kCMIOSelectorControlPropertyCurrentItem);
    return true;
}

bool MacCameraControls::bindBoolean(CMIOObjectID object, NativeControlDescriptor &descriptor)
{
    UInt32 value = 0;
    if (!readProperty(object, kCMIOBooleanControlPropertyValue, value))
        return false;
    descriptor.type = ControlType::Boolean;
    descriptor.minimum = 0;
    descriptor.maximum = 1;
    descriptor.step = 1;
    descriptor.value = value != 0 ? 1 : 0;
    descriptor.readOnly = !isPropertySettable(object, kCMIOBooleanControlPropertyValue);
    return true;
}

// The value is written as the control's native Float32; a value read at open
// comes back unchanged through the double it was kept in.
bool MacCameraControls::writeNativeValue(const ControlId &id, double native)
{
    const auto binding = bindings.constFind(id);
    return binding != bindings.constEnd()
            && writeProperty(binding->controlObject, kCMIOFeatureControlPropertyNativeValue, Float32(native));
}

bool MacCameraControls::writeControlValue(const ControlId &id, qint64 value)
{
    const auto binding = bindings.constFind(id);
    if (binding == bindings.constEnd())
        return false;
    switch (binding->kind) {
    case ControlKind::Feature: {
        const Float32 native =
                value == binding->initialGridValue ? binding->initialNative : Float32(double(value) / binding->scale);
        return writeProperty(binding->controlObject, kCMIOFeatureControlPropertyNativeValue, native);
    }
    case ControlKind::Selector:
        return writeProperty(binding->controlObject, kCMIOSelectorControlPropertyCurrentItem, UInt32(value));
    case ControlKind::Boolean:
        return writeProperty(binding->controlObject, kCMIOBooleanControlPropertyValue, UInt32(value != 0 ? 1 : 0));
    }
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

std::optional<qint64> MacCameraControls::readControlValue(const ControlId &id)
{
    const auto binding = bindings.constFind(id);
    if (binding == bindings.constEnd())
        return std::nullopt;
    return readExtraValue(*binding);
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
