/*
 * Turns a list of control descriptors into the plain text lines of a diagnostics report. One pass
 * over the list numbers the controls and writes a group of lines for each, with two helpers
 * supplying the words for type and flags. Which lines a control gets depends on its type and on
 * which of its fields are filled, so a reader must look lines up by key and not by position.
 */
#include "controlreport.h"

namespace {
const char *typeName(ControlType type)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a type added later. Until it has a case here, it is reported as "unknown".
    switch (type) {
    case ControlType::Integer:
        return "integer";
    case ControlType::Integer64:
        return "integer64";
    case ControlType::Boolean:
        return "boolean";
    case ControlType::Menu:
        return "menu";
    case ControlType::IntegerMenu:
        return "integer-menu";
    case ControlType::Button:
        return "button";
    case ControlType::String:
        return "string";
    case ControlType::Bitmask:
        return "bitmask";
    }
    return "unknown";
}

QString flagsOf(const NativeControlDescriptor &descriptor)
{
    QStringList flags;
    if (descriptor.readOnly)
        flags << QStringLiteral("read-only");
    if (descriptor.inactive)
        flags << QStringLiteral("inactive");
    if (descriptor.isVolatile)
        flags << QStringLiteral("volatile");
    return flags.isEmpty() ? QStringLiteral("none") : flags.join(QLatin1Char(','));
}
} // namespace

QStringList controlReportLines(const QList<NativeControlDescriptor> &controls)
{
    QStringList lines;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const NativeControlDescriptor &descriptor = controls.at(i);
        // Numbers start at 1, so the first control's lines begin with "Control1.". The lambda
        // below holds this string by reference and must not outlive the iteration.
        const QString prefix = QStringLiteral("Control%1.").arg(i + 1);
        // Key and value filled in one step, so a '%' in a driver's name stays as it is.
        const auto add = [&lines, &prefix](const char *key, const QString &value) {
            lines << QStringLiteral("%1%2: %3").arg(prefix, QLatin1String(key), value);
        };
        add("Id", descriptor.id.text());
        add("Name", descriptor.label);
        if (!descriptor.group.isEmpty())
            add("Group", descriptor.group);
        add("Type", QLatin1String(typeName(descriptor.type)));
        // A string control's value is in `text`, so it gets no range or initial value. A button
        // gets no value lines at all, only those that do not depend on a value.
        if (descriptor.type == ControlType::String) {
            add("Value", descriptor.text);
        } else if (descriptor.type != ControlType::Button) {
            add("Range", QStringLiteral("%1..%2 step %3")
                                 .arg(QString::number(descriptor.minimum), QString::number(descriptor.maximum),
                                      QString::number(descriptor.step)));
            add("Value", QString::number(descriptor.value));
            add("InitialValue", QString::number(descriptor.initialValue));
        }
        if (descriptor.supportsAutomatic)
            add("Automatic", descriptor.automatic ? QStringLiteral("true") : QStringLiteral("false"));
        add("Flags", flagsOf(descriptor));
        if (!descriptor.menuItems.isEmpty()) {
            // Each item is written with its own index, not its place in the list, so gaps stay
            // visible: items 1 and 3 appear as "1=...; 3=...".
            QStringList items;
            for (const ControlMenuItem &item : descriptor.menuItems)
                items << QStringLiteral("%1=%2").arg(QString::number(item.index), item.name);
            add("Menu", items.join(QStringLiteral("; ")));
        }
    }
    return lines;
}
