/*
 * Lets camera-control code walk a tree of objects by id. Reading 'dev#' on the system object
 * yields the devices, 'ownd' on a device yields what it owns, and 'clas' tells what each owned
 * object is. A property is named by an object id and an address, and its data travels through
 * untyped buffers with a byte count. Names and UIDs arrive as string references, which the caller
 * converts with the CFString functions and then gives up with CFRelease.
 */
#pragma once

// The part of CoreMediaIO and CoreFoundation that the camera-control back end
// uses, declared with the platform's names and signatures so that the back
// end compiles unchanged where the SDK does not exist. The functions run
// against the in-memory model of standinmodel.h, from any thread.

#include <cstdint>

using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using OSStatus = SInt32;
using Boolean = unsigned char;
using Float32 = float;
using Float64 = double;

using CMIOObjectID = UInt32;
using CMIOClassID = UInt32;
using CMIOObjectPropertySelector = UInt32;
using CMIOObjectPropertyScope = UInt32;
using CMIOObjectPropertyElement = UInt32;

// All three members are UInt32, so a braced list in the wrong order still compiles; the order is
// selector, scope, element.
struct CMIOObjectPropertyAddress
{
    CMIOObjectPropertySelector mSelector;
    CMIOObjectPropertyScope mScope;
    CMIOObjectPropertyElement mElement;
};

struct AudioValueRange
{
    Float64 mMinimum;
    Float64 mMaximum;
};

// A string of the stand-in: UTF-8 text with a reference count.
struct CoreMediaIOStandInString;
using CFStringRef = const CoreMediaIOStandInString *;
using CFTypeRef = const void *;
using CFIndex = long;
using CFStringEncoding = UInt32;

namespace CoreMediaIOStandIn {
// A four-character code, first character in the most significant byte.
constexpr UInt32 code(const char (&text)[5])
{
    // Without the step through unsigned char, a signed char above 0x7F would be sign-extended and
    // set bits in the bytes before it. "glob" is 0x67, 0x6C, 0x6F, 0x62 and gives 0x676C6F62.
    return (UInt32(static_cast<unsigned char>(text[0])) << 24)
            | (UInt32(static_cast<unsigned char>(text[1])) << 16)
            | (UInt32(static_cast<unsigned char>(text[2])) << 8)
            | UInt32(static_cast<unsigned char>(text[3]));
}
} // namespace CoreMediaIOStandIn

inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr CFIndex kCFNotFound = -1;

inline constexpr CMIOObjectID kCMIOObjectUnknown = 0;
inline constexpr CMIOObjectID kCMIOObjectSystemObject = 1;

inline constexpr CMIOObjectPropertyScope kCMIOObjectPropertyScopeGlobal =
        CoreMediaIOStandIn::code("glob");
inline constexpr CMIOObjectPropertyElement kCMIOObjectPropertyElementMain = 0;

inline constexpr CMIOClassID kCMIOSystemObjectClassID = CoreMediaIOStandIn::code("asys");
inline constexpr CMIOClassID kCMIODeviceClassID = CoreMediaIOStandIn::code("adev");
inline constexpr CMIOClassID kCMIOControlClassID = CoreMediaIOStandIn::code("actl");
inline constexpr CMIOClassID kCMIOBooleanControlClassID = CoreMediaIOStandIn::code("togl");
inline constexpr CMIOClassID kCMIOSelectorControlClassID = CoreMediaIOStandIn::code("slct");
inline constexpr CMIOClassID kCMIOFeatureControlClassID = CoreMediaIOStandIn::code("ftct");

inline constexpr CMIOObjectPropertySelector kCMIOObjectPropertyClass = CoreMediaIOStandIn::code("clas");
inline constexpr CMIOObjectPropertySelector kCMIOObjectPropertyName = CoreMediaIOStandIn::code("lnam");
inline constexpr CMIOObjectPropertySelector kCMIOObjectPropertyOwnedObjects =
        CoreMediaIOStandIn::code("ownd");
