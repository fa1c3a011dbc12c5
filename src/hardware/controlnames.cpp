/*
 * Turns a control's key into the name shown to the user, and tells lens controls from the rest so
 * the panel can place their rows.
 */
#include "controlnames.h"

#include <QCoreApplication>

QString controlDisplayName(const NativeControlDescriptor &descriptor)
{
    switch (descriptor.key) {
    case Brightness:
        // The context has to match the one in the translation files; under another, Qt finds no
        // entry and shows the source text.
        return QCoreApplication::translate("MainWindow", "亮度");
    case Contrast:
        return QCoreApplication::translate("MainWindow", "对比度");
    case Hue:
        return QCoreApplication::translate("MainWindow", "色相");
    case Saturation:
        return QCoreApplication::translate("MainWindow", "饱和度");
    case Sharpness:
        return QCoreApplication::translate("MainWindow", "锐度");
    case Gamma:
        return QStringLiteral("Gamma");
    case WhiteBalance:
        return QCoreApplication::translate("MainWindow", "白平衡");
    case BacklightCompensation:
        return QCoreApplication::translate("MainWindow", "背光补偿");
    case Gain:
        return QCoreApplication::translate("MainWindow", "增益");
    case Zoom:
        return QCoreApplication::translate("MainWindow", "变焦");
    case Exposure:
        return QCoreApplication::translate("MainWindow", "曝光");
    case Focus:
        return QCoreApplication::translate("MainWindow", "对焦");
    default:
        // Extra controls end here: their key names no particular control, so the label is used
        // untranslated.
        return descriptor.label;
    }
}

bool isLensControl(int key)
{
    return key == Zoom || key == Focus;
}
