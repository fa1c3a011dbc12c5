#include "mainwindow/mainwindow.h"

#include "app/mediabackend.h"
#include "camera/capturesessions.h"
#include "capture/recordingframefeed.h"
#include "capture/recordingsupport.h"
#include "preview/videopreviewwidget.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <utility>

namespace {
// Time for the first frames to reach a new recording before it counts as dead.
constexpr int firstRecordedFramesWaitMs = 3000;
constexpr int maximumRecordingRestarts = 2;
// A preview without a frame for this long has stopped.
constexpr int previewPauseMs = 1000;
// How long a stop (closing the window's too) waits for a recording to finish
// its file, and then for the recording to end after it was aborted.
constexpr int recordingStopWaitMs = 10000;
constexpr int recordingAbortWaitMs = 3000;

// A new recording's path in `folder`; a recording still finishing holds its
// name before its file may show.
QString newRecordingPath(const QDir &folder, const QMediaRecorder &recorder)
{
    const QString finishing = recorder.recorderState() == QMediaRecorder::StoppedState
            ? QString()
            : recorder.outputLocation().toLocalFile();
    return recordingPath(folder.path(), QDateTime::currentDateTime(), [&finishing](const QString &path) {
        return path == finishing || recordedFileExists(path);
    });
}
} // namespace

void MainWindow::toggleRecording()
{
    if (recorder->recorderState() == QMediaRecorder::RecordingState) {
        stopRecorder();
        return;
    }
    if (!camera) {
        statusLabel->setText(tr("录像失败：未选择摄像头"));
        return;
    }
    // The preview button's own start: it sets previewRequested and brings the
    // camera back into the capture session.
    if (!camera->isActive())
        toggleCamera();

    const QDir folder(mediaDirectory(QStandardPaths::MoviesLocation));
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        statusLabel->setText(tr("录像失败：无法创建视频保存目录"));
        return;
    }
    recordingRestarts = 0;
    startRecording(newRecordingPath(folder, *recorder));
}

void MainWindow::stopRecorder()
{
    // Frames the feed passes after the stop was asked for would still reach
    // the file, past the moment the user ended the recording.
    if (frameFeed)
        frameFeed->stop();
    recorder->stop();
    if (recorder->recorderState() == QMediaRecorder::StoppedState || stopWatchedAttempt == recordingAttempt)
        return;
    // A stop ends when the end of the stream reaches the file. One that does
    // not is ended by force, and then no longer waited for: a restart of the
    // stream, and the freeze check, wait for it.
    const quint64 attempt = stopWatchedAttempt = recordingAttempt;
    const auto stillStopping = [this, attempt] {
        return attempt == recordingAttempt && recorder->recorderState() != QMediaRecorder::StoppedState;
    };
    QTimer::singleShot(recordingStopWaitMs, this, [this, stillStopping] {
        if (!stillStopping())
            return;
        abortUnfinishedRecording();
        QTimer::singleShot(recordingAbortWaitMs, this, [this, stillStopping] {
            if (!stillStopping())
                return;
            recordingRestartPending = false;
            statusLabel->setText(tr("录像没有在 %1 秒内结束，已不再等待。")
                                         .arg((recordingStopWaitMs + recordingAbortWaitMs) / 1000));
        });
    });
}

