#pragma once

// Shared by the camera tests: simulated cameras plugged for one test, the
// window's own view of the session, and waits long enough for two busy cores.

#include "mainwindowtestaccess.h"
#include "simulatedcameras.h"
#include "windowtimeline.h"
#include "preview/videopreviewwidget.h"

#include <QCameraDevice>
#include <QComboBox>
#include <QPushButton>
#include <QLabel>
#include <QMediaDevices>
#include <QtTest>

// Starting a GStreamer camera takes a while on a loaded machine.
inline constexpr int cameraTimeoutMs = 15000;

inline QCameraDevice cameraNamed(const QString &name)
{
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        if (device.description() == name)
            return device;
    }
    return {};
}

inline QStringList cameraNames()
{
    QStringList names;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        names.append(device.description());
    return names;
}

// Unplugs every simulated camera and waits until Qt's list is empty.
inline bool unplugAllCameras()
{
    const QString plugged = SimulatedCameras::pluggedCameras();
    for (const QString &camera : plugged.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        SimulatedCameras::unplug(camera.section(QLatin1Char('|'), 0, 0).trimmed());
    return QTest::qWaitFor([] { return QMediaDevices::videoInputs().isEmpty(); }, cameraTimeoutMs);
}

// Plugs cameras (no window should be watching) and waits until Qt lists them.
inline bool plugCameras(const QList<SimulatedCamera> &cameras)
{
    for (const SimulatedCamera &camera : cameras) {
        if (!SimulatedCameras::plug(camera))
            return false;
    }
    return QTest::qWaitFor([&] {
        for (const SimulatedCamera &camera : cameras) {
            if (cameraNamed(camera.name).isNull())
                return false;
        }
        return true;
    }, cameraTimeoutMs);
}

inline SimulatedCamera liveCamera(const QString &name, bool isDefault = false)
{
    return { name, { QStringLiteral("YUY2:640x480@30") }, isDefault, false };
}

inline SimulatedCamera stalledCamera(const QString &name)
{
    return { name, { QStringLiteral("YUY2:640x480@30"), QStringLiteral("NV12:1920x1080@30"),
                     QStringLiteral("NV12:1920x1080@60") }, false, true };
}

// Every camera test process starts with no simulated camera at all.
inline void startWithoutCameras()
{
    SimulatedCameras::useOwnRegistry();
    SimulatedCameras::setCamerasAtStart({});
}

// Names the window's current session by its camera and camera object, so two
// sessions of one camera count as two.
inline std::function<QString()> sessionProbe(MainWindowTestAccess &access)
{
    return [&access] {
        QCamera *camera = access.camera();
        if (!camera)
            return QString();
        return camera->cameraDevice().description() + QLatin1Char('@')
                + QString::number(quintptr(camera), 16);
    };
}

inline QStringList cameraNamesOf(const QStringList &sessions)
{
    QStringList names;
    for (const QString &session : sessions)
        names.append(session.section(QLatin1Char('@'), 0, 0));
    return names;
}
