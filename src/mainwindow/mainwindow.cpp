#include "mainwindow.h"

#include "app/mediabackend.h"
#include "app/systemwake.h"
#include "hardware/nativecameracontrolsfactory.h"
#include "capture/recordingframefeed.h"
#include "mainwindow/settingskeys.h"
#include "preview/videopreviewwidget.h"

#include <QLabel>
#include <QSettings>
#include <QStyle>
#include <QVariant>
#include <QVideoSink>

namespace {
constexpr int deviceChangeQuietPeriodMs = 700;
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    nativeControls = createNativeCameraControls();
    if (nativeControls)
        nativeControls->setChangeHandler([this](NativeControlKey key) { showNativeControlChange(key); });
    recorder = std::make_unique<QMediaRecorder>();
    if (recordsThroughFrameFeed())
        frameFeed = std::make_unique<RecordingFrameFeed>(recorder.get());
    else
        captureSession.setRecorder(recorder.get());

    buildUi();
    // The preview's sink joins the session once, before any camera: attaching
    // it per session was seen to leave new cameras without a picture.
    captureSession.setVideoSink(preview->videoSink());
    if (frameFeed)
        connect(preview->videoSink(), &QVideoSink::videoFrameChanged, frameFeed.get(), &RecordingFrameFeed::addFrame);

    lastDeviceId = QSettings().value(QLatin1String(SettingsKeys::lastDeviceId)).toByteArray();

    systemWake = new SystemWakeWatch(this);
    connect(systemWake, &SystemWakeWatch::woke, this, &MainWindow::applyPresetAfterWake);

    // The camera timetable is measured in exact milliseconds; coarse timers
    // may fire up to 5 % early.
    deviceChangeTimer.setTimerType(Qt::PreciseTimer);
    deviceChangeTimer.setSingleShot(true);
    deviceChangeTimer.setInterval(deviceChangeQuietPeriodMs);
    connect(&deviceChangeTimer, &QTimer::timeout, this, &MainWindow::refreshDevices);
    connect(&mediaDevices, &QMediaDevices::videoInputsChanged, this, &MainWindow::handleDeviceChange);
    pictureWatch.setTimerType(Qt::PreciseTimer);
    connect(&pictureWatch, &QTimer::timeout, this, &MainWindow::lookForFrozenPicture);

    requestCameraPermission();
}

MainWindow::~MainWindow() = default;

void MainWindow::setConnectionBadge(const QString &text, const QString &state)
{
    if (!connectionBadge)
        return;
    connectionBadge->setText(text);
    connectionBadge->setProperty("state", state);
    // Property selectors of the style sheet are evaluated only when polishing.
    connectionBadge->style()->unpolish(connectionBadge);
    connectionBadge->style()->polish(connectionBadge);
}
