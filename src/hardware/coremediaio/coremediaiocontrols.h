#pragma once

// The CoreMediaIO side of the control table and the back end's own messages.

#include "hardware/nativecameracontrols.h"

#include <QtGlobal>

#include <array>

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

// Kept for lastError(); literal text, never translated.
namespace CoreMediaIoMessages {
inline constexpr const char *deviceNotFound = "CoreMediaIO 未找到与“%1”匹配的摄像头";
inline constexpr const char *noUsableControls = "摄像头驱动没有通过 macOS CoreMediaIO 公布标准可调参数";
// kept by a successful open that found no device with the id and bound one by its name
inline constexpr const char *boundByName = "CoreMediaIO 未找到标识为“%1”的摄像头，已按名称“%2”匹配";
} // namespace CoreMediaIoMessages
