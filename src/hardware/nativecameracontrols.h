#pragma once

// The camera's own hardware controls, as the window sees them: twelve named
// controls exchanged on one normalised 0..1000 scale, whatever the platform's
// units, and every other control the camera has on its own native scale.
// Each platform's back end, in a folder of its own, implements
// NativeCameraControls. A back end is used from one thread at a time (the
// camera's control worker, cameracontrolchannel.h) and makes its platform
// calls on that thread.

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QMetaType>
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

// The key of a control that is not one of the twelve named ones.
inline constexpr int extraControlKey = -1;

// Names one control of a camera, the same for the same control of every
// camera of one model, so it is also the control's key in a stored preset:
// "0".."11" for the twelve named controls (their NativeControlKey), a back
// end's own name for any other ("v4l2-<control id in hex>",
// "cmio-<class>-<scope>-<element>").
class ControlId
{
public:
    ControlId() = default;
    ControlId(NativeControlKey key) : name(QString::number(int(key))) { }
    explicit ControlId(const QString &text) : name(text) { }

    const QString &text() const { return name; }
    bool isEmpty() const { return name.isEmpty(); }
    // The NativeControlKey of a named control, else extraControlKey.
    int key() const;

    friend bool operator==(const ControlId &a, const ControlId &b) { return a.name == b.name; }
    friend bool operator!=(const ControlId &a, const ControlId &b) { return a.name != b.name; }
    friend bool operator<(const ControlId &a, const ControlId &b) { return a.name < b.name; }
    friend size_t qHash(const ControlId &id, size_t seed = 0) { return qHash(id.name, seed); }

private:
    QString name;
};
Q_DECLARE_METATYPE(ControlId)

// How a control takes its value, and so which widget shows it.
enum class ControlType {
    Integer, // 32-bit; the twelve named controls are all of this type
    Integer64,
    Boolean,
    Menu, // value: the index of one of menuItems
    IntegerMenu, // value: the index of one of menuItems, each naming a number
    Button, // no value; pressing it makes the camera act
    String, // shown, never written
    Bitmask, // shown, never written
};

struct ControlMenuItem
{
    qint64 index = 0;
    QString name; // the driver's own text, or the number of an integer menu
};

struct NativeControlDescriptor
{
    int key = 0; // a NativeControlKey, or extraControlKey
    ControlId id;
    // The twelve: the label of controlLabels. Any other: the driver's own
    // name for it, as the driver spells it.
    QString label;
    // Any other control: the driver's name for the class of controls it
    // belongs to ("User Controls", "Camera Controls", ...); empty for the twelve.
    QString group;
    ControlType type = ControlType::Integer;
    // The twelve: the normalised scale (0, 1000, 1). Any other: the native range.
    qint64 minimum = 0;
    qint64 maximum = 1000;
    qint64 step = 1;
    // On the scale above: read at open, and what the camera holds now.
    qint64 initialValue = 0;
    qint64 value = 0;
    // What the camera holds, in its own units; for the twelve the value the
    // normalised one was worked out from, so that values the camera rounds
    // alike compare equal.
    double nativeValue = 0.0;
    QString text; // a String control's value
    QList<ControlMenuItem> menuItems; // Menu and IntegerMenu, in index order, holes left out
    bool supportsAutomatic = false;
    bool automatic = false;
    bool initialAutomatic = false;
    bool readOnly = false; // shown without editing
    bool inactive = false; // a control other than the twelve that cannot be changed now (inactive, grabbed)
    bool isVolatile = false; // the camera changes it by itself; read again whenever the camera reports a change

    // Whether a preset keeps this control: one with a value the user can write.
    bool isStorable() const
    {
        return !readOnly && type != ControlType::Button && type != ControlType::String
                && type != ControlType::Bitmask;
    }
};

Q_DECLARE_METATYPE(NativeControlDescriptor)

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

// The descriptor of a control in a list, or null.
const NativeControlDescriptor *findControl(const QList<NativeControlDescriptor> &controls, const ControlId &id);

// Messages kept for lastError(). They are literal text, never translated.
namespace NativeControlMessages {
// Back ends add their own, naming the platform interface, beside their code.
inline constexpr const char *unknownControl = "找不到该摄像头参数";
inline constexpr const char *manualModeRefused = "摄像头拒绝切换到手动模式";
inline constexpr const char *valueRefused = "摄像头拒绝该参数值";
inline constexpr const char *noAutomaticMode = "摄像头不支持该参数的自动模式";
inline constexpr const char *automaticModeRefused = "摄像头拒绝切换自动模式";
inline constexpr const char *notWritable = "该摄像头参数只能读取";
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
    // The twelve named controls the camera offers in the order of
    // controlLabels, then every other control in the driver's order.
    virtual QList<NativeControlDescriptor> controls() const = 0;
    // The value on the control's own scale (descriptor minimum..maximum);
    // a Button is pressed by any value. Leaves automatic mode first. Afterwards
    // controls() holds what the camera holds, which may be the value rounded
    // to the camera's steps.
    virtual bool setValue(const ControlId &id, qint64 value) = 0;
    // Writes back the native value found at open() as it was, not rounded
    // through the 0..1000 scale; like setValue(), it leaves automatic mode.
    virtual bool restoreInitialValue(const ControlId &id) = 0;
    virtual bool setAutomatic(const ControlId &id, bool enabled) = 0;
    virtual QString lastError() const = 0;

    // Whether another program streams from the camera whose id is deviceId
    // (else the first named deviceName), which the camera's own back end may
    // not report at all: it runs and delivers nothing. Only meaningful while
    // this program streams nothing from that camera; never disturbs the other
    // program. Unknown where the platform cannot tell.
    enum class StreamUse { Unknown, Free, InUseElsewhere };
    virtual StreamUse streamUse(const QByteArray &deviceId, const QString &deviceName)
    {
        Q_UNUSED(deviceId);
        Q_UNUSED(deviceName);
        return StreamUse::Unknown;
    }

    // Called on the back end's thread when the bound camera changed a control
    // by itself or through another program, never for this object's own
    // writes; controls() already holds the new state.
    using ChangeHandler = std::function<void(const ControlId &id)>;
    void setChangeHandler(ChangeHandler handler) { changeHandler = std::move(handler); }

protected:
    void reportChange(const ControlId &id) const
    {
        if (changeHandler)
            changeHandler(id);
    }

private:
    ChangeHandler changeHandler;
};
