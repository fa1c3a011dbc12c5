#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One simulated camera, as the GStreamer plugin of this folder describes it
// (syntax at the top of gstorvantasimcam.c).
struct SimulatedCamera
{
    QString name;        // what QCameraDevice::description() reports, unless description is set
    QStringList formats; // "YUY2:640x480@30", "NV12:1280x720@15-30", ...; empty: the plugin's set
    bool isDefault = false;
    bool stalled = false; // starts like any camera, never delivers a frame
    // What Qt reports as the description instead of the name, which then only
    // identifies the camera to plug() and the rest; may be shared by cameras.
    QString description{};
    // The camera's source offers GStreamer's photography interface with
    // exposure compensation and zoom (where the plugin was built with it).
    bool photography = false;

    // The camera in the ORVANTA_SIMCAM syntax.
    QString configEntry() const;
};

// The simulated cameras of this process. Plugging and unplugging reach Qt's
// GStreamer back end like a USB hot-plug: one QMediaDevices::videoInputsChanged
// per call. Every call returns false when the plugin is not loaded or the
// camera is unknown (or, for plug, already there).
class SimulatedCameras
{
public:
    // The cameras present when Qt Multimedia first looks, instead of the
    // plugin's single default camera. Call before anything touches Qt
    // Multimedia (before the application object is simplest); it has no
    // effect once the cameras were read.
    static void setCamerasAtStart(const QList<SimulatedCamera> &cameras);

    // Points GST_REGISTRY at a file of this executable's own, beside the one
    // the test environment gives, so concurrent tests never share a plugin
    // cache. Call before anything touches Qt Multimedia.
    static void useOwnRegistry();

    // The plugin is found (GST_PLUGIN_PATH) and its provider can be reached.
    static bool isAvailable();

    static bool plug(const SimulatedCamera &camera);
    static bool plug(const QString &name, const QStringList &formats, bool isDefault = false,
                     bool stalled = false);
    static bool unplug(const QString &name);
    static bool setStalled(const QString &name, bool stalled);
    // The camera's running sources report a read error at their next frame
    // and deliver nothing more, as a real camera pulled out does before the
    // system reports it gone; it stays listed until unplug().
    static bool fail(const QString &name);
    // When the camera's source dropped its first frame since the camera last
    // stalled or was unplugged (also after that), on the clock of
    // QVideoFrame::startTime (microseconds of the pipeline's running time);
    // -1 while it dropped none. Every frame it delivered before was captured
    // earlier, however late it arrives. One running source per camera.
    static qint64 firstDroppedFrameTime(const QString &name);
    // The camera leaves as a USB camera pulled out does: its running sources
    // stop delivering and each reports a read error from its source element,
    // then it leaves the list. plug() brings it back as a new device.
    static bool pullOut(const QString &name);

    // The plugged cameras in the ORVANTA_SIMCAM syntax; empty when none or
    // when the plugin is not available.
    static QString pluggedCameras();
};
