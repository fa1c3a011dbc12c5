#pragma once

#include "mainwindow/connectionbadge.h"

#include <QByteArray>
#include <QHash>
#include <QElapsedTimer>
#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QMainWindow>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QPointer>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class BackgroundKeeper;
class CaptureSessions;
class QCheckBox;
class CameraUseWatch;
class ControlKeeper;
class ControlPanel;
class RecordingFrameFeed;
class SystemWakeWatch;
class QComboBox;
class QLabel;
class QLayout;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;
class QWidget;
class VideoPreviewWidget;

// Where the camera permission stands. Undetermined until the system answers
// (its prompt may be open); a Qt without the permission API grants.
enum class CameraPermission { Undetermined, Granted, Denied };

// The one window and the hub of the program: it owns the media objects, the
// hardware-control back end and every widget. Its member functions live in the
// folders of the subsystems they belong to (camera/, capture/, hardware/, ...).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The keeper of the camera the window shows: its deviceChanged() says
    // when the window takes a camera's controls or lets go of them.
    const ControlKeeper &cameraControls() const { return *controlKeeper; }
    // The background keeper that runs beside the window, for the diagnostics
    // report; null while the user does not keep settings in the background.
    void setBackgroundKeeper(BackgroundKeeper *keeper);

signals:
    // The user chose whether closing the window keeps settings in the
    // background; the choice is stored, and so is the start at login.
    void keepInBackgroundChanged(bool on);

private slots:
    void refreshDevices();
    void selectCamera(int index);
    void selectFormat(int index);
    void toggleCamera();
    void updateCameraState();
    void showCameraError();
    void takeSnapshot();
    void toggleRecording();
    void updateRecorderState();
    void showRecorderError();
    void handleDeviceChange();
    void exportDiagnostics();

