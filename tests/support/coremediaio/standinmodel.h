#pragma once

// The in-memory camera world behind the CoreMediaIO stand-in: a system object
// with devices, devices owning feature controls, failures to inject into any
// read or write, property listeners, and a log of every platform call but the
// listener registrations so tests can check what was called, in which order,
// with which data.

#include "coremediaiostandin.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace CoreMediaIOStandIn {

struct Device
{
    std::string name; // UTF-8
    bool nameReadable = true; // false: the device has no 'lnam' property
    bool nameIsNull = false; // 'lnam' reads fine but hands out a null reference
    bool nameConversionFails = false; // CFStringGetCString refuses this name
    std::string uid; // UTF-8, what 'uid ' hands out
    bool uidReadable = true; // false: the device has no 'uid ' property
};

struct FeatureControl
{
    CMIOClassID controlClass = 0;
    Float64 nativeMinimum = 0.0;
    Float64 nativeMaximum = 0.0;
    Float32 nativeValue = 0.0f;
    bool valueSettable = true;
    bool hasAutomaticMode = false; // the control has an 'fcam' property at all
    bool automaticReadable = true;
    bool automaticSettable = true;
    UInt32 automaticMode = 0; // 0 manual, anything else automatic
};

enum class Function {
    GetPropertyDataSize,
    GetPropertyData,
    SetPropertyData,
    HasProperty,
    IsPropertySettable,
    StringGetLength,
    StringGetMaximumSizeForEncoding,
    StringGetCString,
    Release,
};

const char *functionName(Function function);

// One platform call as the model saw it.
struct Call
{
    Function function = Function::GetPropertyData;
    CMIOObjectID object = kCMIOObjectUnknown;
    CMIOObjectPropertyAddress address{ 0, 0, 0 };
    std::vector<unsigned char> qualifier;
    UInt32 dataSize = 0; // buffer size of a read, data size of a write
    UInt32 dataUsedOnEntry = 0; // the caller's byte count when a read started
    std::vector<unsigned char> data; // the bytes a write passed
};

// The operations a fault can be attached to.
enum class Operation { GetDataSize, GetData, SetData, IsSettable };

struct Fault
{
    OSStatus status = kCMIOHardwareNoError; // returned instead of doing the work
    // With status 0: the size that GetDataSize reports, or the byte count that
    // GetData returns (it then copies at most that many bytes of the real data
    // and hands out no string).
    std::optional<UInt32> byteCount;
    int times = -1; // how many calls it hits; -1 for every call
};

// Empties the world: no devices, no faults, no calls, every string freed.
void reset();

// Appends a device to the system's device list; a given id is used as it is
// (even kCMIOObjectUnknown), otherwise a fresh one is chosen.
CMIOObjectID addDevice(const Device &device, std::optional<CMIOObjectID> id = std::nullopt);
CMIOObjectID addDevice(const std::string &name);
Device &device(CMIOObjectID id);

// Appends a feature control to what the device owns.
CMIOObjectID addControl(CMIOObjectID device, const FeatureControl &control);
FeatureControl &control(CMIOObjectID id);

// Appends an owned object that is not a feature control (a stream, say).
CMIOObjectID addOwnedObject(CMIOObjectID device, CMIOClassID objectClass);

// A property listener as registered; kept apart from calls().
struct Listener
{
    CMIOObjectID object = kCMIOObjectUnknown;
    CMIOObjectPropertySelector selector = 0;
    CMIOObjectPropertyListenerProc proc = nullptr;
    void *clientData = nullptr;
};
const std::vector<Listener> &listeners();

// The camera or another program changes a control's value or its automatic
// mode; the listeners of that property are called, as the platform calls
// them after any change, a write of the listener's own program included.
void changeFromOutside(CMIOObjectID control, Float32 nativeValue);
void changeModeFromOutside(CMIOObjectID control, UInt32 automaticMode);

void setFault(CMIOObjectID object, CMIOObjectPropertySelector selector, Operation operation, const Fault &fault);

const std::vector<Call> &calls();
void clearCalls();

std::size_t stringsHandedOut(); // names and UIDs given to callers since reset()
std::size_t liveStrings(); // of those, not yet released
std::size_t badStringUses(); // string calls on something that is not a live string

} // namespace CoreMediaIOStandIn