inline constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyDevices = CoreMediaIOStandIn::code("dev#");
// The trailing space is part of the code: code() takes four characters and the terminating null,
// so "uid" would not compile.
inline constexpr CMIOObjectPropertySelector kCMIODevicePropertyDeviceUID = CoreMediaIOStandIn::code("uid ");
inline constexpr CMIOObjectPropertySelector kCMIOControlPropertyScope = CoreMediaIOStandIn::code("cscp");
inline constexpr CMIOObjectPropertySelector kCMIOControlPropertyElement = CoreMediaIOStandIn::code("celm");
inline constexpr CMIOObjectPropertySelector kCMIOBooleanControlPropertyValue = CoreMediaIOStandIn::code("bcvl");
inline constexpr CMIOObjectPropertySelector kCMIOSelectorControlPropertyCurrentItem =
        CoreMediaIOStandIn::code("scci");
inline constexpr CMIOObjectPropertySelector kCMIOSelectorControlPropertyAvailableItems =
        CoreMediaIOStandIn::code("scai");
// The id of the item whose name is wanted goes in as the qualifier; the answer is a string
// reference to release.
inline constexpr CMIOObjectPropertySelector kCMIOSelectorControlPropertyItemName = CoreMediaIOStandIn::code("scin");
inline constexpr CMIOObjectPropertySelector kCMIOFeatureControlPropertyAutomaticManual =
        CoreMediaIOStandIn::code("fcam");
inline constexpr CMIOObjectPropertySelector kCMIOFeatureControlPropertyNativeValue =
        CoreMediaIOStandIn::code("fcnv");
inline constexpr CMIOObjectPropertySelector kCMIOFeatureControlPropertyNativeRange =
        CoreMediaIOStandIn::code("fcnr");

inline constexpr OSStatus kCMIOHardwareNoError = 0;
// The codes are ASCII, so they stay positive as a signed OSStatus: 'what' is 0x77686174, or
// 2003329396. Failure means different from 0, not below 0.
inline constexpr OSStatus kCMIOHardwareUnspecifiedError = OSStatus(CoreMediaIOStandIn::code("what"));
inline constexpr OSStatus kCMIOHardwareUnknownPropertyError = OSStatus(CoreMediaIOStandIn::code("who?"));
inline constexpr OSStatus kCMIOHardwareBadPropertySizeError = OSStatus(CoreMediaIOStandIn::code("!siz"));
inline constexpr OSStatus kCMIOHardwareIllegalOperationError = OSStatus(CoreMediaIOStandIn::code("nope"));
inline constexpr OSStatus kCMIOHardwareBadObjectError = OSStatus(CoreMediaIOStandIn::code("!obj"));

// Called by the platform, on a thread of its own, after properties of an
// object changed; a call already under way may still come after the listener
// was removed.
using CMIOObjectPropertyListenerProc = OSStatus (*)(CMIOObjectID objectID, UInt32 numberAddresses,
                                                   const CMIOObjectPropertyAddress addresses[], void *clientData);

extern "C" {

OSStatus CMIOObjectAddPropertyListener(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                       CMIOObjectPropertyListenerProc listener, void *clientData);

// Removal does not cancel a call that already came due, so clientData has to stay valid for a
// listener that still runs afterwards.
OSStatus CMIOObjectRemovePropertyListener(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                          CMIOObjectPropertyListenerProc listener, void *clientData);

OSStatus CMIOObjectGetPropertyDataSize(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                       UInt32 qualifierDataSize, const void *qualifierData,
                                       UInt32 *dataSize);

// dataSize is the room in the buffer and dataUsed the bytes really returned, which can be fewer.
// The model also logs what dataUsed held on entry, as Call::dataUsedOnEntry.
OSStatus CMIOObjectGetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                   UInt32 qualifierDataSize, const void *qualifierData, UInt32 dataSize,
                                   UInt32 *dataUsed, void *data);

OSStatus CMIOObjectSetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                   UInt32 qualifierDataSize, const void *qualifierData, UInt32 dataSize,
                                   const void *data);

// The answer is a plain Boolean with no status beside it, and Operation has no entry for attaching
// a fault to this call.
Boolean CMIOObjectHasProperty(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address);

OSStatus CMIOObjectIsPropertySettable(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                      Boolean *isSettable);

CFIndex CFStringGetLength(CFStringRef theString);
// The result leaves out the terminating null, so a buffer for CFStringGetCString needs one byte
// more. The length passed in counts UTF-16 units, not bytes.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding);
// Each string handed out counts in liveStrings() until it is released. A read can succeed and
// still give a null reference (Device::nameIsNull), so status 0 alone does not prove there is
// something to release.
void CFRelease(CFTypeRef cf);

} // extern "C"
