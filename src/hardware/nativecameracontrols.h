#pragma once

// The camera's own hardware controls, as the window sees them: twelve logical
// controls exchanged on one normalised 0..1000 scale, whatever the platform's
// units. Back ends (CoreMediaIO on macOS, V4L2 on Linux) implement
// NativeCameraControls; the window owns one instance for its whole life.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>

enum NativeControlKey : int {
    Brightness = 0,
    Contrast = 1,
    Hue = 2,
    Saturation = 3,
    Sharpness = 4,
    Gamma = 5,
    WhiteBalance = 6,
    BacklightCompensation = 7,
    Gain = 8,
    Zoom = 9,
    Exposure = 10,
    Focus = 11,
};

struct NativeControlDescriptor
{
    int key = 0;
    QString label;
    qint64 minimum = 0;
    qint64 maximum = 1000;
    qint64 step = 1;
    qint64 initialValue = 0;
    qint64 value = 0;
    bool supportsAutomatic = false;
    bool automatic = false;
    bool initialAutomatic = false;
};

// Ends of the normalised scale every back end maps its native range onto.
inline constexpr qint64 normalizedMinimum = 0;
inline constexpr qint64 normalizedMaximum = 1000;

// A four-character code as CoreMediaIO spells it: the first character is the
// most significant byte.
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16)
            | (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
}

struct ControlSpec
{
    int key;
    const char *label; // UTF-8, never translated
    quint32 controlClass; // CoreMediaIO feature-control class
};

// The control table, walked in this order when a camera is bound. Exposure
// has two rows: the exposure control first, the shutter control as fallback.
inline constexpr std::array<ControlSpec, 13> controlSpecs{ {
        { Brightness, "亮度", fourCharCode("brit") },
        { Contrast, "对比度", fourCharCode("ctst") },
        { Hue, "色相", fourCharCode("hue ") },
        { Saturation, "饱和度", fourCharCode("satu") },
        { Sharpness, "锐度", fourCharCode("shrp") },
        { Gamma, "Gamma", fourCharCode("gmma") },
        { WhiteBalance, "白平衡", fourCharCode("whbl") },
        { BacklightCompensation, "背光补偿", fourCharCode("bklt") },
        { Gain, "增益", fourCharCode("gain") },
        { Zoom, "变焦", fourCharCode("zoom") },
        { Exposure, "曝光", fourCharCode("xpsr") },
        { Exposure, "曝光", fourCharCode("shtr") },
        { Focus, "对焦", fourCharCode("fcus") },
} };

// The label of the first control-table row for a key; empty for an unknown key.
QString controlLabel(int key);

// Whether a camera's control list offers a key.
bool offersControl(const QList<NativeControlDescriptor> &controls, int key);

// Messages kept for lastError(). They are literal text, never translated.
namespace NativeControlMessages {
// CoreMediaIO back end
inline constexpr const char *macDeviceNotFound = "CoreMediaIO 未找到与“%1”匹配的摄像头";
inline constexpr const char *macNoUsableControls = "摄像头驱动没有通过 macOS CoreMediaIO 公布标准可调参数";
// kept by a successful open that found no device with the id and bound one by its name
inline constexpr const char *macBoundByName = "CoreMediaIO 未找到标识为“%1”的摄像头，已按名称“%2”匹配";
// V4L2 back end: the same messages, naming the interface it really uses
inline constexpr const char *v4l2DeviceNotFound = "V4L2 未找到与“%1”匹配的摄像头";
inline constexpr const char *v4l2NoUsableControls = "摄像头驱动没有通过 V4L2 公布标准可调参数";
inline constexpr const char *v4l2BoundByName = "V4L2 未找到标识为“%1”的摄像头，已按名称“%2”匹配";
// every back end
inline constexpr const char *unknownControl = "找不到该摄像头参数";
inline constexpr const char *manualModeRefused = "摄像头拒绝切换到手动模式";
inline constexpr const char *valueRefused = "摄像头拒绝该参数值";
inline constexpr const char *noAutomaticMode = "摄像头不支持该参数的自动模式";
inline constexpr const char *automaticModeRefused = "摄像头拒绝切换自动模式";
} // namespace NativeControlMessages

class NativeCameraControls
{
public:
    virtual ~NativeCameraControls() = default;
    // Binds the platform camera whose id is deviceId (QCameraDevice::id(): the
    // node path on V4L2, the device UID on CoreMediaIO). Where no camera has
    // that id (or the id is empty), the first camera named deviceName (ignoring
    // case) is bound instead; with a non-empty id, lastError() then says so
    // although the result is true, since two cameras of one name cannot be
    // told apart this way.
    virtual bool open(const QByteArray &deviceId, const QString &deviceName) = 0;
    // Forgets the bound camera and lets go of everything held for it, as for
    // a camera that is gone: controls() is empty and writes fail until the
    // next open().
    virtual void close() = 0;
    virtual QList<NativeControlDescriptor> controls() const = 0;
    virtual bool setValue(NativeControlKey key, qint64 value) = 0;
    // Writes back the native value found at open() as it was, not rounded
    // through the 0..1000 scale; like setValue(), it leaves automatic mode.
    virtual bool restoreInitialValue(NativeControlKey key) = 0;
    virtual bool setAutomatic(NativeControlKey key, bool enabled) = 0;
    virtual QString lastError() const = 0;

    // Called on the GUI thread when the bound camera changed a control by
    // itself or through another program, never for this object's own writes;
    // controls() already holds the new state.
    using ChangeHandler = std::function<void(NativeControlKey key)>;
    void setChangeHandler(ChangeHandler handler) { changeHandler = std::move(handler); }

protected:
    void reportChange(NativeControlKey key) const
    {
        if (changeHandler)
            changeHandler(key);
    }

private:
    ChangeHandler changeHandler;
};

// The platform's back end, or an empty pointer where the platform has none.
std::unique_ptr<NativeCameraControls> createNativeCameraControls();

// Lets a test put another back end behind createNativeCameraControls();
// an empty function restores the platform's own.
using NativeCameraControlsFactory = std::function<std::unique_ptr<NativeCameraControls>()>;
void setNativeCameraControlsFactory(NativeCameraControlsFactory factory);
