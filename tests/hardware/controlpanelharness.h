#pragma once

// The real window over a simulated camera, with MacCameraControls bound to a
// CoreMediaIO stand-in device of the same name: what the panel and preset
// tests build their cases from and how they read the panel back.

#include "standinmodel.h"
#include "hardware/coremediaio/maccameracontrols.h"
#include "hardware/nativecameracontrolsfactory.h"
#include "controlpanelrows.h"
#include "mainwindowtestaccess.h"
#include "simulatedcameras.h"

#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>
#include <QtTest>

#include <cstring>

namespace PanelHarness {

using namespace CoreMediaIOStandIn;
using namespace PanelRows;

inline const QString cameraName = QStringLiteral("Orvanta Panel Camera");
inline const QString previewReadyBadge = QStringLiteral("●  预览正常");
// Opening a camera takes a debounce, a delayed creation and a pipeline start.
constexpr int sessionTimeoutMs = 15000;

// Makes the simulated cameras visible and puts MacCameraControls over the
// stand-in behind every window created from now on. Call before the first
// window exists.
inline void setUpProcess(const QList<SimulatedCamera> &cameras)
{
    SimulatedCameras::useOwnRegistry();
    SimulatedCameras::setCamerasAtStart(cameras);
    setNativeCameraControlsFactory(createMacCameraControls);
}

enum class Mode { None, Manual, Automatic };

// A control class from its four characters, e.g. "brit" or "hue ".
inline CMIOClassID classCode(const QString &text)
{
    const QByteArray code = text.toLatin1().leftJustified(4, ' ', true);
    return (CMIOClassID(quint8(code[0])) << 24) | (CMIOClassID(quint8(code[1])) << 16)
            | (CMIOClassID(quint8(code[2])) << 8) | CMIOClassID(quint8(code[3]));
}

// A feature control with the native range -64..64: a native value of 0 reads
// as 500 on the normalised scale.
inline FeatureControl featureControl(const QString &controlClass, float nativeValue = 0.0f, Mode mode = Mode::None)
{
    FeatureControl control;
    control.controlClass = classCode(controlClass);
    control.nativeMinimum = -64.0;
    control.nativeMaximum = 64.0;
    control.nativeValue = nativeValue;
    control.hasAutomaticMode = mode != Mode::None;
    control.automaticMode = mode == Mode::Automatic ? 1 : 0;
    return control;
}

// What a normalised value becomes on the -64..64 range.
inline float nativeOf(int normalised)
{
    return float(-64.0 + normalised / 1000.0 * 128.0);
}

inline Fault refusal()
{
    Fault fault;
    fault.status = kCMIOHardwareIllegalOperationError;
    return fault;
}

inline void refuse(CMIOObjectID control, CMIOObjectPropertySelector selector)
{
    setFault(control, selector, Operation::SetData, refusal());
}

// Writes the platform received for one control and one property, in order.
template<typename T>
QList<T> writesTo(CMIOObjectID control, CMIOObjectPropertySelector selector)
{
    QList<T> values;
    for (const Call &call : calls()) {
        if (call.function != Function::SetPropertyData || call.object != control
            || call.address.mSelector != selector || call.data.size() != sizeof(T))
            continue;
        T value{};
        std::memcpy(&value, call.data.data(), sizeof(T));
        values.append(value);
    }
    return values;
}

// Every platform write, in order, as "<control> <selector> <value>" with the
// controls named as the test calls them, e.g. "brit fcnv 32" or "xpsr fcam 1".
inline QStringList writeLog(const QHash<CMIOObjectID, QString> &names)
{
    QStringList writes;
    for (const Call &call : calls()) {
        if (call.function != Function::SetPropertyData || call.data.size() != 4)
            continue;
        const UInt32 code = call.address.mSelector;
        const char selector[] = { char(code >> 24), char(code >> 16), char(code >> 8), char(code), '\0' };
        QString value;
        if (code == kCMIOFeatureControlPropertyNativeValue) {
            Float32 native = 0.0f;
            std::memcpy(&native, call.data.data(), sizeof(native));
            value = QString::number(double(native));
        } else {
            UInt32 mode = 0;
            std::memcpy(&mode, call.data.data(), sizeof(mode));
            value = QString::number(mode);
        }
        writes.append(QStringLiteral("%1 %2 %3")
                              .arg(names.value(call.object, QString::number(call.object)),
                                   QString::fromLatin1(selector), value));
    }
    return writes;
}

inline QStringList allWrites()
{
    return writeLog({});
}



} // namespace PanelHarness

// Waits until every control request the window made has been answered: the
// camera's controls are read on a worker thread, and so are the panel's writes.
#define WAIT_FOR_CONTROLS(access) \
    QTRY_VERIFY_WITH_TIMEOUT((access).controlChannel().isIdle(), PanelHarness::sessionTimeoutMs)

// Waits until the window's session shows its first frame and its controls are
// read, so that no later session event overwrites the status card under a
// test's feet.
#define WAIT_FOR_PREVIEW(access)                                                                       \
    do {                                                                                               \
        QTRY_COMPARE_WITH_TIMEOUT((access).connectionBadge()->text(), PanelHarness::previewReadyBadge, \
                                  PanelHarness::sessionTimeoutMs);                                     \
        WAIT_FOR_CONTROLS(access);                                                                     \
    } while (false)
