#include "nativecameracontrols.h"

int ControlId::key() const
{
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    // Only the exact decimal form names a key: "07" or "+7" is some other name.
    if (!isNumber || number < Brightness || number > Focus || QString::number(number) != name)
        return extraControlKey;
    return number;
}

QString controlLabel(int key)
{
    for (const ControlLabel &entry : controlLabels) {
        if (entry.key == key)
            return QString::fromUtf8(entry.label);
    }
    return {};
}

bool offersControl(const QList<NativeControlDescriptor> &controls, int key)
{
    for (const NativeControlDescriptor &descriptor : controls) {
        if (descriptor.key == key)
            return true;
    }
    return false;
}

const NativeControlDescriptor *findControl(const QList<NativeControlDescriptor> &controls, const ControlId &id)
{
    for (const NativeControlDescriptor &descriptor : controls) {
        if (descriptor.id == id)
            return &descriptor;
    }
    return nullptr;
}
