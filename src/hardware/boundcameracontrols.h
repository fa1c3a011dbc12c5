#pragma once

// What every back end does alike, written once: binding a camera by its id
// and else by its name, the descriptors of its controls and their native
// ranges, the mapping of the twelve named controls onto the 0..1000 scale,
// the order of a write (manual mode first, then the value, then what the
// camera made of it), lastError(), and taking in the changes the camera
// reports. A back end supplies the platform calls behind the hooks.

#include "nativecameracontrols.h"

#include <QHash>

#include <optional>

// One of the twelve named controls as a back end read it when binding it.
struct NativeControlReading
{
    double minimum = 0.0;
    double maximum = 0.0;
    double step = 0.0; // 0: any value in the range; else whole steps above minimum
    double value = 0.0;
    bool supportsAutomatic = false;
    bool automatic = false;
};

// The lastError() texts that name the platform interface.
struct BackEndMessages
{
    const char *deviceNotFound; // %1: the camera's name
    const char *noUsableControls;
    const char *boundByName; // %1: the id asked for, %2: the name that chose the camera
};

class BoundCameraControls : public NativeCameraControls
{
public:
    bool open(const QByteArray &deviceId, const QString &deviceName) final;
    void close() final;
    QList<NativeControlDescriptor> controls() const final { return descriptors; }
    bool setValue(const ControlId &id, qint64 value) final;
    bool restoreInitialValue(const ControlId &id) final;
    bool setAutomatic(const ControlId &id, bool enabled) final;
    QString lastError() const final { return errorText; }

protected:
    explicit BoundCameraControls(const BackEndMessages &messages) : messages(messages) { }

    enum class IdMatch {
        Bound,
        Unusable, // a camera has the id but cannot be bound; no other is tried
        Unknown, // no camera has the id
    };
    virtual IdMatch bindDeviceById(const QByteArray &deviceId) = 0;
    // The first camera named deviceName, ignoring case.
    virtual bool bindDeviceByName(const QString &deviceName) = 0;
    // Why the last bindDeviceById/bindDeviceByName found no usable camera,
    // when the platform said more than "not found" (a node without
    // permission); empty for the deviceNotFound message.
    virtual QString bindFailure() const { return {}; }
    // Reads the bound camera's controls and hands each usable one to
    // addControl() (the twelve, in controlLabels order) or addExtraControl()
    // (the others, in the driver's order).
    virtual void bindControls() = 0;
    // Whether the bound camera went away while its controls were read.
    virtual bool deviceLost() const { return false; }
    // Starts reporting the camera's own changes through takeCameraState()
    // and takeControlState().
    virtual void followChanges() = 0;
    // Lets go of the camera and of everything the back end holds for it.
    virtual void releaseDevice() = 0;
    // The twelve: native values in the control's own units.
    virtual bool writeNativeValue(const ControlId &id, double native) = 0;
    // Every other control: the value as its descriptor holds it.
    virtual bool writeControlValue(const ControlId &id, qint64 value) = 0;
    virtual bool writeAutomatic(const ControlId &id, bool automatic) = 0;
    // What the camera holds after a write, where the platform can say: a
    // camera may round a value to its steps or its own precision. nullopt:
    // the value written is taken as held.
    virtual std::optional<double> readNativeValue(const ControlId &) { return std::nullopt; }
    virtual std::optional<qint64> readControlValue(const ControlId &) { return std::nullopt; }

    bool isBound(const ControlId &id) const { return ranges.contains(id); }
    void addControl(int key, const NativeControlReading &reading);
    // A control beyond the twelve: its descriptor as read, on its native
    // scale; the initial value and mode are taken from it.
    void addExtraControl(NativeControlDescriptor descriptor);
    // A new native range the camera reported for a bound control; ignored
    // unless maximum > minimum.
    void takeNativeRange(const ControlId &id, double minimum, double maximum, double step);
    // A state the camera reported for one of the twelve; whether it differs
    // from what controls() held.
    bool takeCameraState(const ControlId &id, std::optional<double> native, std::optional<bool> automatic);
    // The same for any other control.
    bool takeControlState(const ControlId &id, std::optional<qint64> value, std::optional<bool> inactive,
                          std::optional<QString> text = std::nullopt);

private:
    struct NativeRange
    {
        double minimum = 0.0;
        double maximum = 0.0;
        double step = 0.0;
        double initial = 0.0; // as read at open, for an exact restore
        bool hasAutomatic = false;
        bool named = true; // one of the twelve, on the normalised scale
    };

    bool writeNamedValue(const ControlId &id, const NativeRange &range, double native);
    bool writeOtherValue(const ControlId &id, const NativeRange &range, qint64 value);
    bool leaveAutomaticMode(const ControlId &id, const NativeRange &range);
    // The descriptor's value and native value for a native value of the control.
    void holdNativeValue(NativeControlDescriptor &descriptor, const NativeRange &range, double native) const;
    NativeControlDescriptor *descriptorOf(const ControlId &id);
    bool fail(const char *message);

    BackEndMessages messages;
    QString errorText;
    QList<NativeControlDescriptor> descriptors;
    QHash<ControlId, NativeRange> ranges;
};
