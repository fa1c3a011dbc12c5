#include "coremediaiostandin.h"
#include "standinmodel.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

struct CoreMediaIOStandInString
{
    std::string text; // UTF-8
    bool conversionFails = false;
};

namespace CoreMediaIOStandIn {
namespace {

struct World
{
    std::vector<CMIOObjectID> deviceList;
    std::map<CMIOObjectID, Device> devices;
    std::map<CMIOObjectID, std::vector<CMIOObjectID>> ownedObjects;
    std::map<CMIOObjectID, FeatureControl> controls;
    std::map<CMIOObjectID, CMIOClassID> otherObjects;
    std::map<std::tuple<CMIOObjectID, CMIOObjectPropertySelector, Operation>, Fault> faults;
    std::vector<Call> calls;
    std::vector<Listener> listeners;
    std::map<const CoreMediaIOStandInString *, std::unique_ptr<CoreMediaIOStandInString>> strings;
    std::size_t stringsHandedOut = 0;
    std::size_t badStringUses = 0;
    CMIOObjectID nextId = 0x100;
};

World &world()
{
    static World instance;
    return instance;
}

// Where a read's data comes from: plain bytes, or a device's name or UID that
// becomes a new string only when it is really handed out.
struct PropertyData
{
    std::vector<unsigned char> bytes;
    const std::string *text = nullptr;
    bool textIsNull = false; // hands out a null reference instead
    bool conversionFails = false;
};

template<typename T>
std::vector<unsigned char> bytesOf(const T &value)
{
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

std::vector<unsigned char> bytesOf(const std::vector<CMIOObjectID> &ids)
{
    std::vector<unsigned char> bytes(ids.size() * sizeof(CMIOObjectID));
    if (!ids.empty())
        std::memcpy(bytes.data(), ids.data(), bytes.size());
    return bytes;
}

std::vector<unsigned char> copyOf(const void *data, UInt32 size)
{
    if (data == nullptr || size == 0)
        return {};
    const auto *begin = static_cast<const unsigned char *>(data);
    return std::vector<unsigned char>(begin, begin + size);
}

bool isSystem(CMIOObjectID object)
{
    return object == kCMIOObjectSystemObject;
}

bool isDevice(CMIOObjectID object)
{
    return world().devices.count(object) != 0;
}

bool isControl(CMIOObjectID object)
{
    return world().controls.count(object) != 0;
}

bool objectExists(CMIOObjectID object)
{
    return isSystem(object) || isDevice(object) || isControl(object)
            || world().otherObjects.count(object) != 0;
}

CMIOClassID classOf(CMIOObjectID object)
{
    if (isSystem(object))
        return kCMIOSystemObjectClassID;
    if (isDevice(object))
        return kCMIODeviceClassID;
    if (isControl(object))
        return world().controls.at(object).controlClass;
    return world().otherObjects.at(object);
}

bool hasProperty(CMIOObjectID object, const CMIOObjectPropertyAddress &address)
{
    // Only the global scope and the main element exist in this world.
    if (address.mScope != kCMIOObjectPropertyScopeGlobal || address.mElement != kCMIOObjectPropertyElementMain)
        return false;
    const CMIOObjectPropertySelector selector = address.mSelector;
    if (selector == kCMIOObjectPropertyClass)
        return true;
    if (isSystem(object))
        return selector == kCMIOHardwarePropertyDevices || selector == kCMIOObjectPropertyOwnedObjects;
    if (isDevice(object)) {
        const Device &device = world().devices.at(object);
        return (selector == kCMIOObjectPropertyName && device.nameReadable)
                || (selector == kCMIODevicePropertyDeviceUID && device.uidReadable)
                || selector == kCMIOObjectPropertyOwnedObjects;
    }
    if (isControl(object)) {
        const FeatureControl &control = world().controls.at(object);
        return selector == kCMIOFeatureControlPropertyNativeRange
                || selector == kCMIOFeatureControlPropertyNativeValue
                || (selector == kCMIOFeatureControlPropertyAutomaticManual && control.hasAutomaticMode);
    }
    return false;
}

bool isSettable(CMIOObjectID object, CMIOObjectPropertySelector selector)
{
    if (!isControl(object))
        return false;
    const FeatureControl &control = world().controls.at(object);
    if (selector == kCMIOFeatureControlPropertyNativeValue)
        return control.valueSettable;
    if (selector == kCMIOFeatureControlPropertyAutomaticManual)
        return control.automaticSettable;
    return false;
}

// The qualifier of 'ownd' is a list of class ids; a feature control also
// answers to the feature-control base class.
std::vector<CMIOObjectID> ownedObjectsMatching(const std::vector<CMIOObjectID> &owned,
                                               const std::vector<unsigned char> &qualifier)
{
    std::vector<CMIOClassID> classes(qualifier.size() / sizeof(CMIOClassID));
    if (!classes.empty())
        std::memcpy(classes.data(), qualifier.data(), classes.size() * sizeof(CMIOClassID));
    if (classes.empty())
        return owned;
    const auto wanted = [&classes](CMIOClassID objectClass) {
        return std::find(classes.begin(), classes.end(), objectClass) != classes.end();
    };
    std::vector<CMIOObjectID> result;
    for (CMIOObjectID object : owned) {
        if (wanted(classOf(object)) || (isControl(object) && wanted(kCMIOFeatureControlClassID)))
            result.push_back(object);
    }
    return result;
}

OSStatus readProperty(CMIOObjectID object, const CMIOObjectPropertyAddress &address,
                      const std::vector<unsigned char> &qualifier, PropertyData &data)
{
    if (!objectExists(object))
        return kCMIOHardwareBadObjectError;
    if (!hasProperty(object, address))
        return kCMIOHardwareUnknownPropertyError;
    if (qualifier.size() % sizeof(CMIOClassID) != 0)
        return kCMIOHardwareBadPropertySizeError;

    const CMIOObjectPropertySelector selector = address.mSelector;
    World &w = world();
    if (selector == kCMIOObjectPropertyClass) {
        data.bytes = bytesOf(classOf(object));
    } else if (selector == kCMIOHardwarePropertyDevices) {
        data.bytes = bytesOf(w.deviceList);
    } else if (selector == kCMIOObjectPropertyOwnedObjects) {
        const std::vector<CMIOObjectID> none;
        const auto owned = w.ownedObjects.find(object);
        const std::vector<CMIOObjectID> &all =
                isSystem(object) ? w.deviceList : (owned != w.ownedObjects.end() ? owned->second : none);
        data.bytes = bytesOf(ownedObjectsMatching(all, qualifier));
    } else if (selector == kCMIOObjectPropertyName) {
        const Device &device = w.devices.at(object);
        data.bytes.assign(sizeof(CFStringRef), 0);
        data.text = &device.name;
        data.textIsNull = device.nameIsNull;
        data.conversionFails = device.nameConversionFails;
    } else if (selector == kCMIODevicePropertyDeviceUID) {
        data.bytes.assign(sizeof(CFStringRef), 0);
        data.text = &w.devices.at(object).uid;
    } else if (selector == kCMIOFeatureControlPropertyNativeRange) {
        const FeatureControl &control = w.controls.at(object);
        data.bytes = bytesOf(AudioValueRange{ control.nativeMinimum, control.nativeMaximum });
    } else if (selector == kCMIOFeatureControlPropertyNativeValue) {
        data.bytes = bytesOf(w.controls.at(object).nativeValue);
    } else if (selector == kCMIOFeatureControlPropertyAutomaticManual) {
        const FeatureControl &control = w.controls.at(object);
        if (!control.automaticReadable)
            return kCMIOHardwareUnspecifiedError;
        data.bytes = bytesOf(control.automaticMode);
    } else {
        return kCMIOHardwareUnknownPropertyError;
    }
    return kCMIOHardwareNoError;
}

// The fault armed for this call, if any; a counted fault is used up here.
std::optional<Fault> takeFault(CMIOObjectID object, CMIOObjectPropertySelector selector, Operation operation)
{
    auto found = world().faults.find({ object, selector, operation });
    if (found == world().faults.end() || found->second.times == 0)
        return std::nullopt;
    if (found->second.times > 0)
        --found->second.times;
    return found->second;
}

Call &logCall(Function function, CMIOObjectID object, const CMIOObjectPropertyAddress *address)
{
    Call call;
    call.function = function;
    call.object = object;
    if (address != nullptr)
        call.address = *address;
    world().calls.push_back(call);
    return world().calls.back();
}

void notifyListeners(CMIOObjectID object, CMIOObjectPropertySelector selector)
{
    // A copy: a listener may register or remove listeners.
    const std::vector<Listener> registered = world().listeners;
    const CMIOObjectPropertyAddress address{ selector, kCMIOObjectPropertyScopeGlobal,
                                             kCMIOObjectPropertyElementMain };
    for (const Listener &listener : registered) {
        if (listener.object == object && listener.selector == selector)
            listener.proc(object, 1, &address, listener.clientData);
    }
}

CoreMediaIOStandInString *liveString(CFTypeRef reference)
{
    const auto found = world().strings.find(static_cast<const CoreMediaIOStandInString *>(reference));
    if (found == world().strings.end()) {
        ++world().badStringUses;
        return nullptr;
    }
    return found->second.get();
}

CFStringRef newString(const std::string &text, bool conversionFails)
{
    auto string = std::make_unique<CoreMediaIOStandInString>();
    string->text = text;
    string->conversionFails = conversionFails;
    const CFStringRef reference = string.get();
    world().strings.emplace(reference, std::move(string));
    ++world().stringsHandedOut;
    return reference;
}

} // namespace

const char *functionName(Function function)
{
    switch (function) {
    case Function::GetPropertyDataSize:
        return "CMIOObjectGetPropertyDataSize";
    case Function::GetPropertyData:
        return "CMIOObjectGetPropertyData";
    case Function::SetPropertyData:
        return "CMIOObjectSetPropertyData";
    case Function::HasProperty:
        return "CMIOObjectHasProperty";
    case Function::IsPropertySettable:
        return "CMIOObjectIsPropertySettable";
    case Function::StringGetLength:
        return "CFStringGetLength";
    case Function::StringGetMaximumSizeForEncoding:
        return "CFStringGetMaximumSizeForEncoding";
    case Function::StringGetCString:
        return "CFStringGetCString";
    case Function::Release:
        return "CFRelease";
    }
    return "?";
}

void reset()
{
    world() = World();
}

CMIOObjectID addDevice(const Device &device, std::optional<CMIOObjectID> id)
{
    World &w = world();
    const CMIOObjectID deviceId = id ? *id : w.nextId++;
    w.devices[deviceId] = device;
    w.deviceList.push_back(deviceId);
    return deviceId;
}

CMIOObjectID addDevice(const std::string &name)
{
    Device device;
    device.name = name;
    return addDevice(device);
}

Device &device(CMIOObjectID id)
{
    return world().devices.at(id);
}

CMIOObjectID addControl(CMIOObjectID device, const FeatureControl &control)
{
    World &w = world();
    const CMIOObjectID id = w.nextId++;
    w.controls[id] = control;
    w.ownedObjects[device].push_back(id);
    return id;
}

FeatureControl &control(CMIOObjectID id)
{
    return world().controls.at(id);
}

CMIOObjectID addOwnedObject(CMIOObjectID device, CMIOClassID objectClass)
{
    World &w = world();
    const CMIOObjectID id = w.nextId++;
    w.otherObjects[id] = objectClass;
    w.ownedObjects[device].push_back(id);
    return id;
}

void setFault(CMIOObjectID object, CMIOObjectPropertySelector selector, Operation operation, const Fault &fault)
{
    world().faults[{ object, selector, operation }] = fault;
}

const std::vector<Call> &calls()
{
    return world().calls;
}

const std::vector<Listener> &listeners()
{
    return world().listeners;
}

void changeFromOutside(CMIOObjectID controlId, Float32 nativeValue)
{
    world().controls.at(controlId).nativeValue = nativeValue;
    notifyListeners(controlId, kCMIOFeatureControlPropertyNativeValue);
}

void changeModeFromOutside(CMIOObjectID controlId, UInt32 automaticMode)
{
    world().controls.at(controlId).automaticMode = automaticMode;
    notifyListeners(controlId, kCMIOFeatureControlPropertyAutomaticManual);
}

void clearCalls()
{
    world().calls.clear();
}

std::size_t stringsHandedOut()
{
    return world().stringsHandedOut;
}

std::size_t liveStrings()
{
    return world().strings.size();
}

std::size_t badStringUses()
{
    return world().badStringUses;
}

} // namespace CoreMediaIOStandIn

using namespace CoreMediaIOStandIn;

extern "C" {

OSStatus CMIOObjectGetPropertyDataSize(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                       UInt32 qualifierDataSize, const void *qualifierData,
                                       UInt32 *dataSize)
{
    Call &call = logCall(Function::GetPropertyDataSize, objectID, address);
    call.qualifier = copyOf(qualifierData, qualifierDataSize);
    if (address == nullptr || dataSize == nullptr)
        return kCMIOHardwareIllegalOperationError;

    const std::optional<Fault> fault = takeFault(objectID, address->mSelector, Operation::GetDataSize);
    if (fault && fault->status != kCMIOHardwareNoError)
        return fault->status;
    PropertyData data;
    if (const OSStatus status = readProperty(objectID, *address, call.qualifier, data);
        status != kCMIOHardwareNoError)
        return status;
    *dataSize = fault && fault->byteCount ? *fault->byteCount : UInt32(data.bytes.size());
    return kCMIOHardwareNoError;
}

OSStatus CMIOObjectGetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                   UInt32 qualifierDataSize, const void *qualifierData, UInt32 dataSize,
                                   UInt32 *dataUsed, void *data)
{
    Call &call = logCall(Function::GetPropertyData, objectID, address);
    call.qualifier = copyOf(qualifierData, qualifierDataSize);
    call.dataSize = dataSize;
    call.dataUsedOnEntry = dataUsed != nullptr ? *dataUsed : 0;
    if (address == nullptr || dataUsed == nullptr || (data == nullptr && dataSize != 0))
        return kCMIOHardwareIllegalOperationError;

    const std::optional<Fault> fault = takeFault(objectID, address->mSelector, Operation::GetData);
    if (fault && fault->status != kCMIOHardwareNoError)
        return fault->status;
    PropertyData property;
    if (const OSStatus status = readProperty(objectID, *address, call.qualifier, property);
        status != kCMIOHardwareNoError)
        return status;

    if (fault && fault->byteCount) {
        // A wrong count comes with whatever part of the data fits, never with
        // a string the caller would not know it owns.
        if (property.text == nullptr) {
            const std::size_t copied =
                    std::min<std::size_t>({ *fault->byteCount, dataSize, property.bytes.size() });
            if (copied != 0)
                std::memcpy(data, property.bytes.data(), copied);
        }
        *dataUsed = *fault->byteCount;
        return kCMIOHardwareNoError;
    }
    if (dataSize < property.bytes.size())
        return kCMIOHardwareBadPropertySizeError;
    if (property.text != nullptr) {
        const CFStringRef string =
                property.textIsNull ? nullptr : newString(*property.text, property.conversionFails);
        property.bytes = bytesOf(string);
    }
    if (!property.bytes.empty())
        std::memcpy(data, property.bytes.data(), property.bytes.size());
    *dataUsed = UInt32(property.bytes.size());
    return kCMIOHardwareNoError;
}

OSStatus CMIOObjectSetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                   UInt32 qualifierDataSize, const void *qualifierData, UInt32 dataSize,
                                   const void *data)
{
    Call &call = logCall(Function::SetPropertyData, objectID, address);
    call.qualifier = copyOf(qualifierData, qualifierDataSize);
    call.dataSize = dataSize;
    call.data = copyOf(data, dataSize);
    if (address == nullptr || data == nullptr)
        return kCMIOHardwareIllegalOperationError;

    const std::optional<Fault> fault = takeFault(objectID, address->mSelector, Operation::SetData);
    if (fault && fault->status != kCMIOHardwareNoError)
        return fault->status;
    if (!objectExists(objectID))
        return kCMIOHardwareBadObjectError;
    if (!hasProperty(objectID, *address))
        return kCMIOHardwareUnknownPropertyError;
    if (!isSettable(objectID, address->mSelector))
        return kCMIOHardwareIllegalOperationError;
    if (dataSize != 4)
        return kCMIOHardwareBadPropertySizeError;

    FeatureControl &target = world().controls.at(objectID);
    if (address->mSelector == kCMIOFeatureControlPropertyNativeValue)
        std::memcpy(&target.nativeValue, data, sizeof(target.nativeValue));
    else
        std::memcpy(&target.automaticMode, data, sizeof(target.automaticMode));
    notifyListeners(objectID, address->mSelector);
    return kCMIOHardwareNoError;
}

