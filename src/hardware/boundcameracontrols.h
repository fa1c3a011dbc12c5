#pragma once

// What every back end does alike, written once: binding a camera by its id
// and else by its name, the descriptors of its controls and their native
// ranges, the mapping onto the 0..1000 scale, the order of a write (manual
// mode first, then the value), lastError(), and taking in the changes the
// camera reports. A back end supplies the platform calls behind the hooks.

#include "nativecameracontrols.h"

#include <QHash>

#include <optional>

// One control as a back end read it when binding it.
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
    bool setValue(NativeControlKey key, qint64 value) final;
    bool restoreInitialValue(NativeControlKey key) final;
    bool setAutomatic(NativeControlKey key, bool enabled) final;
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
    // Reads the bound camera's controls and hands each usable one to
    // addControl(), in the back end's table order.
    virtual void bindControls() = 0;
    // Whether the bound camera went away while its controls were read.
    virtual bool deviceLost() const { return false; }
    // Starts reporting the camera's own changes through takeCameraState().
    virtual void followChanges() = 0;
    // Lets go of the camera and of everything the back end holds for it.
    virtual void releaseDevice() = 0;
    virtual bool writeNativeValue(NativeControlKey key, double native) = 0;
    virtual bool writeAutomatic(NativeControlKey key, bool automatic) = 0;

    bool isBound(int key) const { return ranges.contains(key); }
    void addControl(int key, const NativeControlReading &reading);
    // A new native range the camera reported for a bound control; ignored
    // unless maximum > minimum.
    void takeNativeRange(int key, double minimum, double maximum, double step);
    // A state the camera reported for a bound control; whether it differs
    // from what controls() held.
    bool takeCameraState(int key, std::optional<double> native, std::optional<bool> automatic);

private:
    struct NativeRange
    {
        double minimum = 0.0;
        double maximum = 0.0;
        double step = 0.0;
        double initial = 0.0; // as read at open, for an exact restore
        bool hasAutomatic = false;
    };

    bool writeValue(NativeControlKey key, const NativeRange &range, double native, qint64 normalized);
    NativeControlDescriptor *descriptorOf(int key);
    bool fail(const char *message);

    BackEndMessages messages;
    QString errorText;
    QList<NativeControlDescriptor> descriptors;
    QHash<int, NativeRange> ranges;
};