private:
    void buildUi();
    void setConnectionBadge(ConnectionState state);

    void requestCameraPermission();
    void openCamera(const QCameraDevice &device);
    void createCameraSession(const QCameraDevice &device, quint64 generation, bool useStableFormat);
    void releaseCameraSession();
    void startCamera();
    void stopCamera();

    void populateFormats(const QCameraDevice &device);
    QCameraFormat stableCameraFormat(const QCameraDevice &device) const;
    QCameraFormat automaticFormat(const QCameraDevice &device) const;
    QString formatLabel(const QCameraFormat &format) const;

    void checkForFirstFrame(quint64 generation);
    void retryCameraStream(quint64 generation);
    void showCameraInUseElsewhere(quint64 generation);
    void reopenFreedCamera(quint64 generation);
    void watchPicture();
    void lookForFrozenPicture();

    void syncControls();
    void applyExposureCompensation(int sliderValue);
    void applyZoom(int sliderValue);

    void bindNativeControls(const QCameraDevice &device);
    void showBoundControls(bool found);
    void showPresetAppliedOnConnect(const QString &note);
    void saveNativePreset();
    void loadNativePreset();
    void resetNativeControls();
    void showPresetOptions();
    void storePresetOption(QCheckBox *check, bool on);
    void storeKeepInBackground(bool on);
    void applyPresetAfterWake();

    QString mediaDirectory(QStandardPaths::StandardLocation location) const;
    bool openFolder(const QString &path, const QString &label);
    void openPicturesFolder();
    void openMoviesFolder();

    void handleVideoFrame(const QVideoFrame &frame);
    void showRecordingDuration(qint64 duration);

    // Ends the running recording (also the frames fed to it).
    void stopRecorder();
    void startRecording(const QString &path);
    void cancelRecordingStart();
    void checkRecordingReceivesVideo(quint64 attempt, bool previewMoves);
    void restartRecording(bool startAgain);
    void finishCaptureOnClose();

    QStringList diagnosticsReportLines() const;

    QMediaDevices mediaDevices;
    QTimer deviceChangeTimer;
    // Joins the camera, the preview's sink and the recorder.
    std::unique_ptr<CaptureSessions> captureSessions;
    std::unique_ptr<QCamera> camera;
    // The camera's hardware controls and its preset; their rows in the panel.
    ControlKeeper *controlKeeper = nullptr;
    ControlPanel *controlPanel = nullptr;
    // Whether another program holds the stream of a camera that gives no picture.
    CameraUseWatch *cameraUse = nullptr;
    std::unique_ptr<QMediaRecorder> recorder;
    // Where the back end needs it (mediabackend.h), the recorder belongs to
    // this feed's session instead of the camera's.
    std::unique_ptr<RecordingFrameFeed> frameFeed;
    VideoPreviewWidget *preview = nullptr;
    QComboBox *cameraCombo = nullptr;
    QComboBox *formatCombo = nullptr;
    QPushButton *previewButton = nullptr;
    QPushButton *snapshotButton = nullptr;
    QPushButton *recordButton = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *connectionBadge = nullptr;
    QCheckBox *mirrorCheck = nullptr;
    QCheckBox *flipCheck = nullptr;
    QComboBox *rotationCombo = nullptr;
    QSlider *exposureSlider = nullptr;
    QLabel *exposureValueLabel = nullptr;
    QSlider *zoomSlider = nullptr;
    QLabel *zoomValueLabel = nullptr;
    QVBoxLayout *colorControlsLayout = nullptr;
    QVBoxLayout *lensControlsLayout = nullptr;
    QWidget *presetBar = nullptr;
    QCheckBox *applyOnConnectCheck = nullptr;
    QCheckBox *keepSettingsCheck = nullptr;
    QCheckBox *keepInBackgroundCheck = nullptr;
    QPointer<BackgroundKeeper> backgroundKeeper;
    // What the preset did when the current camera's controls were bound, for
    // the status card until the picture is there.
    QString presetOnConnectNote;
    // A camera may come back from the system's sleep with its own defaults
    // and no device change; its preset is applied again then.
    SystemWakeWatch *systemWake = nullptr;
    QLabel *recordingStatusLabel = nullptr;
    QString currentDeviceName;
    QByteArray currentDeviceId;
    QByteArray lastDeviceId;
    // Cameras are listed and opened only once it is granted.
    CameraPermission cameraPermission = CameraPermission::Undetermined;
    bool frameReceived = false;
    bool previewRequested = true;
    int streamRetryCount = 0;
    quint64 sessionGeneration = 0;
    // Counts the starts of the stream; only the latest one's first-frame
    // check acts.
    quint64 streamStarts = 0;
    // A camera session was created in this run: later ones wait for it to let go.
    bool sessionCreatedBefore = false;

    // Watches a flowing picture for a freeze: the frame handler counts the
    // frames, the watch looks at the count every half second.
    QTimer pictureWatch;
    quint64 deliveredFrameCount = 0;
    quint64 framesAtLastLook = 0;
    int silentLooks = 0;
    QElapsedTimer pictureFlowing;

    // Snapshots are encoded and written here, one after another, off the GUI thread.
    QThreadPool snapshotWriter;
    // Context of a recording that waits for the camera's next frame to start.
    QObject *recordingStartWaiter = nullptr;
    quint64 recordingAttempt = 0;
    // The recording whose stop is being waited for, within a bound.
    quint64 stopWatchedAttempt = 0;
    int recordingRestarts = 0;
    qint64 recordedDuration = 0;
    bool recordingRestartPending = false;
    // The card already says how the last recording ended; set until the next
    // recording starts.
    bool recordingOutcomeShown = false;

    // Destroyed first, while every other member still stands.
    struct CaptureCloser
    {
        MainWindow *window;
        ~CaptureCloser() { window->finishCaptureOnClose(); }
    } captureCloser{ this };

    friend struct MainWindowTestAccess;
};

// Empties a layout, nested layouts included, and deletes its widgets at once.
void clearLayout(QLayout *layout);
