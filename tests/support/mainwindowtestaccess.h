/*
 * Forwards calls to one MainWindow and keeps no state of its own, so each getter shows the window
 * as it is at that moment. The other methods run the window's handlers directly on the calling
 * thread, with no click or signal in between, and return when the handler does. As these handlers
 * work on widgets, they belong on the GUI thread.
 */
#pragma once

#include "app/systemwake.h"
#include "camera/capturesessions.h"
#include "hardware/controlkeeper.h"
#include "hardware/controlpanel.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsstore.h"

// The window's own members, for tests that check what a handler changed
// beyond what the widget tree shows, and for the benchmark and by-hand tools,
// which drive the window the same way.
struct MainWindowTestAccess
{
    // A reference without a constructor: the struct is made by brace initialisation from a window,
    // cannot be pointed at another one later, and must not be used after that window is gone.
    MainWindow &window;

    QMediaDevices &mediaDevices() { return window.mediaDevices; }
    QMediaCaptureSession *captureSession() { return window.captureSessions->current(); }
    QCamera *camera() { return window.camera.get(); }
    ControlKeeper *controlKeeper() { return window.controlKeeper; }
    // Goes through controlKeeper without a null check, so the keeper must exist; controlKeeper()
    // above can be called either way.
    CameraControlChannel &controlChannel() { return window.controlKeeper->channel(); }
    QMediaRecorder *recorder() { return window.recorder.get(); }
    // The widget getters hand out the window's live widgets, so changing a value through them
    // emits the same signals as in normal use.
    VideoPreviewWidget *preview() { return window.preview; }
    QComboBox *cameraCombo() { return window.cameraCombo; }
    QComboBox *formatCombo() { return window.formatCombo; }
    QPushButton *previewButton() { return window.previewButton; }
    QPushButton *snapshotButton() { return window.snapshotButton; }
    QPushButton *recordButton() { return window.recordButton; }
    QLabel *statusLabel() { return window.statusLabel; }
    QLabel *connectionBadge() { return window.connectionBadge; }
    QCheckBox *mirrorCheck() { return window.mirrorCheck; }
    QCheckBox *flipCheck() { return window.flipCheck; }
    QCheckBox *keepInBackgroundCheck() { return window.keepInBackgroundCheck; }
    QComboBox *rotationCombo() { return window.rotationCombo; }
    QSlider *exposureSlider() { return window.exposureSlider; }
    QLabel *exposureValueLabel() { return window.exposureValueLabel; }
    QSlider *zoomSlider() { return window.zoomSlider; }
    QLabel *zoomValueLabel() { return window.zoomValueLabel; }
    // Rows are reached through their layout. rebuildNativeControls() makes the rows anew, so look
    // them up again afterwards instead of keeping pointers to the old ones.
    QVBoxLayout *colorControlsLayout() { return window.colorControlsLayout; }
    QVBoxLayout *lensControlsLayout() { return window.lensControlsLayout; }
    QWidget *presetBar() { return window.presetBar; }
    SystemWakeWatch *systemWake() { return window.systemWake; }
    QLabel *recordingStatusLabel() { return window.recordingStatusLabel; }
    // Returned by value, so a copy taken before a device change can be compared with the name
    // after it. presetGroup() is worked out from this same member on each call and changes with
    // it.
    QString currentDeviceName() { return window.currentDeviceName; }
    QByteArray currentDeviceId() { return window.currentDeviceId; }
    QByteArray lastDeviceId() { return window.lastDeviceId; }
    bool frameReceived() { return window.frameReceived; }
    bool previewRequested() { return window.previewRequested; }
    int streamRetryCount() { return window.streamRetryCount; }
    quint64 sessionGeneration() { return window.sessionGeneration; }
    CameraPermission cameraPermission() { return window.cameraPermission; }
    // Stands in for the system's answer, which only macOS gives.
    void setCameraPermission(CameraPermission permission) { window.cameraPermission = permission; }

    void setConnectionBadge(ConnectionState state) { window.setConnectionBadge(state); }
    void openCamera(const QCameraDevice &device) { window.openCamera(device); }
    void refreshDevices() { window.refreshDevices(); }
    void handleDeviceChange() { window.handleDeviceChange(); }
    // What binding a camera does once its controls are read: rows anew, the generic sliders set up.
    void rebuildNativeControls() { window.showBoundControls(window.controlKeeper->hasControls()); }
    void syncControls() { window.syncControls(); }
    // The settings group the current camera's preset is stored in.
    QString presetGroup() { return presetGroupPath(window.currentDeviceName); }
    void saveNativePreset() { window.saveNativePreset(); }
    void loadNativePreset() { window.loadNativePreset(); }
    void resetNativeControls() { window.resetNativeControls(); }
    QString mediaDirectory(QStandardPaths::StandardLocation location) { return window.mediaDirectory(location); }
    QString formatLabel(const QCameraFormat &format) { return window.formatLabel(format); }
    QCameraFormat stableCameraFormat(const QCameraDevice &device) { return window.stableCameraFormat(device); }
    // Takes the frame as an argument, so a test can pass one it built itself.
    void handleVideoFrame(const QVideoFrame &frame) { window.handleVideoFrame(frame); }
    void takeSnapshot() { window.takeSnapshot(); }
    void toggleRecording() { window.toggleRecording(); }
    void exportDiagnostics() { window.exportDiagnostics(); }
    // Hands the report lines straight to the caller, so their text can be checked without calling
    // exportDiagnostics().
    QStringList diagnosticsReportLines() { return window.diagnosticsReportLines(); }
};
