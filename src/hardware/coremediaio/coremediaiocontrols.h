#pragma once

// The CoreMediaIO side of the control table and the back end's own messages.

#include "hardware/nativecameracontrols.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <cmath>

// A four-character code as CoreMediaIO spells it: the first character is the
// most significant byte.
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16)
            | (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
}

struct CoreMediaIoControl
{
    int key;
    quint32 controlClass; // the feature control's class
};

// Walked in this order when a camera is bound. Exposure has two rows: the
// exposure control first, the shutter control as fallback.
inline constexpr std::array<CoreMediaIoControl, 13> coreMediaIoControls{ {
        { Brightness, fourCharCode("brit") },
        { Contrast, fourCharCode("ctst") },
        { Hue, fourCharCode("hue ") },
        { Saturation, fourCharCode("satu") },
        { Sharpness, fourCharCode("shrp") },
        { Gamma, fourCharCode("gmma") },
        { WhiteBalance, fourCharCode("whbl") },
        { BacklightCompensation, fourCharCode("bklt") },
        { Gain, fourCharCode("gain") },
        { Zoom, fourCharCode("zoom") },
        { Exposure, fourCharCode("xpsr") },
        { Exposure, fourCharCode("shtr") },
        { Focus, fourCharCode("fcus") },
} };

struct CoreMediaIoClassName
{
    quint32 controlClass;
    const char *name;
};

// Readable names of the control classes CoreMediaIO defines, for a control
// whose driver gives it no name of its own.
inline constexpr std::array<CoreMediaIoClassName, 32> coreMediaIoClassNames{ {
        { fourCharCode("bklv"), "Black Level" },
        { fourCharCode("whlv"), "White Level" },
        { fourCharCode("hue "), "Hue" },
        { fourCharCode("satu"), "Saturation" },
        { fourCharCode("ctst"), "Contrast" },
        { fourCharCode("shrp"), "Sharpness" },
        { fourCharCode("brit"), "Brightness" },
        { fourCharCode("gain"), "Gain" },
        { fourCharCode("iris"), "Iris" },
        { fourCharCode("shtr"), "Shutter" },
        { fourCharCode("xpsr"), "Exposure" },
        { fourCharCode("whbu"), "White Balance U" },
        { fourCharCode("whbv"), "White Balance V" },
        { fourCharCode("whbl"), "White Balance" },
        { fourCharCode("gmma"), "Gamma" },
        { fourCharCode("temp"), "Temperature" },
        { fourCharCode("zoom"), "Zoom" },
        { fourCharCode("fcus"), "Focus" },
        { fourCharCode("pan "), "Pan" },
        { fourCharCode("tilt"), "Tilt" },
        { fourCharCode("opft"), "Optical Filter" },
        { fourCharCode("bklt"), "Backlight Compensation" },
        { fourCharCode("pwfq"), "Power Line Frequency" },
        { fourCharCode("s2nr"), "Noise Reduction" },
        { fourCharCode("ptab"), "Pan/Tilt Absolute" },
        { fourCharCode("ptrl"), "Pan/Tilt Relative" },
        { fourCharCode("zomr"), "Zoom Relative" },
        { fourCharCode("rola"), "Roll Absolute" },
        { fourCharCode("jack"), "Jack" },
        { fourCharCode("dire"), "Direction" },
        { fourCharCode("dsrc"), "Data Source" },
        { fourCharCode("dest"), "Data Destination" },
} };

// The readable name of a control class; for a class of a driver's own, its
// four characters.
inline QString coreMediaIoClassName(quint32 controlClass)
{
    for (const CoreMediaIoClassName &entry : coreMediaIoClassNames) {
        if (entry.controlClass == controlClass)
            return QString::fromLatin1(entry.name);
    }
    const char code[] = { char(controlClass >> 24), char(controlClass >> 16), char(controlClass >> 8),
                          char(controlClass), '\0' };
    return QString::fromLatin1(code).trimmed();
}

// The id of a control beyond the twelve: the same for the same control of
// every camera of one model, whatever object id the platform gave it.
inline QString coreMediaIoControlId(quint32 controlClass, quint32 scope, quint32 element)
{
    return QStringLiteral("cmio-%1-%2-%3")
            .arg(controlClass, 8, 16, QLatin1Char('0'))
            .arg(scope, 8, 16, QLatin1Char('0'))
            .arg(element);
}

// A feature control beyond the twelve is shown on its native scale in steps
// of 1 / scale: whole native units when both ends of its range are whole
// numbers (a UVC camera holds nothing else), else the coarsest decimal step
// that still leaves at least a hundred steps, down to a millionth.
inline double nativeGridScale(double minimum, double maximum)
{
    if (std::floor(minimum) == minimum && std::floor(maximum) == maximum)
        return 1.0;
    double scale = 10.0;
    while (scale < 1e6 && (maximum - minimum) * scale < 100.0)
        scale *= 10.0;
    return scale;
}

// Kept for lastError(); literal text, never translated.
namespace CoreMediaIoMessages {
inline constexpr const char *deviceNotFound = "CoreMediaIO 未找到与“%1”匹配的摄像头";
inline constexpr const char *noUsableControls = "摄像头驱动没有通过 macOS CoreMediaIO 公布标准可调参数";
// kept by a successful open that found no device with the id and bound one by its name
inline constexpr const char *boundByName = "CoreMediaIO 未找到标识为“%1”的摄像头，已按名称“%2”匹配";
} // namespace CoreMediaIoMessages
