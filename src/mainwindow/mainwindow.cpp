#include "mainwindow.h"

#include "app/mediabackend.h"
#include "app/systemwake.h"
#include "background/backgroundkeeper.h"
#include "camera/capturesessions.h"
#include "camera/camerausewatch.h"
#include "hardware/controlkeeper.h"
#include "hardware/controlpanel.h"
#include "capture/recordingframefeed.h"
#include "mainwindow/settingsstore.h"
#include "preview/videopreviewwidget.h"

#include <QLabel>
#include <QStyle>
#include <QVariant>
#include <QVideoSink>

namespace {
constexpr int deviceChangeQuietPeriodMs = 700;
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    controlKeeper = new ControlKeeper(this);
    recorder = std::make_unique<QMediaRecorder>();
    if (recordsThroughFrameFeed())
        frameFeed = std::make_unique<RecordingFrameFeed>(recorder.get());

    buildUi();
    captureSessions = std::make_unique<CaptureSessions>(preview->videoSink(), frameFeed ? nullptr : recorder.get(),
                                                        startsEachCameraInNewCaptureSession());
    connect(controlKeeper, &ControlKeeper::bound, this, &MainWindow::showBoundControls);
    connect(controlKeeper, &ControlKeeper::appliedOnConnect, this, &MainWindow::showPresetAppliedOnConnect);
    connect(controlKeeper, &ControlKeeper::note, statusLabel, &QLabel::setText);
    connect(controlPanel, &ControlPanel::note, statusLabel, &QLabel::setText);
    connect(&controlKeeper->channel(), &CameraControlChannel::unresponsiveChanged, this, [this](bool unresponsive) {
        if (unresponsive)
            statusLabel->setText(tr("摄像头参数请求超过 %1 秒没有完成：摄像头无响应")
                                         .arg(CameraControlChannel::responseBoundMs / 1000));
    });
    cameraUse = new CameraUseWatch(controlKeeper->channel(), this);
    connect(cameraUse, &CameraUseWatch::inUseElsewhere, this, &MainWindow::showCameraInUseElsewhere);
    connect(cameraUse, &CameraUseWatch::freed, this, &MainWindow::reopenFreedCamera);
    if (frameFeed)
        connect(preview->videoSink(), &QVideoSink::videoFrameChanged, frameFeed.get(), &RecordingFrameFeed::addFrame);

    lastDeviceId = readSetting(Settings::lastDeviceId);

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

void MainWindow::setBackgroundKeeper(BackgroundKeeper *keeper)
{
    backgroundKeeper = keeper;
}

void MainWindow::setConnectionBadge(ConnectionState state)
{
    if (!connectionBadge)
        return;
    const ConnectionBadgeLook look = connectionBadgeLook(state);
    connectionBadge->setText(look.text);
    connectionBadge->setProperty("state", look.style);
    // Property selectors of the style sheet are evaluated only when polishing.
    connectionBadge->style()->unpolish(connectionBadge);
    connectionBadge->style()->polish(connectionBadge);
}
