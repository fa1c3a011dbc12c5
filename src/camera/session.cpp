#include "mainwindow/mainwindow.h"

#include "camera/camerausewatch.h"
#include "camera/capturesessions.h"
#include "preview/videopreviewwidget.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int sessionCreationDelayMs = 500;
}

void MainWindow::openCamera(const QCameraDevice &device)
{
    // The recording belongs to the camera being replaced: without its frames
    // the rest of the file would be empty.
    if (recorder->recorderState() == QMediaRecorder::RecordingState)
        stopRecorder();
    const quint64 generation = ++sessionGeneration;
    releaseCameraSession();
    currentDeviceName = device.description();
    currentDeviceId = device.id();
    streamRetryCount = 0;
    setConnectionBadge(ConnectionState::Starting);
    statusLabel->setText(tr("正在准备：%1").arg(device.description()));
    const auto create = [this, device, generation] { createCameraSession(device, generation, false); };
    // The pause lets the camera of an earlier session let go of the device.
    // Before the first session of the run there is none: the creation only
    // waits for the event loop, so the window is shown first.
    if (sessionCreatedBefore)
        QTimer::singleShot(sessionCreationDelayMs, Qt::PreciseTimer, this, create);
    else
        QMetaObject::invokeMethod(this, create, Qt::QueuedConnection);
}

void MainWindow::createCameraSession(const QCameraDevice &device, quint64 generation, bool useStableFormat)
{
    if (generation != sessionGeneration)
        return;
    sessionCreatedBefore = true;
    // The camera is this window's again; should another program still hold
    // it, the next first-frame check finds out.
    cameraUse->stop();

    std::unique_ptr<QCamera> previous = std::exchange(camera, std::make_unique<QCamera>(device));
    // The camera joins a capture session when it starts.
    if (previous) {
        disconnect(previous.get(), nullptr, this, nullptr);
        captureSessions->stop(previous.get());
    }
    previous.reset();
    connect(camera.get(), &QCamera::activeChanged, this, &MainWindow::updateCameraState);
    connect(camera.get(), &QCamera::errorOccurred, this, &MainWindow::showCameraError);

    populateFormats(device);

    if (useStableFormat) {
        const QCameraFormat stable = stableCameraFormat(device);
        if (!stable.isNull()) {
            camera->setCameraFormat(stable);
            const int row = formatCombo->findData(QVariant::fromValue(stable));
            if (row >= 0)
                formatCombo->setCurrentIndex(row);
        }
    }

    bindNativeControls(device);
    syncControls();

    formatCombo->setEnabled(true);
    snapshotButton->setEnabled(true);
    recordButton->setEnabled(true);
    frameReceived = false;
    setConnectionBadge(ConnectionState::Starting);
    const QString starting = useStableFormat ? tr("正在使用兼容格式重试：%1").arg(device.description())
                                             : tr("正在启动：%1").arg(device.description());
    statusLabel->setText(starting);
    if (previewRequested)
        startCamera();
}

void MainWindow::releaseCameraSession()
{
    if (camera) {
        disconnect(camera.get(), nullptr, this, nullptr);
        captureSessions->stop(camera.get());
    }
    camera.reset();
    frameReceived = false;
    pictureWatch.stop();
    if (preview)
        preview->clearFrame();
}

void MainWindow::toggleCamera()
{
    if (!camera)
        return;
    const bool active = camera->isActive();
    if (active && recorder->recorderState() == QMediaRecorder::RecordingState)
        stopRecorder();
    previewRequested = !active;
    if (active) {
        stopCamera();
    } else {
        // A restart goes through "waiting for picture" and "ready" again.
        frameReceived = false;
        startCamera();
    }
}

void MainWindow::startCamera()
{
    captureSessions->start(camera.get());
    checkForFirstFrame(sessionGeneration);
}

void MainWindow::stopCamera()
{
    captureSessions->stop(camera.get());
    // Some back ends blank the picture here, others keep the last frame
    // (mediabackend.h); it goes blank on every one.
    preview->clearFrame();
}

void MainWindow::updateCameraState()
{
    if (!camera)
        return;
    const bool active = camera->isActive();
    previewButton->setText(active ? tr("停止预览") : tr("启动预览"));
    if (!active)
        setConnectionBadge(ConnectionState::Stopped);
    else if (!frameReceived)
        setConnectionBadge(ConnectionState::WaitingForPicture);
    statusLabel->setText(active ? tr("摄像头正在运行") : tr("摄像头已停止"));
}

void MainWindow::showCameraError()
{
    if (!camera || camera->error() == QCamera::NoError)
        return;
    setConnectionBadge(ConnectionState::CameraError);
    statusLabel->setText(tr("摄像头错误：%1").arg(camera->errorString()));
}
