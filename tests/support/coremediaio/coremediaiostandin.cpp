/*
 * Implements the CoreMediaIO object functions and a few CoreFoundation string functions over an
 * in-memory world of devices, controls and strings that a test sets up and inspects. A property
 * call takes the world's lock, logs itself, uses up a fault armed for it, and then checks object
 * and property before it touches data. A successful write, or a change made by the test, stores
 * the value first and then notifies the matching listeners, at once or through a separate thread.
 * Strings handed out stay registered until they are released, so leaks and bad uses can be
 * counted. reset() starts a new world and ends the validity of references taken from the old one.
 */
#include "coremediaiostandin.h"
#include "standinmodel.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

// What a CFStringRef points to here. The world owns the object, and a reference is just its
// address, looked up in World::strings before it is used.
struct CoreMediaIOStandInString
{
    std::string text; // UTF-8
    bool conversionFails = false;
};

namespace CoreMediaIOStandIn {
namespace {

// All shared state, to be touched with worldMutex() held. Objects live in std::map because its
// nodes do not move: a reference from device() or control() stays valid while further objects are
// added.
struct World
{
    std::vector<CMIOObjectID> deviceList;
    std::map<CMIOObjectID, Device> devices;
    // Owner id to owned ids, in the order they were added. A device without an entry owns nothing.
    // The system object has no entry either, as its owned objects are read from deviceList.
    std::map<CMIOObjectID, std::vector<CMIOObjectID>> ownedObjects;
    std::map<CMIOObjectID, FeatureControl> controls;
    std::map<CMIOObjectID, SelectorControl> selectors;
    std::map<CMIOObjectID, BooleanControl> booleans;
    std::map<CMIOObjectID, CMIOClassID> otherObjects;
    // At most one fault for a combination of object, selector and operation; arming another
    // replaces it.
    std::map<std::tuple<CMIOObjectID, CMIOObjectPropertySelector, Operation>, Fault> faults;
    std::vector<Call> calls;
    std::vector<Listener> listeners;
    // Keyed by the address of the very object the entry owns, so a reference can be checked by
    // comparing pointers without dereferencing it.
    std::map<const CoreMediaIOStandInString *, std::unique_ptr<CoreMediaIOStandInString>> strings;
    std::size_t stringsHandedOut = 0;
    std::size_t badStringUses = 0;
    // Counts up for each object added without an id of its own. All kinds share the counter, so a
    // generated id belongs to one of the object maps and the is...() helpers do not overlap.
    CMIOObjectID nextId = 0x100;
};

World &world()
{
    static World instance;
    return instance;
}

// Guards the world: the back end calls in from its worker thread while a test
// changes the camera from its own. Recursive, since a listener called at once
// may call the platform again.
std::recursive_mutex &worldMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

using WorldLock = std::lock_guard<std::recursive_mutex>;

// One listener call that came due.
struct ListenerCall
{
    CMIOObjectPropertyListenerProc proc = nullptr;
    CMIOObjectID object = kCMIOObjectUnknown;
    CMIOObjectPropertyAddress address{ 0, 0, 0 };
    void *clientData = nullptr;

    void operator()() const { proc(object, 1, &address, clientData); }
};

// The platform's own thread for listener calls in ListenerDelivery::Later:
// calls are made in the order they came due, without the world's lock held.
class ListenerThread
{
public:
    // Calls still waiting are discarded, since run() tests stopping before it takes the next one.
    // A call in progress is finished first, because join() waits for it.
    ~ListenerThread()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void post(const ListenerCall &call)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The thread starts with the first call posted, so a test that uses only AtOnce delivery
        // creates none. Checking under the lock keeps two posters from both starting it.
        if (!thread.joinable())
            thread = std::thread(&ListenerThread::run, this);
        due.push_back(call);
        wake.notify_all();
    }

