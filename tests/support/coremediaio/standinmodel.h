#pragma once

// The in-memory camera world behind the CoreMediaIO stand-in: a system object
// with devices, devices owning feature, selector and boolean controls,
// failures to inject into any read or write, property listeners called at
// once or later from a thread of the stand-in's own, and a log of every
// platform call but the listener registrations so tests can check what was
// called, in which order, with which data.
//
// Every function here and every platform function of the stand-in may be
// called from any thread. The references that device(), control(),
// selectorControl() and booleanControl() hand out are for setting a camera up
// and looking at it while no platform call is under way (a camera-control
// channel that is idle); the functions that change a camera "from outside"
// may be called at any time.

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

// What every control has: its own name and the part of its owner it belongs to.
struct ControlCommon
{
    std::optional<std::string> name; // UTF-8 'lnam' of the control; none: no such property
    CMIOObjectPropertyScope scope = kCMIOObjectPropertyScopeGlobal; // 'cscp'
    CMIOObjectPropertyElement element = kCMIOObjectPropertyElementMain; // 'celm'
};

struct FeatureControl : ControlCommon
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
    // Above 0: a written value is held rounded to a whole multiple of it, as
    // a UVC camera holds whole numbers (resolution 1: -62.72 is held as -63).
    // 0: held bit for bit.
    Float64 resolution = 0.0;
};

struct SelectorItem
{
    UInt32 id = 0;
    std::string name; // UTF-8, what 'scin' hands out for this id
    bool nameReadable = true;
};

// A selector control ('slct' and its subclasses): one of several items.
struct SelectorControl : ControlCommon
{
    CMIOClassID controlClass = kCMIOSelectorControlClassID;
    std::vector<SelectorItem> items; // 'scai', in this order
    UInt32 currentItem = 0; // 'scci'; a write of an id not among the items is refused
    bool settable = true;
};

// A boolean control ('togl' and its subclasses): an on/off switch.
struct BooleanControl : ControlCommon
{
    CMIOClassID controlClass = kCMIOBooleanControlClassID;
    UInt32 value = 0; // 'bcvl'; a write holds 1 for anything but 0
    bool settable = true;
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

// Empties the world: no devices, no faults, no calls, every string freed,
// listeners called at once again and no call of a listener still due.
void reset();

// Appends a device to the system's device list; a given id is used as it is
// (even kCMIOObjectUnknown), otherwise a fresh one is chosen.
CMIOObjectID addDevice(const Device &device, std::optional<CMIOObjectID> id = std::nullopt);
CMIOObjectID addDevice(const std::string &name);
Device &device(CMIOObjectID id);

// Appends a feature control to what the device owns.
CMIOObjectID addControl(CMIOObjectID device, const FeatureControl &control);
FeatureControl &control(CMIOObjectID id);

// Appends a selector or boolean control to what the device owns.
CMIOObjectID addSelectorControl(CMIOObjectID device, const SelectorControl &control);
SelectorControl &selectorControl(CMIOObjectID id);
CMIOObjectID addBooleanControl(CMIOObjectID device, const BooleanControl &control);
BooleanControl &booleanControl(CMIOObjectID id);

// Appends an owned object that is not a control (a stream, say).
CMIOObjectID addOwnedObject(CMIOObjectID device, CMIOClassID objectClass);

// A property listener as registered; kept apart from calls().
struct Listener
{
    CMIOObjectID object = kCMIOObjectUnknown;
    CMIOObjectPropertySelector selector = 0;
    CMIOObjectPropertyListenerProc proc = nullptr;
    void *clientData = nullptr;
};
std::vector<Listener> listeners();

// When the listeners of a property are called after it changed.
enum class ListenerDelivery {
    AtOnce, // on the thread that changed it, before that call returns (the default)
    Later, // on a thread of the stand-in's own, after that call returned, as the platform does
};
void setListenerDelivery(ListenerDelivery delivery);
// With Later: while held, the calls that come due wait. A call that came due
// before its listener was removed is still made, as the platform may.
void holdListenerCalls(bool held);
// With Later: returns once every call due so far was made, or at once while held.
void waitForListenerCalls();

// The camera or another program changes a control's value or its automatic
// mode; the listeners of that property are called, as the platform calls
// them after any change, a write of the listener's own program included.
void changeFromOutside(CMIOObjectID control, Float32 nativeValue);
void changeModeFromOutside(CMIOObjectID control, UInt32 automaticMode);
void changeItemFromOutside(CMIOObjectID selectorControl, UInt32 item);
void changeSwitchFromOutside(CMIOObjectID booleanControl, UInt32 value);

void setFault(CMIOObjectID object, CMIOObjectPropertySelector selector, Operation operation, const Fault &fault);

std::vector<Call> calls(); // a copy, taken at once
void clearCalls();

std::size_t stringsHandedOut(); // strings (names, UIDs) given to callers since reset()
std::size_t liveStrings(); // of those, not yet released
std::size_t badStringUses(); // string calls on something that is not a live string

} // namespace CoreMediaIOStandIn
