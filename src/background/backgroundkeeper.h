#pragma once

// Keeps the presets of the connected cameras without a window: for every
// camera whose preset asks to be applied on connect, a ControlKeeper binds
// its controls (never its picture: there is no QCamera here, and a V4L2 node
// is opened for its controls alone, so other programs stream the camera
// freely) and applies the preset when the camera appears and after the
// system wakes, and keeps it against outside changes when the preset asks to
// be kept. A camera the window shows is the window's own keeper's; this one
// takes it back once the window lets go.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMediaDevices>
#include <QObject>
#include <QString>
#include <QTimer>

class ControlKeeper;
class QCameraDevice;
class SystemWakeWatch;

class BackgroundKeeper : public QObject
{
    Q_OBJECT

public:
    // A change of the cameras (one plugged in, one the window let go of) is
    // acted on once things have been quiet this long: a camera appears in
    // steps, and on every change of the device list the window lets go of
    // its camera for longer than its own quiet period and session delay
    // (700 + 500 ms), which this one outlasts.
    static constexpr int quietPeriodMs = 2000;

    struct KeptCamera
    {
        QByteArray deviceId;
        QString description;
    };

    explicit BackgroundKeeper(QObject *parent = nullptr);
    ~BackgroundKeeper() override;

    // Paused: every camera is let go of until keeping resumes.
    void setPaused(bool paused);
    bool isPaused() const { return paused; }

    // The window holds the controls of the camera with this id (empty: of
    // none). This keeper lets go of it at once and takes it back when the
    // window lets go.
    void leaveToWindow(const QByteArray &deviceId);

    // The cameras kept now, in the order the system lists them.
    QList<KeptCamera> keptCameras() const;
    // The keeper of a kept camera, or null.
    ControlKeeper *keeperOf(const QByteArray &deviceId) const;

signals:
    // What a camera's keeper reports: a control given up on, a write the
    // camera refused, what applying the preset did. `problem` when the user
    // should hear of it.
    void note(const QString &camera, const QString &text, bool problem);
    void keptCamerasChanged();

private:
    void camerasChanged();
    void keepConnectedCameras();
    bool wantsKeeping(const QCameraDevice &device) const;
    void startKeeping(const QCameraDevice &device);
    void stopKeeping(const QByteArray &deviceId);
    void stopKeepingAll();

    QMediaDevices mediaDevices;
    SystemWakeWatch *systemWake = nullptr;
    QTimer quietPeriod;
    QMap<QByteArray, ControlKeeper *> keepers;
    QByteArray windowCamera;
    bool paused = false;
};