    // Holding keeps further calls in the queue but does not interrupt one already running. Both
    // conditions depend on the flag: releasing lets run() go on, and holding can satisfy
    // waitUntilSettled() while calls are still queued.
    void hold(bool held)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            holding = held;
        }
        wake.notify_all();
        settled.notify_all();
    }

    // Also lifts a hold, so the next test starts with delivery running. A call that run() has
    // already taken from the queue still completes.
    void dropAll()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        due.clear();
        holding = false;
    }

    // An empty queue alone is not enough, because run() removes a call before making it; `calling`
    // covers that gap. While held, queued calls count as settled, otherwise the wait could not
    // end. A listener running on this thread must not wait here, since its own call keeps
    // `calling` true.
    void waitUntilSettled()
    {
        std::unique_lock<std::mutex> lock(mutex);
        settled.wait(lock, [this] { return !calling && (due.empty() || holding); });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || (!holding && !due.empty()); });
            if (stopping)
                return;
            // Copied out because pop_front() destroys the element, and post() may change the queue
            // while the call runs unlocked.
            const ListenerCall call = due.front();
            due.pop_front();
            calling = true;
            // The listener may take the world's lock, while notifyListeners() posts with that lock
            // held. Keeping this mutex during the call would let the two threads block each other.
            lock.unlock();
            call();
            lock.lock();
            calling = false;
            settled.notify_all();
        }
    }

    // Guards the queue and the three flags. Where both locks are needed, the world's lock is taken
    // first and this one second.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable settled;
    std::deque<ListenerCall> due;
    bool holding = false;
    bool calling = false;
    bool stopping = false;
    // Declared last so that the mutex, conditions and flags exist before the thread can be started
    // and are destroyed after it.
    std::thread thread;
};

ListenerThread &listenerThread()
{
    static ListenerThread instance;
    return instance;
}

// Kept outside World, so reset() has to restore it separately. Read and written under the world's
// lock.
ListenerDelivery &listenerDelivery()
{
    static ListenerDelivery delivery = ListenerDelivery::AtOnce;
    return delivery;
}

// Where a read's data comes from: plain bytes, or a device's name or UID that
// becomes a new string only when it is really handed out.
struct PropertyData
{
    // For a string property this starts as zeros of the size of a CFStringRef, so size queries and
    // buffer checks work before any string exists.
    std::vector<unsigned char> bytes;
    // Points into the world's own data, so it is valid only while the world's lock is held and the
    // object is unchanged.
    const std::string *text = nullptr;
    bool textIsNull = false; // hands out a null reference instead
    bool conversionFails = false;
};

// T must be trivially copyable, as its object representation is copied as it lies in memory.
template<typename T>
std::vector<unsigned char> bytesOf(const T &value)
{
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Preferred over the template for id lists, so the elements are copied and not the vector object
// itself. Three ids give 12 bytes; an empty list gives none and skips memcpy, as data() may then
// be null.
std::vector<unsigned char> bytesOf(const std::vector<UInt32> &ids)
{
    std::vector<unsigned char> bytes(ids.size() * sizeof(CMIOObjectID));
    if (!ids.empty())
        std::memcpy(bytes.data(), ids.data(), bytes.size());
    return bytes;
}

// A null pointer yields an empty result even with a nonzero size, so a faulty call can still be
// logged before it is refused.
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

// True for feature controls only; selectors and booleans have their own maps. Use isAnyControl()
// where the kind does not matter.
bool isControl(CMIOObjectID object)
{
    return world().controls.count(object) != 0;
}

bool isSelector(CMIOObjectID object)
{
    return world().selectors.count(object) != 0;
}

bool isBoolean(CMIOObjectID object)
{
    return world().booleans.count(object) != 0;
}

bool isAnyControl(CMIOObjectID object)
{
    return isControl(object) || isSelector(object) || isBoolean(object);
}

bool objectExists(CMIOObjectID object)
{
    return isSystem(object) || isDevice(object) || isAnyControl(object)
            || world().otherObjects.count(object) != 0;
}

// The id must belong to a control: the last branch assumes a boolean control, and at() throws for
// anything else.
const ControlCommon &commonOf(CMIOObjectID control)
{
    if (isControl(control))
        return world().controls.at(control);
    if (isSelector(control))
        return world().selectors.at(control);
    return world().booleans.at(control);
}

// Requires an object that exists, since the last at() throws for an unknown id. readProperty()
// checks objectExists() before it gets here.
CMIOClassID classOf(CMIOObjectID object)
{
    if (isSystem(object))
        return kCMIOSystemObjectClassID;
    if (isDevice(object))
        return kCMIODeviceClassID;
    if (isControl(object))
        return world().controls.at(object).controlClass;
    if (isSelector(object))
        return world().selectors.at(object).controlClass;
    if (isBoolean(object))
        return world().booleans.at(object).controlClass;
    return world().otherObjects.at(object);
}

// The base class a control is a subclass of; 0 for anything else.
CMIOClassID baseClassOf(CMIOObjectID object)
{
    if (isControl(object))
        return kCMIOFeatureControlClassID;
    if (isSelector(object))
        return kCMIOSelectorControlClassID;
    if (isBoolean(object))
        return kCMIOBooleanControlClassID;
    return 0;
}

// Assumes the caller has checked that the object exists, as the class property is granted to any
// id. The later reads and writes rely on a true result: it ensures that the object is in the map
// they look it up in.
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
        // An unreadable name or UID makes the property absent, so reading it gives an
        // unknown-property error. An unreadable automatic mode is different: the property exists
        // and the read itself fails.
        return (selector == kCMIOObjectPropertyName && device.nameReadable)
                || (selector == kCMIODevicePropertyDeviceUID && device.uidReadable)
                || selector == kCMIOObjectPropertyOwnedObjects;
    }
    // A selector not matched here must fall through, because the properties specific to each kind
    // of control are tested below.
    if (isAnyControl(object)) {
        if ((selector == kCMIOObjectPropertyName && commonOf(object).name) || selector == kCMIOControlPropertyScope
            || selector == kCMIOControlPropertyElement)
            return true;
    }
    if (isControl(object)) {
        const FeatureControl &control = world().controls.at(object);
        return selector == kCMIOFeatureControlPropertyNativeRange
                || selector == kCMIOFeatureControlPropertyNativeValue
                || (selector == kCMIOFeatureControlPropertyAutomaticManual && control.hasAutomaticMode);
    }
    if (isSelector(object)) {
        return selector == kCMIOSelectorControlPropertyCurrentItem
                || selector == kCMIOSelectorControlPropertyAvailableItems
                || selector == kCMIOSelectorControlPropertyItemName;
    }
    if (isBoolean(object))
        return selector == kCMIOBooleanControlPropertyValue;
    return false;
}

