#pragma once

// The real window over a simulated camera, with MacCameraControls bound to a
// CoreMediaIO stand-in device of the same name: what the panel and preset
// tests build their cases from and how they read the panel back.

#include "hardware/coremediaio/standin/standinmodel.h"
#include "hardware/maccameracontrols.h"
#include "hardware/nativecameracontrols.h"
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

// One generated row of the panel.
struct Row
{
    QWidget *widget = nullptr;
    QLabel *name = nullptr;
    QSpinBox *spinBox = nullptr;
    QCheckBox *automatic = nullptr;
    QSlider *slider = nullptr;
    QLabel *hint = nullptr;
};

inline Row rowOf(QWidget *widget)
{
    Row row;
    row.widget = widget;
    const QList<QLabel *> labels = widget->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->objectName() == QLatin1String("secondaryText"))
            row.hint = label;
        else
            row.name = label;
    }
    row.spinBox = widget->findChild<QSpinBox *>();
    row.automatic = widget->findChild<QCheckBox *>();
    row.slider = widget->findChild<QSlider *>();
    return row;
}

inline bool isRow(QWidget *widget)
{
    return widget && widget->findChild<QSlider *>();
}

// The layout's content, top to bottom: a row as "row <name>", a label as
// "label <text>" or, with an object name, "label[<name>] <text>".
inline QStringList describe(QLayout *layout)
{
    QStringList lines;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (isRow(widget)) {
            lines.append(QStringLiteral("row ") + rowOf(widget).name->text());
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            const QString name = label->objectName();
            lines.append(name.isEmpty() ? QStringLiteral("label ") + label->text()
                                        : QStringLiteral("label[%1] %2").arg(name, label->text()));
        } else {
            lines.append(QStringLiteral("other"));
        }
    }
    return lines;
}

inline Row findRow(QLayout *layout, const QString &name)
{
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (isRow(widget) && rowOf(widget).name->text() == name)
            return rowOf(widget);
    }
    return {};
}

inline Row findRow(MainWindowTestAccess &access, const QString &name)
{
    const Row row = findRow(access.colorControlsLayout(), name);
    return row.widget ? row : findRow(access.lensControlsLayout(), name);
}

inline QPushButton *presetButton(MainWindowTestAccess &access, const QString &text)
{
    for (QPushButton *button : access.presetBar()->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace PanelHarness

// Waits until the window's session shows its first frame, so that no later
// session event overwrites the status card under a test's feet.
#define WAIT_FOR_PREVIEW(access)                                                                   \
    QTRY_COMPARE_WITH_TIMEOUT((access).connectionBadge()->text(), PanelHarness::previewReadyBadge, \
                              PanelHarness::sessionTimeoutMs)
