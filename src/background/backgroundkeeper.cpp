#include "background/backgroundkeeper.h"

#include "app/systemwake.h"
#include "hardware/controlkeeper.h"
#include "mainwindow/settingsstore.h"

#include <QCameraDevice>

#include <algorithm>

BackgroundKeeper::BackgroundKeeper(QObject *parent) : QObject(parent), systemWake(new SystemWakeWatch(this))
{
    quietPeriod.setSingleShot(true);
    quietPeriod.setInterval(quietPeriodMs);
    connect(&quietPeriod, &QTimer::timeout, this, &BackgroundKeeper::keepConnectedCameras);
    connect(&mediaDevices, &QMediaDevices::videoInputsChanged, this, &BackgroundKeeper::camerasChanged);
    connect(systemWake, &SystemWakeWatch::woke, this, [this] {
        for (ControlKeeper *keeper : std::as_const(keepers))
            keeper->applyAfterWake();
    });
    // A window started with this keeper binds its camera first.
    quietPeriod.start();
}

BackgroundKeeper::~BackgroundKeeper() = default;

void BackgroundKeeper::setPaused(bool pause)
{
    if (pause == paused)
        return;
    paused = pause;
    if (paused) {
        quietPeriod.stop();
        stopKeepingAll();
    } else {
        keepConnectedCameras();
    }
}

void BackgroundKeeper::leaveToWindow(const QByteArray &deviceId)
{
    if (deviceId == windowCamera)
        return;
    const bool windowLetGo = !windowCamera.isEmpty();
    windowCamera = deviceId;
    if (keepers.contains(deviceId)) {
        stopKeeping(deviceId);
        emit keptCamerasChanged();
    }
    if (windowLetGo && !paused)
        quietPeriod.start();
}

QList<BackgroundKeeper::KeptCamera> BackgroundKeeper::keptCameras() const
{
    QList<KeptCamera> kept;
    for (auto it = keepers.cbegin(); it != keepers.cend(); ++it)
        kept.append({ it.key(), it.value()->deviceName() });
    return kept;
}

ControlKeeper *BackgroundKeeper::keeperOf(const QByteArray &deviceId) const
{
    return keepers.value(deviceId);
}

// A camera that left may come back under the same id before anyone looks, so
// every camera is let go of at once (a node held open would keep a driver
// from unloading) and bound again once the list has settled.
void BackgroundKeeper::camerasChanged()
{
    if (paused)
        return;
    stopKeepingAll();
    quietPeriod.start();
}

void BackgroundKeeper::keepConnectedCameras()
{
    if (paused)
        return;
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    bool changed = false;
    const QList<QByteArray> kept = keepers.keys();
    for (const QByteArray &deviceId : kept) {
        const auto device = std::find_if(devices.cbegin(), devices.cend(),
                                         [&](const QCameraDevice &d) { return d.id() == deviceId; });
        if (device == devices.cend() || !wantsKeeping(*device)) {
            stopKeeping(deviceId);
            changed = true;
        }
    }
    for (const QCameraDevice &device : devices) {
        if (!keepers.contains(device.id()) && wantsKeeping(device)) {
            startKeeping(device);
            changed = true;
        }
    }
    if (changed)
        emit keptCamerasChanged();
}

// A camera with a saved preset that asks to be applied on connect, unless the
// window holds it.
bool BackgroundKeeper::wantsKeeping(const QCameraDevice &device) const
{
    return device.id() != windowCamera && PresetStore::option(device.description(), PresetOption::ApplyOnConnect)
            && PresetStore::load(device.description()).has_value();
}

void BackgroundKeeper::startKeeping(const QCameraDevice &device)
{
    auto *keeper = new ControlKeeper(this);
    if (!keeper->channel().isAvailable()) {
        // This platform has no hardware controls.
        delete keeper;
        return;
    }
    const QString camera = device.description();
    connect(keeper, &ControlKeeper::note, this, [this, camera](const QString &text) { emit note(camera, text, true); });
    connect(keeper, &ControlKeeper::appliedOnConnect, this,
            [this, camera](const QString &text) { emit note(camera, text, false); });
    // A camera still listed for a moment after it left, or one whose controls
    // cannot be reached, is not kept; the next change of the list tries again.
    const QByteArray deviceId = device.id();
    connect(keeper, &ControlKeeper::bound, this, [this, keeper, camera, deviceId](bool found) {
        if (found || keepers.value(deviceId) != keeper)
            return;
        emit note(camera, keeper->channel().lastError(), false);
        stopKeeping(deviceId);
        emit keptCamerasChanged();
    });
    keepers.insert(deviceId, keeper);
    keeper->bind(deviceId, camera);
}

void BackgroundKeeper::stopKeeping(const QByteArray &deviceId)
{
    ControlKeeper *keeper = keepers.take(deviceId);
    if (!keeper)
        return;
    disconnect(keeper, nullptr, this, nullptr);
    keeper->release();
    keeper->deleteLater();
}

void BackgroundKeeper::stopKeepingAll()
{
    if (keepers.isEmpty())
        return;
    const QList<QByteArray> kept = keepers.keys();
    for (const QByteArray &deviceId : kept)
        stopKeeping(deviceId);
    emit keptCamerasChanged();
}