OSStatus CMIOObjectAddPropertyListener(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                       CMIOObjectPropertyListenerProc listener, void *clientData)
{
    if (address == nullptr || listener == nullptr)
        return kCMIOHardwareIllegalOperationError;
    if (!objectExists(objectID))
        return kCMIOHardwareBadObjectError;
    if (!hasProperty(objectID, *address))
        return kCMIOHardwareUnknownPropertyError;
    world().listeners.push_back(Listener{ objectID, address->mSelector, listener, clientData });
    return kCMIOHardwareNoError;
}

OSStatus CMIOObjectRemovePropertyListener(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                          CMIOObjectPropertyListenerProc listener, void *clientData)
{
    if (address == nullptr)
        return kCMIOHardwareIllegalOperationError;
    std::vector<Listener> &registered = world().listeners;
    const auto found = std::find_if(registered.begin(), registered.end(), [&](const Listener &candidate) {
        return candidate.object == objectID && candidate.selector == address->mSelector
                && candidate.proc == listener && candidate.clientData == clientData;
    });
    if (found == registered.end())
        return kCMIOHardwareIllegalOperationError;
    registered.erase(found);
    return kCMIOHardwareNoError;
}

Boolean CMIOObjectHasProperty(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address)
{
    logCall(Function::HasProperty, objectID, address);
    return address != nullptr && objectExists(objectID) && hasProperty(objectID, *address);
}