void MainWindow::startRecording(const QString &path)
{
    cancelRecordingStart();
    if (!camera)
        return;

    recorder->setOutputLocation(QUrl::fromLocalFile(path));
    recorder->setQuality(QMediaRecorder::HighQuality);
    const QMediaFormat format = playableRecordingFormat(recorder->mediaFormat());
    if (format != recorder->mediaFormat())
        recorder->setMediaFormat(format);
    preparePlayableH264Encoder();

    const auto record = [this] {
        recordedDuration = 0;
        recordingOutcomeShown = false;
        const quint64 attempt = ++recordingAttempt;
        if (frameFeed)
            frameFeed->start(camera->cameraFormat().maxFrameRate());
        else
            captureSessions->takeStoppedRecorder();
        recorder->record();
        // Notes when the preview last got a frame, without holding one: a
        // held frame keeps a buffer of the camera's small pool.
        auto *watch = new QObject(this);
        auto clock = std::make_shared<QElapsedTimer>();
        auto lastFrameAt = std::make_shared<qint64>(-1);
        clock->start();
        connect(preview->videoSink(), &QVideoSink::videoFrameChanged, watch,
                [clock, lastFrameAt](const QVideoFrame &frame) {
                    if (frame.isValid())
                        *lastFrameAt = clock->elapsed();
                });
        QTimer::singleShot(firstRecordedFramesWaitMs, watch, [this, attempt, watch, clock, lastFrameAt] {
            watch->deleteLater();
            const bool previewMoves = *lastFrameAt >= 0 && clock->elapsed() - *lastFrameAt < previewPauseMs;
            checkRecordingReceivesVideo(attempt, previewMoves);
        });
    };
    if (recordingCanStartNow(camera->isActive(), frameReceived)) {
        record();
        return;
    }

    // The recording starts with the camera's first frame.
    auto *waiter = new QObject(this);
    recordingStartWaiter = waiter;
    const QPointer<QCamera> armedCamera(camera.get());
    connect(preview->videoSink(), &QVideoSink::videoFrameChanged, waiter,
            [this, waiter, armedCamera, record](const QVideoFrame &frame) {
                // The preview, the sink's first listener, has already turned
                // away a repeat of the stopped session's last frame
                // (mediabackend.h): only a frame it shows is a picture.
                if (!frame.isValid() || frame != preview->lastVideoFrame() || recordingStartWaiter != waiter)
                    return;
                cancelRecordingStart();
                if (armedCamera && armedCamera == camera.get() && camera->isActive())
                    record();
            });
    // Stopping the preview in the meantime withdraws the start, so a later
    // restart of the preview does not begin a recording by surprise.
    connect(camera.get(), &QCamera::activeChanged, waiter, [this, armedCamera](bool active) {
        if (!active && armedCamera && !armedCamera->isActive())
            cancelRecordingStart();
    });
    statusLabel->setText(tr("正在等待画面，收到画面后开始录像…"));
}

void MainWindow::cancelRecordingStart()
{
    if (!recordingStartWaiter)
        return;
    recordingStartWaiter->deleteLater();
    recordingStartWaiter = nullptr;
}

void MainWindow::checkRecordingReceivesVideo(quint64 attempt, bool previewMoves)
{
    // A recording whose encoder is merely slow to start still has a moving
    // preview; it goes on, and its stop tells whether it holds anything.
    if (attempt != recordingAttempt
        || !recordingStoppedTheStream(recorder->recorderState(), recordedDuration, previewMoves))
        return;
    // The recording is stopped, the stream restarted and, a limited number of
    // times, the recording started anew.
    recordingRestartPending = true;
    stopRecorder();
}

void MainWindow::restartRecording(bool startAgain)
{
    if (!camera || !camera->isActive())
        return;
    // A stream stopped that way does not resume by itself; the preview
    // button's stop and start bring up a new one.
    toggleCamera();
    toggleCamera();
    if (!startAgain)
        return;
    const QDir folder(mediaDirectory(QStandardPaths::MoviesLocation));
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        statusLabel->setText(tr("录像失败：无法创建视频保存目录"));
        return;
    }
    startRecording(newRecordingPath(folder, *recorder));
}

