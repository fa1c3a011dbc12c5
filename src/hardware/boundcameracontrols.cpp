#include "boundcameracontrols.h"

#include "nativescale.h"

#include <algorithm>

namespace {

double nativeFromNormalized(qint64 normalized, double minimum, double maximum, double step)
{
    if (step > 0.0)
        return double(steppedNativeFromNormalized(normalized, qint64(minimum), qint64(maximum), qint64(step)));
    return continuousNativeFromNormalized(normalized, minimum, maximum);
}

} // namespace

bool BoundCameraControls::open(const QByteArray &deviceId, const QString &deviceName)
{
    close();

    const IdMatch byId = deviceId.isEmpty() ? IdMatch::Unknown : bindDeviceById(deviceId);
    const bool byName = byId == IdMatch::Unknown;
    const bool bound = byName ? bindDeviceByName(deviceName) : byId == IdMatch::Bound;
    if (!bound) {
        releaseDevice();
        errorText = QString::fromUtf8(messages.deviceNotFound).arg(deviceName);
        return false;
    }

    bindControls();
    if (descriptors.isEmpty()) {
        // A camera unplugged while its controls were read is gone, not lacking controls.
        errorText = deviceLost() ? QString::fromUtf8(messages.deviceNotFound).arg(deviceName)
                                 : QString::fromUtf8(messages.noUsableControls);
        releaseDevice();
        return false;
    }
    if (byName && !deviceId.isEmpty()) {
        // Bound, but perhaps to the wrong one of two cameras of that name.
        errorText = QString::fromUtf8(messages.boundByName).arg(QString::fromUtf8(deviceId), deviceName);
    }
    followChanges();
    return true;
}

void BoundCameraControls::close()
{
    releaseDevice();
    errorText.clear();
    descriptors.clear();
    ranges.clear();
}

void BoundCameraControls::addControl(int key, const NativeControlReading &reading)
{
    const qint64 value = normalizedFromNative(reading.value, reading.minimum, reading.maximum);
    NativeControlDescriptor descriptor;
    descriptor.key = key;
    descriptor.label = controlLabel(key);
    descriptor.minimum = normalizedMinimum;
    descriptor.maximum = normalizedMaximum;
    descriptor.step = 1;
    descriptor.initialValue = value;
    descriptor.value = value;
    descriptor.supportsAutomatic = reading.supportsAutomatic;
    descriptor.automatic = reading.automatic;
    descriptor.initialAutomatic = reading.automatic;
    descriptors.append(descriptor);

    ranges.insert(key, NativeRange{ reading.minimum, reading.maximum, reading.step, reading.value,
                                    reading.supportsAutomatic });
}

void BoundCameraControls::takeNativeRange(int key, double minimum, double maximum, double step)
{
    const auto range = ranges.find(key);
    if (range == ranges.end() || !(maximum > minimum))
        return;
    range->minimum = minimum;
    range->maximum = maximum;
    range->step = step;
}

bool BoundCameraControls::takeCameraState(int key, std::optional<double> native, std::optional<bool> automatic)
{
    NativeControlDescriptor *descriptor = descriptorOf(key);
    const auto range = ranges.constFind(key);
    if (!descriptor || range == ranges.constEnd())
        return false;
    const qint64 value = native ? normalizedFromNative(*native, range->minimum, range->maximum) : descriptor->value;
    const bool mode = automatic.value_or(descriptor->automatic);
    if (value == descriptor->value && mode == descriptor->automatic)
        return false;
    descriptor->value = value;
    descriptor->automatic = mode;
    return true;
}

bool BoundCameraControls::setValue(NativeControlKey key, qint64 value)
{
    const auto range = ranges.constFind(key);
    if (range == ranges.constEnd())
        return fail(NativeControlMessages::unknownControl);
    const qint64 clamped = qBound(normalizedMinimum, value, normalizedMaximum);
    return writeValue(key, *range, nativeFromNormalized(clamped, range->minimum, range->maximum, range->step),
                      clamped);
}

bool BoundCameraControls::restoreInitialValue(NativeControlKey key)
{
    const auto range = ranges.constFind(key);
    if (range == ranges.constEnd())
        return fail(NativeControlMessages::unknownControl);
    return writeValue(key, *range, range->initial,
                      normalizedFromNative(range->initial, range->minimum, range->maximum));
}

bool BoundCameraControls::writeValue(NativeControlKey key, const NativeRange &range, double native,
                                     qint64 normalized)
{
    // Many drivers refuse or ignore a value written while the control is
    // automatic, so the switch to manual is written every time.
    if (range.hasAutomatic && !writeAutomatic(key, false))
        return fail(NativeControlMessages::manualModeRefused);
    if (!writeNativeValue(key, native))
        return fail(NativeControlMessages::valueRefused);

    if (NativeControlDescriptor *descriptor = descriptorOf(key)) {
        descriptor->value = normalized;
        descriptor->automatic = false;
    }
    errorText.clear();
    return true;
}

bool BoundCameraControls::setAutomatic(NativeControlKey key, bool enabled)
{
    const auto range = ranges.constFind(key);
    if (range == ranges.constEnd() || !range->hasAutomatic)
        return fail(NativeControlMessages::noAutomaticMode);
    if (!writeAutomatic(key, enabled))
        return fail(NativeControlMessages::automaticModeRefused);

    // The value is not read back: the camera may keep drifting while automatic.
    if (NativeControlDescriptor *descriptor = descriptorOf(key))
        descriptor->automatic = enabled;
    errorText.clear();
    return true;
}

NativeControlDescriptor *BoundCameraControls::descriptorOf(int key)
{
    const auto found = std::find_if(descriptors.begin(), descriptors.end(),
                                    [key](const NativeControlDescriptor &descriptor) { return descriptor.key == key; });
    return found == descriptors.end() ? nullptr : &*found;
}

bool BoundCameraControls::fail(const char *message)
{
    errorText = QString::fromUtf8(message);
    return false;
}
