#pragma once

// Cameras for the background keeper's tests: simulated cameras that Qt lists
// and streams, and behind their hardware controls the V4L2 back end over a
// device model with a capture node of the same card name per camera. Every
// back end gets a model of its own, made with the driver's defaults, so a
// camera bound anew (plugged in again, taken over from the window) starts
// from them, as a real camera does, and no two control workers share one.

#include "background/backgroundkeeper.h"
#include "hardware/controlkeeper.h"
#include "hardware/nativecameracontrolsfactory.h"
#include "hardware/v4l2/v4l2cameracontrols.h"
#include "mainwindow/settingsstore.h"
#include "simulatedcameras.h"
#include "../hardware/v4l2/v4l2devicemodel.h"

#include <QCameraDevice>
#include <QList>
#include <QMediaDevices>
#include <QString>
#include <QStringList>

#include <memory>

namespace KeeperCameras {

inline const QString keptCamera = QStringLiteral("Orvanta Kept Camera");
inline const QString otherCamera = QStringLiteral("Orvanta Other Camera");
inline const QString keptNode = QStringLiteral("/dev/video0");
inline const QString otherNode = QStringLiteral("/dev/video2");
// Brightness runs 0..1000, so a preset's normalised value is the native one.
constexpr qint32 driverDefault = 500;

// The models made so far, the latest last.
inline QList<std::shared_ptr<V4l2DeviceModel>> &models()
{
    static QList<std::shared_ptr<V4l2DeviceModel>> made;
    return made;
}

inline std::shared_ptr<V4l2DeviceModel> latestModel()
{
    return models().isEmpty() ? nullptr : models().last();
}

// Puts the V4L2 back end over fresh models behind every back end made from
// now on.
inline void useDeviceModels()
{
    setNativeCameraControlsFactory([] {
        auto model = std::make_shared<V4l2DeviceModel>();
        for (const auto &[node, card] : { std::pair{ keptNode, keptCamera }, std::pair{ otherNode, otherCamera } }) {
            ModelDevice &device = model->addDevice(node, card.toUtf8());
            device.controls = { integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 1000, 1, driverDefault) };
        }
        models().append(model);
        return createV4l2CameraControls(model);
    });
}

inline qint32 brightness(V4l2DeviceModel &model, const QString &node)
{
    return model.value(node, V4L2_CID_BRIGHTNESS);
}

inline SimulatedCamera simulated(const QString &name)
{
    return SimulatedCamera{ name, { QStringLiteral("YUY2:640x480@30") } };
}

// A saved preset of the camera of this description: brightness, and its options.
inline bool savePreset(const QString &camera, qint64 brightnessValue, bool applyOnConnect, bool keepSettings)
{
    StoredPreset preset{ camera, {} };
    preset.controls.insert(ControlId(Brightness).text(), StoredControl{ brightnessValue, false, {} });
    return PresetStore::save(camera, preset)
            && PresetStore::storeOption(camera, PresetOption::ApplyOnConnect, applyOnConnect)
            && PresetStore::storeOption(camera, PresetOption::KeepSettings, keepSettings);
}

// The id Qt lists the camera of this description under; empty while it is not.
inline QByteArray idOf(const QString &description)
{
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        if (device.description() == description)
            return device.id();
    }
    return {};
}

inline QStringList keptNames(const BackgroundKeeper &keeper)
{
    QStringList names;
    for (const BackgroundKeeper::KeptCamera &camera : keeper.keptCameras())
        names << camera.description;
    return names;
}

// The keeper keeps the camera: its controls are bound and every request so
// far answered.
inline bool keepsIdle(const BackgroundKeeper *keeper, const QString &camera)
{
    const ControlKeeper *controls = keeper ? keeper->keeperOf(idOf(camera)) : nullptr;
    return controls && controls->hasControls() && controls->channel().isIdle();
}

} // namespace KeeperCameras
