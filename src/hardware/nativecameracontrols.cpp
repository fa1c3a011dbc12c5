#include "nativecameracontrols.h"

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
