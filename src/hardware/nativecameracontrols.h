#pragma once

// The camera's own hardware controls, as the window sees them: twelve logical
// controls exchanged on one normalised 0..1000 scale, whatever the platform's
// units. Each platform's back end, in a folder of its own, implements
// NativeCameraControls; the window owns one instance for its whole life.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>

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

struct ControlLabel
{
    int key;
    const char *label; // UTF-8, never translated
};

// The controls in the order the panel lists them, with their labels. Each back
// end maps these keys to its platform's own controls.
inline constexpr std::array<ControlLabel, 12> controlLabels{ {
        { Brightness, "亮度" },
        { Contrast, "对比度" },
        { Hue, "色相" },
        { Saturation, "饱和度" },
        { Sharpness, "锐度" },
        { Gamma, "Gamma" },
        { WhiteBalance, "白平衡" },
        { BacklightCompensation, "背光补偿" },
        { Gain, "增益" },
        { Zoom, "变焦" },
        { Exposure, "曝光" },
        { Focus, "对焦" },
} };

// The label of a key; empty for an unknown key.
QString controlLabel(int key);

// Whether a camera's control list offers a key.
bool offersControl(const QList<NativeControlDescriptor> &controls, int key);

// Messages kept for lastError(). They are literal text, never translated.
namespace NativeControlMessages {
// Back ends add their own, naming the platform interface, beside their code.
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