// Expects that hasProperty() has already accepted the selector. A control without an automatic
// mode is therefore refused as lacking the property before automaticSettable matters.
bool isSettable(CMIOObjectID object, CMIOObjectPropertySelector selector)
{
    if (isSelector(object))
        return selector == kCMIOSelectorControlPropertyCurrentItem && world().selectors.at(object).settable;
    if (isBoolean(object))
        return selector == kCMIOBooleanControlPropertyValue && world().booleans.at(object).settable;
    if (!isControl(object))
        return false;
    const FeatureControl &control = world().controls.at(object);
    if (selector == kCMIOFeatureControlPropertyNativeValue)
        return control.valueSettable;
    if (selector == kCMIOFeatureControlPropertyAutomaticManual)
        return control.automaticSettable;
    return false;
}

std::vector<UInt32> uint32sOf(const std::vector<unsigned char> &bytes)
{
    // Rounds down, so 6 bytes would give one value. readProperty() rejects qualifiers that are not
    // a multiple of four before they are decoded.
    std::vector<UInt32> values(bytes.size() / sizeof(UInt32));
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(UInt32));
    return values;
}

// The qualifier of 'ownd' is a list of class ids; a control also answers to
// its base class and to the control base class.
std::vector<CMIOObjectID> ownedObjectsMatching(const std::vector<CMIOObjectID> &owned,
                                               const std::vector<unsigned char> &qualifier)
{
    const std::vector<CMIOClassID> classes = uint32sOf(qualifier);
    // Without a qualifier nothing is filtered.
    if (classes.empty())
        return owned;
    const auto wanted = [&classes](CMIOClassID objectClass) {
        // baseClassOf() gives 0 for devices and other objects. Without the test for 0, a qualifier
        // containing a 0 would match every one of them.
        return objectClass != 0 && std::find(classes.begin(), classes.end(), objectClass) != classes.end();
    };
    std::vector<CMIOObjectID> result;
    // An object is added once however many of the wanted classes it matches, and the owner's order
    // is kept. A selector control, for instance, matches by its own class, the selector base class
    // or the general control class.
    for (CMIOObjectID object : owned) {
        if (wanted(classOf(object)) || wanted(baseClassOf(object))
            || (isAnyControl(object) && wanted(kCMIOControlClassID)))
            result.push_back(object);
    }
    return result;
}

