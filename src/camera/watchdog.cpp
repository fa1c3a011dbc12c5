#include "mainwindow/mainwindow.h"

#include "preview/videopreviewwidget.h"

#include <QLabel>
#include <QTimer>
#include <QVideoFrame>

namespace {
constexpr int firstFrameWaitMs = 3500;
constexpr int retryPauseMs = 800;
constexpr int maximumStreamRetries = 2;
} // namespace

void MainWindow::handleVideoFrame(const QVideoFrame &frame)
{
    // Runs for every frame: after the first one of a session it costs two tests.
    if (frameReceived || !frame.isValid())
        return;
    // The session's picture starts with a frame of the running camera that
    // the preview shows: not with a repeat of an ended session's last frame
    // (mediabackend.h), which the preview, the sink's first listener, has
    // already turned away.
    if (!camera || !camera->isActive() || frame != preview->lastVideoFrame())
        return;
    frameReceived = true;
    setConnectionBadge(tr("●  预览正常"), QStringLiteral("ready"));
    statusLabel->setText(tr("预览正常：%1 × %2").arg(frame.width()).arg(frame.height()));
}

void MainWindow::checkForFirstFrame(quint64 generation)
{
    QTimer::singleShot(firstFrameWaitMs, Qt::PreciseTimer, this, [this, generation] {
        if (generation == sessionGeneration && camera && previewRequested && !frameReceived)
            retryCameraStream(generation);
    });
}

void MainWindow::retryCameraStream(quint64 generation)
{
    if (generation != sessionGeneration || currentDeviceId.isEmpty())
        return;

    QCameraDevice device;
    bool found = false;
    for (const QCameraDevice &candidate : QMediaDevices::videoInputs()) {
        if (candidate.id() == currentDeviceId) {
            device = candidate;
            found = true;
            break;
        }
    }

    if (!found) {
        statusLabel->setText(tr("USB 摄像头已断开，等待重新连接…"));
        setConnectionBadge(tr("●  等待重连"), QStringLiteral("waiting"));
        return;
    }
    if (streamRetryCount >= maximumStreamRetries) {
        statusLabel->setText(tr("USB 摄像头没有返回画面，请重新插拔后再试。"));
        setConnectionBadge(tr("●  无视频画面"), QStringLiteral("error"));
        return;
    }

    const bool useStableFormat = streamRetryCount == 1;
    ++streamRetryCount;
    setConnectionBadge(tr("●  正在重试"), QStringLiteral("waiting"));
    statusLabel->setText(tr("尚未收到画面，正在重新建立摄像头连接（%1/2）…").arg(streamRetryCount));
    releaseCameraSession();
    QTimer::singleShot(retryPauseMs, Qt::PreciseTimer, this, [this, device, generation, useStableFormat] {
        createCameraSession(device, generation, useStableFormat);
    });
}
