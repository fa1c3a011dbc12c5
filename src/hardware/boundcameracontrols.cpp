/*
 * Binds one camera, holds its controls and carries out the writes to them, leaving the platform
 * calls to virtual hooks. Opening lets the hooks fill two containers tied by control id:
 * descriptors, the list callers see, and ranges, the native limits used for conversion. A write
 * looks its control up in both, converts or clamps the value, switches the control to manual where
 * it has an automatic mode, then stores what the camera reports back. Changes from the camera
 * enter through the take functions, which tell the caller whether anything differs. Failures
 * return false and leave their reason in errorText.
 */
#include "boundcameracontrols.h"

#include "nativescale.h"

#include <algorithm>

namespace {

// Rounds to whole steps only when the control has a step; a step of 0 means that any value in the
// range is allowed, so fractions must survive the conversion.
double nativeFromNormalized(qint64 normalized, double minimum, double maximum, double step)
{
    if (step > 0.0)
        return double(steppedNativeFromNormalized(normalized, qint64(minimum), qint64(maximum), qint64(step)));
    return continuousNativeFromNormalized(normalized, minimum, maximum);
}

bool isMenu(ControlType type)
{
    return type == ControlType::Menu || type == ControlType::IntegerMenu;
}

} // namespace

bool BoundCameraControls::open(const QByteArray &deviceId, const QString &deviceName)
{
    close();

    // Three outcomes matter here: Bound goes on, Unusable fails without trying the name, and only
    // Unknown, which an empty id also gives, falls back to the name.
    const IdMatch byId = deviceId.isEmpty() ? IdMatch::Unknown : bindDeviceById(deviceId);
    const bool byName = byId == IdMatch::Unknown;
    const bool bound = byName ? bindDeviceByName(deviceName) : byId == IdMatch::Bound;
    if (!bound) {
        // Fetched before releaseDevice(), which drops what the back end holds and could take the
        // reason with it.
        const QString failure = bindFailure();
        releaseDevice();
        errorText = failure.isEmpty() ? QString::fromUtf8(messages.deviceNotFound).arg(deviceName) : failure;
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
    // A true result can therefore come with a non-empty errorText: the text is a notice here, and
    // the next successful write clears it.
    if (byName && !deviceId.isEmpty()) {
        // Bound, but perhaps to the wrong one of two cameras of that name.
        errorText = QString::fromUtf8(messages.boundByName).arg(QString::fromUtf8(deviceId), deviceName);
    }
    // Comes last because a reported change is looked up in descriptors and ranges; one arriving
    // before they are filled would be dropped as unknown.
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
    const NativeRange range{ reading.minimum, reading.maximum, reading.step, reading.value,
                             reading.supportsAutomatic, true };
    NativeControlDescriptor descriptor;
    descriptor.key = key;
    descriptor.id = ControlId(NativeControlKey(key));
    descriptor.label = controlLabel(key);
    descriptor.minimum = normalizedMinimum;
    descriptor.maximum = normalizedMaximum;
    descriptor.step = 1;
    // Needs the range, since the 0..1000 value is computed from the native reading; initialValue
    // is copied only afterwards.
    holdNativeValue(descriptor, range, reading.value);
    descriptor.initialValue = descriptor.value;
    descriptor.supportsAutomatic = reading.supportsAutomatic;
    descriptor.automatic = reading.automatic;
    descriptor.initialAutomatic = reading.automatic;
    // The twelve are listed first, in controlLabels order, whenever they were found.
    const auto firstExtra = std::find_if(descriptors.begin(), descriptors.end(),
                                         [](const NativeControlDescriptor &d) { return d.key == extraControlKey; });
    // With no extra control in the list yet, firstExtra is the end and this appends. Otherwise the
    // new entry lands just before the extras, whatever order the two kinds are added in.
    descriptors.insert(firstExtra, descriptor);
    ranges.insert(descriptor.id, range);
}

void BoundCameraControls::addExtraControl(NativeControlDescriptor descriptor)
{
    // The first control with a given id wins; a duplicate or an empty id is dropped, so that an id
    // leads to one descriptor and one range.
    if (descriptor.id.isEmpty() || ranges.contains(descriptor.id))
        return;
    descriptor.key = extraControlKey;
    descriptor.nativeValue = double(descriptor.value);
    descriptor.initialValue = descriptor.value;
    descriptor.initialAutomatic = descriptor.automatic;
    ranges.insert(descriptor.id, NativeRange{ double(descriptor.minimum), double(descriptor.maximum),
                                              double(descriptor.step), double(descriptor.value),
                                              descriptor.supportsAutomatic, false });
    descriptors.append(descriptor);
}

void BoundCameraControls::takeNativeRange(const ControlId &id, double minimum, double maximum, double step)
{
    const auto range = ranges.find(id);
    // Written as a negation so that a NaN limit is rejected too, which maximum <= minimum would
    // let through.
    if (range == ranges.end() || !(maximum > minimum))
        return;
    range->minimum = minimum;
    range->maximum = maximum;
    range->step = step;
    // A named control keeps 0..1000 towards callers, so only its hidden range changes. The others
    // show their native limits, with a step of at least 1: a reported step of 0 becomes 1 in the
    // descriptor but stays 0 in the range.
    if (!range->named) {
        if (NativeControlDescriptor *descriptor = descriptorOf(id)) {
            descriptor->minimum = qint64(minimum);
            descriptor->maximum = qint64(maximum);
            descriptor->step = qMax<qint64>(qint64(step), 1);
        }
    }
}

bool BoundCameraControls::takeCameraState(const ControlId &id, std::optional<double> native,
                                          std::optional<bool> automatic)
{
    NativeControlDescriptor *descriptor = descriptorOf(id);
    const auto range = ranges.constFind(id);
    if (!descriptor || range == ranges.constEnd())
        return false;
    const NativeControlDescriptor before = *descriptor;
    if (native)
        holdNativeValue(*descriptor, *range, *native);
    if (automatic)
        descriptor->automatic = *automatic;
    // Both scales are compared because a native range with more than 1001 values must map several
    // of them to the same normalized one; such a small change shows in nativeValue alone.
    return descriptor->nativeValue != before.nativeValue || descriptor->value != before.value
            || descriptor->automatic != before.automatic;
}

bool BoundCameraControls::takeControlState(const ControlId &id, std::optional<qint64> value,
                                           std::optional<bool> inactive, std::optional<QString> text)
{
    NativeControlDescriptor *descriptor = descriptorOf(id);
    if (!descriptor)
        return false;
    const NativeControlDescriptor before = *descriptor;
    if (value) {
        descriptor->value = *value;
        descriptor->nativeValue = double(*value);
    }
    if (inactive)
        descriptor->inactive = *inactive;
    if (text)
        descriptor->text = *text;
    // nativeValue needs no comparison of its own, being set from value above.
    return descriptor->value != before.value || descriptor->inactive != before.inactive
            || descriptor->text != before.text;
}

bool BoundCameraControls::setValue(const ControlId &id, qint64 value)
{
    const auto range = ranges.constFind(id);
    const NativeControlDescriptor *descriptor = descriptorOf(id);
    if (range == ranges.constEnd() || !descriptor)
        return fail(NativeControlMessages::unknownControl);
    if (range->named) {
        // Out-of-range requests are clamped, not refused: 1200 is written as 1000.
        const qint64 clamped = qBound(normalizedMinimum, value, normalizedMaximum);
        return writeNamedValue(id, *range, nativeFromNormalized(clamped, range->minimum, range->maximum, range->step));
    }
    // Pressing a button ignores the value asked for.
    if (descriptor->type == ControlType::Button)
        return writeOtherValue(id, *range, 1);
    const qint64 clamped = qBound(descriptor->minimum, value, descriptor->maximum);
    // Menu indexes may have gaps. With items 0, 1 and 3 in a range of 0 to 3, a request for 7 is
    // clamped to 3 and written, while 2 is refused.
    if (isMenu(descriptor->type)
        && std::none_of(descriptor->menuItems.cbegin(), descriptor->menuItems.cend(),
                        [clamped](const ControlMenuItem &item) { return item.index == clamped; }))
        return fail(NativeControlMessages::valueRefused);
    return writeOtherValue(id, *range, clamped);
}

bool BoundCameraControls::restoreInitialValue(const ControlId &id)
{
    const auto range = ranges.constFind(id);
    const NativeControlDescriptor *descriptor = descriptorOf(id);
    if (range == ranges.constEnd() || !descriptor)
        return fail(NativeControlMessages::unknownControl);
    // Uses the native reading kept at open, as going through the 0..1000 value could land beside
    // the original.
    if (range->named)
        return writeNamedValue(id, *range, range->initial);
    if (descriptor->type == ControlType::Button)
        return fail(NativeControlMessages::notWritable);
    return writeOtherValue(id, *range, descriptor->initialValue);
}

// Expects an id already found in both containers, as setValue() and restoreInitialValue() check,
// because the descriptor is dereferenced without a test. If the value is refused after the mode
// switch, the control stays manual and its old value stays held.
bool BoundCameraControls::writeNamedValue(const ControlId &id, const NativeRange &range, double native)
{
    if (!leaveAutomaticMode(id, range))
        return false;
    if (!writeNativeValue(id, native))
        return fail(NativeControlMessages::valueRefused);
    holdNativeValue(*descriptorOf(id), range, readNativeValue(id).value_or(native));
    errorText.clear();
    return true;
}

bool BoundCameraControls::writeOtherValue(const ControlId &id, const NativeRange &range, qint64 value)
{
    NativeControlDescriptor *descriptor = descriptorOf(id);
    // Tested before the mode switch, so a control that cannot be written keeps its automatic mode.
    if (descriptor->readOnly || descriptor->type == ControlType::String || descriptor->type == ControlType::Bitmask)
        return fail(NativeControlMessages::notWritable);
    if (!leaveAutomaticMode(id, range))
        return false;
    if (!writeControlValue(id, value))
        return fail(NativeControlMessages::valueRefused);
    // A button has no state to hold or read back.
    if (descriptor->type != ControlType::Button) {
        descriptor->value = readControlValue(id).value_or(value);
        descriptor->nativeValue = double(descriptor->value);
    }
    errorText.clear();
    return true;
}

// Many drivers refuse or ignore a value written while the control is
// automatic, so the switch to manual is written before every value.
bool BoundCameraControls::leaveAutomaticMode(const ControlId &id, const NativeRange &range)
{
    if (!range.hasAutomatic)
        return true;
    // Written even if the descriptor already says manual.
    if (!writeAutomatic(id, false))
        return fail(NativeControlMessages::manualModeRefused);
    // Whatever becomes of the value, the camera is in manual mode now.
    descriptorOf(id)->automatic = false;
    return true;
}

bool BoundCameraControls::setAutomatic(const ControlId &id, bool enabled)
{
    const auto range = ranges.constFind(id);
    // An unknown id gets the same message as a control without an automatic mode.
    if (range == ranges.constEnd() || !range->hasAutomatic)
        return fail(NativeControlMessages::noAutomaticMode);
    if (!writeAutomatic(id, enabled))
        return fail(NativeControlMessages::automaticModeRefused);

    // The value is not read back: the camera may keep drifting while automatic.
    if (NativeControlDescriptor *descriptor = descriptorOf(id))
        descriptor->automatic = enabled;
    errorText.clear();
    return true;
}

void BoundCameraControls::holdNativeValue(NativeControlDescriptor &descriptor, const NativeRange &range,
                                          double native) const
{
    descriptor.nativeValue = native;
    // The unrounded figure stays in nativeValue; for a control off the normalized scale, value
    // drops the fraction, so 2.7 is held as 2.
    descriptor.value = range.named ? normalizedFromNative(native, range.minimum, range.maximum) : qint64(native);
}

// Returns a pointer into the list, or nullptr for an unknown id. Inserting into or clearing
// descriptors invalidates it, so it must not be kept across either.
NativeControlDescriptor *BoundCameraControls::descriptorOf(const ControlId &id)
{
    const auto found = std::find_if(descriptors.begin(), descriptors.end(),
                                    [&id](const NativeControlDescriptor &descriptor) { return descriptor.id == id; });
    return found == descriptors.end() ? nullptr : &*found;
}

// Returns false so that callers can record the reason and leave in one statement.
bool BoundCameraControls::fail(const char *message)
{
    errorText = QString::fromUtf8(message);
    return false;
}