// Returns the first match if ids repeat, or null. The pointer goes into control.items and is valid
// until that list changes.
const SelectorItem *findItem(const SelectorControl &control, UInt32 id)
{
    const auto found = std::find_if(control.items.begin(), control.items.end(),
                                    [id](const SelectorItem &item) { return item.id == id; });
    return found == control.items.end() ? nullptr : &*found;
}

// Serves both the size query and the data query, so their checks and sizes agree. For a string it
// only points at the text; creating the string here would leak one on each size query. `data` is
// meaningful only when no error is returned.
OSStatus readProperty(CMIOObjectID object, const CMIOObjectPropertyAddress &address,
                      const std::vector<unsigned char> &qualifier, PropertyData &data)
{
    if (!objectExists(object))
        return kCMIOHardwareBadObjectError;
    if (!hasProperty(object, address))
        return kCMIOHardwareUnknownPropertyError;
    if (qualifier.size() % sizeof(UInt32) != 0)
        return kCMIOHardwareBadPropertySizeError;

    const CMIOObjectPropertySelector selector = address.mSelector;
    World &w = world();
    if (selector == kCMIOObjectPropertyClass) {
        data.bytes = bytesOf(classOf(object));
    } else if (selector == kCMIOHardwarePropertyDevices) {
        data.bytes = bytesOf(w.deviceList);
    } else if (selector == kCMIOObjectPropertyOwnedObjects) {
        // A named empty list, so that `all` can be bound by reference without copying and still
        // refer to something that outlives the expression.
        const std::vector<CMIOObjectID> none;
        const auto owned = w.ownedObjects.find(object);
        const std::vector<CMIOObjectID> &all =
                isSystem(object) ? w.deviceList : (owned != w.ownedObjects.end() ? owned->second : none);
        data.bytes = bytesOf(ownedObjectsMatching(all, qualifier));
    } else if (selector == kCMIOObjectPropertyName && isAnyControl(object)) {
        data.bytes.assign(sizeof(CFStringRef), 0);
        // The name is optional, but hasProperty() has confirmed that this control has one.
        data.text = &*commonOf(object).name;
    } else if (selector == kCMIOObjectPropertyName) {
        const Device &device = w.devices.at(object);
        data.bytes.assign(sizeof(CFStringRef), 0);
        data.text = &device.name;
        data.textIsNull = device.nameIsNull;
        data.conversionFails = device.nameConversionFails;
    } else if (selector == kCMIOControlPropertyScope) {
        data.bytes = bytesOf(commonOf(object).scope);
    } else if (selector == kCMIOControlPropertyElement) {
        data.bytes = bytesOf(commonOf(object).element);
    } else if (selector == kCMIOSelectorControlPropertyCurrentItem) {
        data.bytes = bytesOf(w.selectors.at(object).currentItem);
    } else if (selector == kCMIOSelectorControlPropertyAvailableItems) {
        std::vector<UInt32> ids;
        for (const SelectorItem &item : w.selectors.at(object).items)
            ids.push_back(item.id);
        data.bytes = bytesOf(ids);
    } else if (selector == kCMIOSelectorControlPropertyItemName) {
        // The qualifier is the one item id to name.
        const std::vector<UInt32> ids = uint32sOf(qualifier);
        // No id, several ids or an id not in the list are all refused. This applies to the size
        // query too, so it needs the qualifier as much as the read does.
        const SelectorItem *item = ids.size() == 1 ? findItem(w.selectors.at(object), ids.front()) : nullptr;
        if (item == nullptr)
            return kCMIOHardwareIllegalOperationError;
        if (!item->nameReadable)
            return kCMIOHardwareUnspecifiedError;
        data.bytes.assign(sizeof(CFStringRef), 0);
        data.text = &item->name;
    } else if (selector == kCMIOBooleanControlPropertyValue) {
        data.bytes = bytesOf(w.booleans.at(object).value);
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

// The reference is valid only until the next call is logged, because the vector may then move its
// elements. Callers must finish with it before they notify listeners, which may call the platform
// again. A null address leaves the entry's default address.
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

// The calls come due as the listeners stand now, so a call made later may
// reach a listener removed in between, as on the platform.
void notifyListeners(CMIOObjectID object, CMIOObjectPropertySelector selector)
{
    // A copy: a listener may register or remove listeners.
    const std::vector<Listener> registered = world().listeners;
    const CMIOObjectPropertyAddress address{ selector, kCMIOObjectPropertyScopeGlobal,
                                             kCMIOObjectPropertyElementMain };
    // Runs with the world's lock held by the caller. In AtOnce delivery the listener is called on
    // this same thread under that lock, and one removed by an earlier listener in this round is
    // still called.
    for (const Listener &listener : registered) {
        if (listener.object != object || listener.selector != selector)
            continue;
        const ListenerCall call{ listener.proc, object, address, listener.clientData };
        if (listenerDelivery() == ListenerDelivery::Later)
            listenerThread().post(call);
        else
            call();
    }
}

// Rounds to the nearest multiple of the resolution, with halves going away from zero: at a
// resolution of 0.5, 1.3 becomes 2.6 steps, then 3, and is held as 1.5. The result is not limited
// to the native range.
Float32 heldValue(const FeatureControl &control, Float32 written)
{
    // Written as a negation so that a NaN resolution, like zero or a negative one, leaves the
    // value as written.
    if (!(control.resolution > 0.0))
        return written;
    return Float32(std::round(double(written) / control.resolution) * control.resolution);
}

// A null, released or unknown reference is counted as a bad use and gives null, so callers need no
// check of their own.
CoreMediaIOStandInString *liveString(CFTypeRef reference)
{
    const auto found = world().strings.find(static_cast<const CoreMediaIOStandInString *>(reference));
    if (found == world().strings.end()) {
        ++world().badStringUses;
        return nullptr;
    }
    return found->second.get();
}

// Makes a new object on each call, even for equal text, and the caller has to release each one.
CFStringRef newString(const std::string &text, bool conversionFails)
{
    auto string = std::make_unique<CoreMediaIOStandInString>();
    string->text = text;
    string->conversionFails = conversionFails;
    // Taken before the move below, after which string.get() would be null.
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

// Ids start over, so an id from an earlier test may name another object now. Strings from the old
// world are gone, and using one afterwards counts as a bad use in the new world. Queued listener
// calls are dropped too, but one already running is not waited for.
void reset()
{
    const WorldLock lock(worldMutex());
    world() = World();
    listenerDelivery() = ListenerDelivery::AtOnce;
    listenerThread().dropAll();
}

CMIOObjectID addDevice(const Device &device, std::optional<CMIOObjectID> id)
{
    const WorldLock lock(worldMutex());
    World &w = world();
    // A given id leaves the counter where it is, so the caller must choose one that no other
    // object has or will be given.
    const CMIOObjectID deviceId = id ? *id : w.nextId++;
    w.devices[deviceId] = device;
    w.deviceList.push_back(deviceId);
    return deviceId;
}

CMIOObjectID addDevice(const std::string &name)
{
    const WorldLock lock(worldMutex());
    Device device;
    device.name = name;
    // Takes the lock a second time on the same thread, which the recursive mutex permits.
    return addDevice(device);
}

// The lock covers the lookup only, not what the caller does with the reference. An unknown id
// throws std::out_of_range. The same holds for the accessors of the controls.
Device &device(CMIOObjectID id)
{
    const WorldLock lock(worldMutex());
    return world().devices.at(id);
}

namespace {
// A control object of the device, of the kind `objects` holds.
template<typename Control>
CMIOObjectID addOwnedObject(CMIOObjectID device, std::map<CMIOObjectID, Control> World::*objects, const Control &control)
{
    const WorldLock lock(worldMutex());
    World &w = world();
    const CMIOObjectID id = w.nextId++;
    (w.*objects)[id] = control;
    // Makes the control discoverable. Without this entry it could be read by its id, but its
    // device would not list it.
    w.ownedObjects[device].push_back(id);
    return id;
}
} // namespace

CMIOObjectID addControl(CMIOObjectID device, const FeatureControl &control)
{
    return addOwnedObject(device, &World::controls, control);
}

FeatureControl &control(CMIOObjectID id)
{
    const WorldLock lock(worldMutex());
    return world().controls.at(id);
}

CMIOObjectID addSelectorControl(CMIOObjectID device, const SelectorControl &control)
{
    return addOwnedObject(device, &World::selectors, control);
}

SelectorControl &selectorControl(CMIOObjectID id)
{
    const WorldLock lock(worldMutex());
    return world().selectors.at(id);
}

CMIOObjectID addBooleanControl(CMIOObjectID device, const BooleanControl &control)
{
    return addOwnedObject(device, &World::booleans, control);
}

BooleanControl &booleanControl(CMIOObjectID id)
{
    const WorldLock lock(worldMutex());
    return world().booleans.at(id);
}

// Adds an object that is no control; of its properties only the class can be read. It lets a test
// put something among a device's owned objects that a class filter should leave out.
CMIOObjectID addOwnedObject(CMIOObjectID device, CMIOClassID objectClass)
{
    const WorldLock lock(worldMutex());
    World &w = world();
    const CMIOObjectID id = w.nextId++;
    w.otherObjects[id] = objectClass;
    w.ownedObjects[device].push_back(id);
    return id;
}

void setFault(CMIOObjectID object, CMIOObjectPropertySelector selector, Operation operation, const Fault &fault)
{
    const WorldLock lock(worldMutex());
    world().faults[{ object, selector, operation }] = fault;
}

std::vector<Call> calls()
{
    const WorldLock lock(worldMutex());
    return world().calls;
}

std::vector<Listener> listeners()
{
    const WorldLock lock(worldMutex());
    return world().listeners;
}

void setListenerDelivery(ListenerDelivery delivery)
{
    const WorldLock lock(worldMutex());
    listenerDelivery() = delivery;
}

// Does not take the world's lock, since ListenerThread guards its own state.
void holdListenerCalls(bool held)
{
    listenerThread().hold(held);
}

// Must not be called with the world's lock held: the listener being waited for may need that lock
// to call the platform.
void waitForListenerCalls()
{
    listenerThread().waitUntilSettled();
}

// Skips what a write through the platform goes through: no log entry, fault, settable check or
// rounding to the resolution. The value is stored before listeners are told, so a listener that
// reads it back gets the new one.
void changeFromOutside(CMIOObjectID controlId, Float32 nativeValue)
{
    const WorldLock lock(worldMutex());
    world().controls.at(controlId).nativeValue = nativeValue;
    notifyListeners(controlId, kCMIOFeatureControlPropertyNativeValue);
}

void changeModeFromOutside(CMIOObjectID controlId, UInt32 automaticMode)
{
    const WorldLock lock(worldMutex());
    world().controls.at(controlId).automaticMode = automaticMode;
    notifyListeners(controlId, kCMIOFeatureControlPropertyAutomaticManual);
}

// The item is not checked against the control's list, so a test can also select an id that the
// list does not contain.
void changeItemFromOutside(CMIOObjectID selectorControl, UInt32 item)
{
    const WorldLock lock(worldMutex());
    world().selectors.at(selectorControl).currentItem = item;
    notifyListeners(selectorControl, kCMIOSelectorControlPropertyCurrentItem);
}

// Stores the value as given, so 2 stays 2, while a write through CMIOObjectSetPropertyData() would
// store 1.
void changeSwitchFromOutside(CMIOObjectID booleanControl, UInt32 value)
{
    const WorldLock lock(worldMutex());
    world().booleans.at(booleanControl).value = value;
    notifyListeners(booleanControl, kCMIOBooleanControlPropertyValue);
}

void clearCalls()
{
    const WorldLock lock(worldMutex());
    world().calls.clear();
}

// A running total since reset() that releases do not lower; liveStrings() gives those not yet
// released. Null references handed out are not counted.
std::size_t stringsHandedOut()
{
    const WorldLock lock(worldMutex());
    return world().stringsHandedOut;
}

std::size_t liveStrings()
{
    const WorldLock lock(worldMutex());
    return world().strings.size();
}

std::size_t badStringUses()
{
    const WorldLock lock(worldMutex());
    return world().badStringUses;
}

} // namespace CoreMediaIOStandIn

using namespace CoreMediaIOStandIn;

extern "C" {

OSStatus CMIOObjectGetPropertyDataSize(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                       UInt32 qualifierDataSize, const void *qualifierData,
                                       UInt32 *dataSize)
{
    const WorldLock lock(worldMutex());
    // Logged before any check, so refused calls show up in calls() as well.
    Call &call = logCall(Function::GetPropertyDataSize, objectID, address);
    call.qualifier = copyOf(qualifierData, qualifierDataSize);
    if (address == nullptr || dataSize == nullptr)
        return kCMIOHardwareIllegalOperationError;

    const std::optional<Fault> fault = takeFault(objectID, address->mSelector, Operation::GetDataSize);
    if (fault && fault->status != kCMIOHardwareNoError)
        return fault->status;
    // A fault that carries only a byte count still needs the read to succeed, and then replaces
    // the size. Three ids take 12 bytes, but a byte count of 8 reports 8.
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
    const WorldLock lock(worldMutex());
    Call &call = logCall(Function::GetPropertyData, objectID, address);
    call.qualifier = copyOf(qualifierData, qualifierDataSize);
    call.dataSize = dataSize;
    // Keeps what the caller passed in, since a successful call overwrites it.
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

    // This path comes before the check of the buffer size, so the call reports success even if the
    // buffer is too small for the real data.
    if (fault && fault->byteCount) {
        // A wrong count comes with whatever part of the data fits, never with
        // a string the caller would not know it owns.
        if (property.text == nullptr) {
            // With a count of 16, a buffer of 8 and 12 bytes of data, 8 bytes are copied and 16
            // are reported. The limits keep the copy inside both the buffer and the data.
            const std::size_t copied =
                    std::min<std::size_t>({ *fault->byteCount, dataSize, property.bytes.size() });
            if (copied != 0)
                std::memcpy(data, property.bytes.data(), copied);
        }
        *dataUsed = *fault->byteCount;
        return kCMIOHardwareNoError;
    }
    // Must precede newString(): a refused call would otherwise create a string that no caller
    // knows to release. A larger buffer is accepted, and dataUsed tells how much was filled.
    if (dataSize < property.bytes.size())
        return kCMIOHardwareBadPropertySizeError;
    if (property.text != nullptr) {
        const CFStringRef string =
                property.textIsNull ? nullptr : newString(*property.text, property.conversionFails);
        // Replaces the zero placeholder with the reference itself. Its size is the same, so the
        // check above still holds.
        property.bytes = bytesOf(string);
    }
    // An empty list may come with a null buffer of size 0, which must not reach memcpy.
    if (!property.bytes.empty())
        std::memcpy(data, property.bytes.data(), property.bytes.size());
    *dataUsed = UInt32(property.bytes.size());
    return kCMIOHardwareNoError;
}

OSStatus CMIOObjectSetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                   UInt32 qualifierDataSize, const void *qualifierData, UInt32 dataSize,
                                   const void *data)
{
    const WorldLock lock(worldMutex());
    Call &call = logCall(Function::SetPropertyData, objectID, address);
    call.qualifier = copyOf(qualifierData, qualifierDataSize);
    call.dataSize = dataSize;
    call.data = copyOf(data, dataSize);
    if (address == nullptr || data == nullptr)
        return kCMIOHardwareIllegalOperationError;

    // Only the status of a fault matters for a write; a byte count has no effect here, though the
    // fault is still used up.
    const std::optional<Fault> fault = takeFault(objectID, address->mSelector, Operation::SetData);
    if (fault && fault->status != kCMIOHardwareNoError)
        return fault->status;
    if (!objectExists(objectID))
        return kCMIOHardwareBadObjectError;
    if (!hasProperty(objectID, *address))
        return kCMIOHardwareUnknownPropertyError;
    if (!isSettable(objectID, address->mSelector))
        return kCMIOHardwareIllegalOperationError;
    // Every settable property in this world is one 32-bit value, either UInt32 or Float32.
    if (dataSize != 4)
        return kCMIOHardwareBadPropertySizeError;

    // Copied, not cast, because the caller's pointer need not be aligned for UInt32.
    UInt32 word = 0;
    std::memcpy(&word, data, sizeof(word));
    World &w = world();
    if (address->mSelector == kCMIOSelectorControlPropertyCurrentItem) {
        SelectorControl &target = w.selectors.at(objectID);
        // An unknown item leaves the current one in place and notifies no one.
        if (findItem(target, word) == nullptr)
            return kCMIOHardwareIllegalOperationError;
        target.currentItem = word;
    } else if (address->mSelector == kCMIOBooleanControlPropertyValue) {
        // Any nonzero value is held as 1, so writing 5 reads back as 1.
        w.booleans.at(objectID).value = word != 0 ? 1 : 0;
    } else if (address->mSelector == kCMIOFeatureControlPropertyNativeValue) {
        FeatureControl &target = w.controls.at(objectID);
        Float32 written = 0.0f;
        // Reads the same four bytes again as a float; converting `word` would turn the bit pattern
        // into a number.
        std::memcpy(&written, data, sizeof(written));
        target.nativeValue = heldValue(target, written);
    } else {
        // isSettable() has let through only the automatic mode besides the selectors handled
        // above, so the object is a feature control here.
        w.controls.at(objectID).automaticMode = word;
    }
    // Comes after the value is stored, and also when the new value equals the old one. A listener
    // called from here may log calls, so `call` must not be used past this point.
    notifyListeners(objectID, address->mSelector);
    return kCMIOHardwareNoError;
}

OSStatus CMIOObjectAddPropertyListener(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                       CMIOObjectPropertyListenerProc listener, void *clientData)
{
    const WorldLock lock(worldMutex());
    if (address == nullptr || listener == nullptr)
        return kCMIOHardwareIllegalOperationError;
    if (!objectExists(objectID))
        return kCMIOHardwareBadObjectError;
    if (!hasProperty(objectID, *address))
        return kCMIOHardwareUnknownPropertyError;
    // Duplicates are kept: the same registration made twice is called twice per change and has to
    // be removed twice. Adding and removing listeners is not logged and takes no faults.
    world().listeners.push_back(Listener{ objectID, address->mSelector, listener, clientData });
    return kCMIOHardwareNoError;
}

OSStatus CMIOObjectRemovePropertyListener(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                          CMIOObjectPropertyListenerProc listener, void *clientData)
{
    const WorldLock lock(worldMutex());
    if (address == nullptr)
        return kCMIOHardwareIllegalOperationError;
    std::vector<Listener> &registered = world().listeners;
    // All four parts must match, so one function registered with different client data counts as
    // separate listeners. The first match alone is removed.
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
    const WorldLock lock(worldMutex());
    logCall(Function::HasProperty, objectID, address);
    // The order matters, since hasProperty() needs a valid address and an existing object. No
    // fault is consulted here.
    return address != nullptr && objectExists(objectID) && hasProperty(objectID, *address);
}

// The output parameter hides the helper of the same name, which is why the helper is called by its
// qualified name. On an error the output is left untouched.
OSStatus CMIOObjectIsPropertySettable(CMIOObjectID objectID, const CMIOObjectPropertyAddress *address,
                                      Boolean *isSettable)
{
    const WorldLock lock(worldMutex());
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
    const WorldLock lock(worldMutex());
    logCall(Function::StringGetLength, kCMIOObjectUnknown, nullptr);
    const CoreMediaIOStandInString *string = liveString(theString);
    if (string == nullptr)
        return 0;
    // Counted in UTF-16 units, as CoreFoundation does.
    CFIndex length = 0;
    for (const char byte : string->text) {
        const auto lead = static_cast<unsigned char>(byte);
        // Continuation bytes, of the form 10xxxxxx, are skipped. A lead byte from 0xF0 starts a
        // four-byte sequence, which needs a surrogate pair: C3 A9 counts as 1 and F0 9F 98 80 as
        // 2.
        if ((lead & 0xC0) != 0x80)
            length += lead >= 0xF0 ? 2 : 1;
    }
    return length;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    const WorldLock lock(worldMutex());
    logCall(Function::StringGetMaximumSizeForEncoding, kCMIOObjectUnknown, nullptr);
    if (encoding != kCFStringEncodingUTF8 || length < 0)
        return kCFNotFound;
    // One UTF-16 unit takes at most 3 bytes in UTF-8, and a surrogate pair takes 4, below the 6
    // allowed for its two units. The terminating null is not included, so the caller has to add
    // one byte for CFStringGetCString().
    return length * 3;
}

Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    const WorldLock lock(worldMutex());
    logCall(Function::StringGetCString, kCMIOObjectUnknown, nullptr);
    const CoreMediaIOStandInString *string = liveString(theString);
    // The buffer must hold the text and its terminating null, so "abc" needs 4 bytes. On any
    // failure nothing is written to it.
    if (string == nullptr || string->conversionFails || encoding != kCFStringEncodingUTF8 || buffer == nullptr
        || bufferSize < CFIndex(string->text.size()) + 1)
        return false;
    std::memcpy(buffer, string->text.c_str(), string->text.size() + 1);
    return true;
}

void CFRelease(CFTypeRef cf)
{
    const WorldLock lock(worldMutex());
    logCall(Function::Release, kCMIOObjectUnknown, nullptr);
    // There is no retain count: the first release destroys the string, and a second one finds no
    // entry and counts as a bad use.
    if (liveString(cf) != nullptr)
        world().strings.erase(static_cast<const CoreMediaIOStandInString *>(cf));
}

} // extern "C"
