#include "mainwindow/mainwindow.h"

#include "camera/camerausewatch.h"
#include "hardware/controlkeeper.h"

#include "preview/videopreviewwidget.h"

#include <QLabel>
#include <QTimer>
#include <QVideoFrame>

namespace {
constexpr int firstFrameWaitMs = 3500;
constexpr int retryPauseMs = 800;
constexpr int maximumStreamRetries = 2;
// A picture that was flowing counts as frozen after this long without a
// frame; the watch looks every half second.
constexpr int frozenPictureMs = 3500;
constexpr int pictureLookIntervalMs = 500;
// A picture that flowed this long before it froze was healthy: its freeze is
// a new fault, with a fresh count of retries.
constexpr qint64 steadyPictureMs = 20000;
} // namespace

void MainWindow::handleVideoFrame(const QVideoFrame &frame)
{
    // Runs for every frame: after the first one of a stream it costs a count
    // for the picture watch and a flag test. The count takes in the rare empty
    // frame too (a stopping stream sends one): a camera that hangs sends none.
    ++deliveredFrameCount;
    if (frameReceived || !frame.isValid())
        return;
    // The session's picture starts with a frame of the running camera that
    // the preview shows: not with a repeat of an ended session's last frame
    // (mediabackend.h), which the preview, the sink's first listener, has
    // already turned away.
    if (!camera || !camera->isActive() || frame != preview->lastVideoFrame())
        return;
    frameReceived = true;
    setConnectionBadge(ConnectionState::PreviewReady);
    const QString ready = tr("预览正常：%1 × %2").arg(frame.width()).arg(frame.height());
    // What the preset did on connect stays readable once the picture is there.
    statusLabel->setText(presetOnConnectNote.isEmpty() ? ready : ready + QLatin1Char('\n') + presetOnConnectNote);
    presetOnConnectNote.clear();
    watchPicture();
}

// Started by the first frame of a stream. Counting frames between looks keeps
// clocks and timers out of the frame handler.
void MainWindow::watchPicture()
{
    framesAtLastLook = deliveredFrameCount;
    silentLooks = 0;
    pictureFlowing.start();
    pictureWatch.start(pictureLookIntervalMs);
}

void MainWindow::lookForFrozenPicture()
{
    // Only a picture that flows and is meant to keep flowing can freeze.
    // Stopping the preview, choosing a format and restarting the stream clear
    // frameReceived: the first-frame check of the new start watches it;
    // releasing the session stops the watch.
    if (!camera || !previewRequested || !frameReceived) {
        pictureWatch.stop();
        return;
    }
    if (deliveredFrameCount != framesAtLastLook) {
        framesAtLastLook = deliveredFrameCount;
        silentLooks = 0;
        return;
    }
    // Looks are counted, not the clock: after the event loop was held up (or
    // the machine slept) frames still have a whole quiet period to arrive.
    ++silentLooks;
    // The recording's own check is restarting the stream: it comes back
    // through a first frame (the recording's stop is bounded, so this waits
    // for a while only).
    if (recordingRestartPending || silentLooks * pictureLookIntervalMs < frozenPictureMs)
        return;

    pictureWatch.stop();
    frameReceived = false;
    const qint64 flowedMs = pictureFlowing.elapsed() - qint64(silentLooks) * pictureLookIntervalMs;
    if (flowedMs >= steadyPictureMs)
        streamRetryCount = 0;
    // The recording ends with what it holds: no frame reaches it any more, and
    // its camera is about to be replaced.
    if (recorder->recorderState() == QMediaRecorder::RecordingState)
        stopRecorder();
    retryCameraStream(sessionGeneration);
}

// Armed by every start of the stream; a later start replaces the check.
void MainWindow::checkForFirstFrame(quint64 generation)
{
    const quint64 start = ++streamStarts;
    QTimer::singleShot(firstFrameWaitMs, Qt::PreciseTimer, this, [this, generation, start] {
        if (generation == sessionGeneration && start == streamStarts && camera && previewRequested
            && !frameReceived)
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
        setConnectionBadge(ConnectionState::WaitingForReconnect);
        return;
    }
    if (streamRetryCount >= maximumStreamRetries) {
        statusLabel->setText(tr("USB 摄像头没有返回画面，请重新插拔后再试。"));
        setConnectionBadge(ConnectionState::NoVideo);
        return;
    }

    const bool useStableFormat = streamRetryCount == 1;
    ++streamRetryCount;
    setConnectionBadge(ConnectionState::Retrying);
    statusLabel->setText(tr("尚未收到画面，正在重新建立摄像头连接（%1/2）…").arg(streamRetryCount));
    releaseCameraSession();
    // A hung device may recover only once nothing holds it any more (vivid's
    // disconnect does); the new session opens the controls again.
    controlKeeper->release();
    // Nothing of this window streams from the camera now: a camera that ran
    // and delivered nothing may be held by another program, which no retry
    // and no replugging can help.
    cameraUse->look(device.id(), device.description(), generation);
    QTimer::singleShot(retryPauseMs, Qt::PreciseTimer, this, [this, device, generation, useStableFormat] {
        if (!cameraUse->isInUseElsewhere())
            createCameraSession(device, generation, useStableFormat);
    });
}

// Until the other program lets go the camera stays released; the watch looks
// again every few seconds.
void MainWindow::showCameraInUseElsewhere(quint64 generation)
{
    if (generation != sessionGeneration || camera)
        return;
    streamRetryCount = 0;
    setConnectionBadge(ConnectionState::CameraError);
    statusLabel->setText(tr("摄像头正被其他程序使用。关闭那个程序后会自动恢复。"));
}

void MainWindow::reopenFreedCamera(quint64 generation)
{
    if (generation != sessionGeneration || camera || currentDeviceId.isEmpty())
        return;
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        if (device.id() == currentDeviceId) {
            createCameraSession(device, generation, false);
            return;
        }
    }
    statusLabel->setText(tr("USB 摄像头已断开，等待重新连接…"));
    setConnectionBadge(ConnectionState::WaitingForReconnect);
}
