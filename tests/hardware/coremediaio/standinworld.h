/*
 * Builds the controls that tests put into the in-memory platform and turns what comes back into
 * text and lists that are easy to compare. The builders return plain values, which a test can
 * still change before adding them to a camera. In the other direction, recorded platform calls
 * become one line each or are picked out by function and selector, and descriptors become lines or
 * keys. No state is kept here: the call record belongs to the platform model, so a test interested
 * in one step clears it just before that step.
 */
#pragma once

// Helpers for tests that drive MacCameraControls against the in-memory
// CoreMediaIO stand-in: building cameras, and reading back what the back end
// asked the platform.

#include "standinmodel.h"
#include "hardware/coremediaio/coremediaiocontrols.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <cstring>
#include <utility>
#include <vector>

namespace StandInWorld {

using namespace CoreMediaIOStandIn;

// The parameter is a reference to an array of five chars, so only a literal of exactly four
// characters fits; shorter codes are padded, as in "pan ". The value is not checked against the
// range, which lets a test place it outside.
inline FeatureControl featureControl(const char (&controlClass)[5], double minimum, double maximum, float value)
{
    FeatureControl control;
    control.controlClass = fourCharCode(controlClass);
    control.nativeMinimum = minimum;
    control.nativeMaximum = maximum;
    control.nativeValue = value;
    return control;
}

// The fixed range puts the value 0 in the middle, which the back end shows as 500 of 0..1000.
inline FeatureControl automaticControl(const char (&controlClass)[5], UInt32 mode)
{
    FeatureControl control = featureControl(controlClass, -64.0, 64.0, 0.0f);
    control.hasAutomaticMode = true;
    control.automaticMode = mode;
    return control;
}

inline SelectorControl selectorControl(const char (&controlClass)[5], std::vector<SelectorItem> items, UInt32 current)
{
    SelectorControl control;
    control.controlClass = fourCharCode(controlClass);
    control.items = std::move(items);
    control.currentItem = current;
    return control;
}

// The value is stored as given and need not be 0 or 1; a test passes 3 to check that it reads as
// on.
inline BooleanControl booleanControl(const char (&controlClass)[5], UInt32 value)
{
    BooleanControl control;
    control.controlClass = fourCharCode(controlClass);
    control.value = value;
    return control;
}

inline QString codeText(UInt32 code)
{
    // The bytes are taken from the highest down, so 0x70616e20 becomes "pan " with its trailing
    // space. The zero at the end is needed because fromLatin1 reads up to it.
    const char text[] = { char(code >> 24), char(code >> 16), char(code >> 8), char(code), '\0' };
    return QString::fromLatin1(text);
}

// One line per platform call, e.g. "get 257 'fcnv'" or "release".
inline QString describe(const Call &call)
{
    // Indexed by the numeric value of Function, so the order here must follow the order of its
    // enumerators.
    static const char *const verbs[] = { "size", "get", "set", "has", "settable",
                                         "length", "maxsize", "cstring", "release" };
    const QString verb = QString::fromLatin1(verbs[int(call.function)]);
    // Calls from StringGetLength onwards work on a string, not on an object's property, so there
    // is no object or selector to print. This relies on the string functions standing last in the
    // enumeration.
    if (int(call.function) >= int(Function::StringGetLength))
        return verb;
    return QStringLiteral("%1 %2 '%3'").arg(verb).arg(call.object).arg(codeText(call.address.mSelector));
}

// A snapshot: calls recorded afterwards do not appear in the list.
inline QStringList trace()
{
    QStringList lines;
    for (const Call &call : calls())
        lines.append(describe(call));
    return lines;
}

// The object is not compared, so calls to different controls come back together in call order; a
// caller that cares looks at the object of the entry.
inline std::vector<Call> callsTo(Function function, CMIOObjectPropertySelector selector)
{
    std::vector<Call> found;
    for (const Call &call : calls()) {
        if (call.function == function && call.address.mSelector == selector)
            found.push_back(call);
    }
    return found;
}

template<typename T>
T writtenAs(const Call &call)
{
    T value{};
    // Data of another size gives T's zero value, which looks the same as a zero really written. T
    // must be trivially copyable for the memcpy.
    if (call.data.size() == sizeof(T))
        std::memcpy(&value, call.data.data(), sizeof(T));
    return value;
}

inline QString describe(const NativeControlDescriptor &d)
{
    return QStringLiteral("key %1 \"%2\" %3..%4 step %5, value %6 (initially %7), automatic %8/%9/%10")
            .arg(d.key)
            .arg(d.label)
            .arg(d.minimum)
            .arg(d.maximum)
            .arg(d.step)
            .arg(d.value)
            .arg(d.initialValue)
            .arg(int(d.supportsAutomatic))
            .arg(int(d.automatic))
            .arg(int(d.initialAutomatic));
}

// Keeps the order of the descriptors, so comparing the result checks their order too.
inline QStringList describe(const QList<NativeControlDescriptor> &descriptors)
{
    QStringList lines;
    for (const NativeControlDescriptor &descriptor : descriptors)
        lines.append(describe(descriptor));
    return lines;
}

// Controls beyond the twelve all share extraControlKey and show up here as that key; namedKeysOf
// leaves them out.
inline QList<int> keysOf(const QList<NativeControlDescriptor> &descriptors)
{
    QList<int> keys;
    for (const NativeControlDescriptor &descriptor : descriptors)
        keys.append(descriptor.key);
    return keys;
}

// The keys of the twelve named controls among the descriptors.
inline QList<int> namedKeysOf(const QList<NativeControlDescriptor> &descriptors)
{
    QList<int> keys;
    for (const NativeControlDescriptor &descriptor : descriptors) {
        if (descriptor.key != extraControlKey)
            keys.append(descriptor.key);
    }
    return keys;
}

inline QString typeName(ControlType type)
{
    // Indexed by the numeric value of ControlType, so a new type has to be added here at the same
    // position.
    static const char *const names[] = { "Integer", "Integer64", "Boolean", "Menu",
                                         "IntegerMenu", "Button", "String", "Bitmask" };
    return QString::fromLatin1(names[int(type)]);
}

// A control beyond the twelve as the panel sees it, in one line, e.g.
// cmio-70616e20-676c6f62-0 "Pan" [Feature Controls] Integer -180..180 value 30
inline QString describeExtra(const NativeControlDescriptor &d)
{
    // The call with four strings fills %1 to %4 in one go; the calls after it each fill the lowest
    // number left, so their order matters.
    QString line = QStringLiteral("%1 \"%2\" [%3] %4 %5..%6 value %7")
                           .arg(d.id.text(), d.label, d.group, typeName(d.type))
                           .arg(d.minimum)
                           .arg(d.maximum)
                           .arg(d.value);
    // The optional parts are added only when they differ from the plain case, in a fixed order:
    // step, read-only, mode, menu items.
    if (d.step != 1)
        line += QStringLiteral(" step %1").arg(d.step);
    if (d.readOnly)
        line += QStringLiteral(" read-only");
    if (d.supportsAutomatic)
        line += d.automatic ? QStringLiteral(" automatic") : QStringLiteral(" manual");
    for (const ControlMenuItem &item : d.menuItems)
        line += QStringLiteral(" | %1 %2").arg(item.index).arg(item.name);
    return line;
}

inline QStringList describeExtras(const QList<NativeControlDescriptor> &descriptors)
{
    QStringList lines;
    for (const NativeControlDescriptor &descriptor : descriptors) {
        if (descriptor.key == extraControlKey)
            lines.append(describeExtra(descriptor));
    }
    return lines;
}

// The pointer leads into the list passed in, so that list must outlive it; do not pass a
// temporary.
inline const NativeControlDescriptor *descriptorFor(const QList<NativeControlDescriptor> &descriptors, int key)
{
    for (const NativeControlDescriptor &descriptor : descriptors) {
        if (descriptor.key == key)
            return &descriptor;
    }
    return nullptr;
}

// Rows of a table of cases the test keeps itself, each named after its case
// and carrying the case's index in the column "index".
template<typename Case>
void addCaseRows(const std::vector<Case> &cases)
{
    // The column carries an index because a case may hold things such as a std::function; the test
    // function looks the case up again in the same table.
    QTest::addColumn<int>("index");
    for (std::size_t index = 0; index < cases.size(); ++index)
        QTest::newRow(cases[index].name) << int(index);
}

inline QString message(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace StandInWorld