OSStatus CMIOObjectIsPropertySettable(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                      Boolean *isSettable)
{
    logCall(Function::IsPropertySettable, objectID, address);
    if (address == nullptr || isSettable == nullptr)
        return kCMIOHardwareIllegalOperationError;

    const std::optional<Fault> fault = takeFault(objectID, address->mSelector, Operation::IsSettable);
    if (fault && fault->status != kCMIOHardwareNoError)
        return fault->status;
    if (!objectExists(objectID))
        return kCMIOHardwareBadObjectError;
    if (!hasProperty(objectID, *address))
        return kCMIOHardwareUnknownPropertyError;
    *isSettable = CoreMediaIOStandIn::isSettable(objectID, address->mSelector);
    return kCMIOHardwareNoError;
}

CFIndex CFStringGetLength(CFStringRef theString)
{
    logCall(Function::StringGetLength, kCMIOObjectUnknown, nullptr);
    const CoreMediaIOStandInString *string = liveString(theString);
    if (string == nullptr)
        return 0;
    // Counted in UTF-16 units, as CoreFoundation does.
    CFIndex length = 0;
    for (const char byte : string->text) {
        const auto lead = static_cast<unsigned char>(byte);
        if ((lead & 0xC0) != 0x80)
            length += lead >= 0xF0 ? 2 : 1;
    }
    return length;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    logCall(Function::StringGetMaximumSizeForEncoding, kCMIOObjectUnknown, nullptr);
    if (encoding != kCFStringEncodingUTF8 || length < 0)
        return kCFNotFound;
    return length * 3;
}

Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    logCall(Function::StringGetCString, kCMIOObjectUnknown, nullptr);
    const CoreMediaIOStandInString *string = liveString(theString);
    if (string == nullptr || string->conversionFails || encoding != kCFStringEncodingUTF8 || buffer == nullptr
        || bufferSize < CFIndex(string->text.size()) + 1)
        return false;
    std::memcpy(buffer, string->text.c_str(), string->text.size() + 1);
    return true;
}

void CFRelease(CFTypeRef cf)
{
    logCall(Function::Release, kCMIOObjectUnknown, nullptr);
    if (liveString(cf) != nullptr)
        world().strings.erase(static_cast<const CoreMediaIOStandInString *>(cf));
}

} // extern "C"