void MainWindow::updateRecorderState()
{
    const bool recording = recorder->recorderState() == QMediaRecorder::RecordingState;
    recordButton->setText(recording ? tr("停止录像") : tr("开始录像"));
    recordButton->setProperty("recording", recording);
    recordingStatusLabel->setText(recording ? tr("● 正在录像 %1").arg(QStringLiteral("00:00:00"))
                                            : tr("未在录像"));
    recordingStatusLabel->setStyleSheet(recording ? QStringLiteral("color: #c93442; font-weight: 600;")
                                                  : QString());
    // Property selectors of the style sheet are evaluated only when polishing.
    recordButton->style()->unpolish(recordButton);
    recordButton->style()->polish(recordButton);

    if (recording) {
        statusLabel->setText(tr("正在录像…"));
        return;
    }
    if (frameFeed && recorder->recorderState() == QMediaRecorder::StoppedState)
        frameFeed->stop();

    const bool restart = std::exchange(recordingRestartPending, false);
    const QUrl location = recorder->actualLocation();
    if (location.isEmpty() && !restart)
        return;

    // The recorder reports a finished file even when no frame ever reached
    // it: an empty file, or an MP4 without a single sample; and a recording
    // ended by an error may lack the index a player needs. Only a file a
    // player opens counts as saved; any other is removed, so nothing that
    // looks like a recording is left broken.
    const QString path = claimRecordedFile(location.toLocalFile());
    const bool holdsRecording = recordedDuration > 0 && QFileInfo(path).size() > 0 && !isUnfinishedMp4(path);
    if (!holdsRecording && !path.isEmpty())
        QFile::remove(path);

    if (restart) {
        const bool startAgain = recordingRestarts < maximumRecordingRestarts;
        if (startAgain)
            ++recordingRestarts;
        statusLabel->setText(startAgain ? tr("录像没有收到画面，正在重新开始录像…")
                                        : tr("录像失败：没有录到画面"));
        // Not from inside the recorder's own state change.
        QTimer::singleShot(0, this, [this, startAgain] { restartRecording(startAgain); });
        return;
    }
    recordingOutcomeShown = true;
    if (recorder->error() != QMediaRecorder::NoError) {
        // Cut short, for example by a camera pulled out: the card says so,
        // and whether the part recorded until then was kept.
        const QString reason = recorder->errorString();
        statusLabel->setText(holdsRecording
                                     ? tr("录像中断：%1。中断前录下的部分已保存：%2")
                                               .arg(reason, QDir::toNativeSeparators(path))
                                     : tr("录像中断：%1。没有可以保存的录像。").arg(reason));
        return;
    }
    statusLabel->setText(holdsRecording ? tr("录像已保存：%1").arg(QDir::toNativeSeparators(path))
                                        : tr("录像失败：没有录到画面"));
}

void MainWindow::showRecorderError()
{
    if (recorder->error() == QMediaRecorder::NoError)
        return;
    // A recording that failed to start leaves no state change behind.
    if (frameFeed && recorder->recorderState() == QMediaRecorder::StoppedState)
        frameFeed->stop();
    if (isLateRecorderError(recorder->recorderState(), recordingOutcomeShown))
        return;
    statusLabel->setText(tr("录像错误：%1").arg(recorder->errorString()));
}

void MainWindow::showRecordingDuration(qint64 duration)
{
    if (recorder->recorderState() != QMediaRecorder::RecordingState)
        return;
    recordedDuration = qMax(recordedDuration, duration);
    recordingStatusLabel->setText(tr("● 正在录像 %1").arg(recordingElapsedText(duration)));
}

void MainWindow::finishCaptureOnClose()
{
    cancelRecordingStart();
    recordingRestartPending = false;
    // The recorder's destructor would finish the file in an event loop of its
    // own, when most of the window is already gone; it is finished here,
    // while everything still stands, and within a time limit: a stop that
    // does not finish is ended with an error rather than left to hang.
    if (recorder && recorder->recorderState() != QMediaRecorder::StoppedState) {
        QEventLoop loop;
        connect(recorder.get(), &QMediaRecorder::recorderStateChanged, &loop,
                [&loop](QMediaRecorder::RecorderState state) {
                    if (state == QMediaRecorder::StoppedState)
                        loop.quit();
                });
        bool aborted = false;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, [&loop, &limit, &aborted] {
            if (aborted) {
                loop.quit();
                return;
            }
            aborted = true;
            abortUnfinishedRecording();
            limit.start(recordingAbortWaitMs);
        });
        stopRecorder();
        if (recorder->recorderState() != QMediaRecorder::StoppedState) {
            limit.start(recordingStopWaitMs);
            loop.exec();
        }
    }
    snapshotWriter.waitForDone();
}
