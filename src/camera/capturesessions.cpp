#include "camera/capturesessions.h"

#include "app/mediabackend.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaRecorder>
#include <QTimer>
#include <QVideoSink>

#include <utility>

CaptureSessions::CaptureSessions(QVideoSink *previewSink, QMediaRecorder *recorder, bool newSessionPerStart,
                                 QObject *parent)
    : QObject(parent)
    , sink(previewSink)
    , recorder(recorder)
    , newSessionPerStart(newSessionPerStart)
    , session(std::make_unique<QMediaCaptureSession>())
{
    if (recorder) {
        session->setRecorder(recorder);
        // Not from inside the recorder's own state change: Qt is still
        // handling the message that ended the file.
        connect(recorder, &QMediaRecorder::recorderStateChanged, this,
                [this](QMediaRecorder::RecorderState state) {
                    if (state == QMediaRecorder::StoppedState && finishing)
                        QTimer::singleShot(0, this, &CaptureSessions::takeStoppedRecorder);
                });
    }
    // The sink joins a session before any camera: attaching it while a
    // camera runs was seen to leave new cameras without a picture.
    session->setVideoSink(sink);
}

CaptureSessions::~CaptureSessions() = default;

void CaptureSessions::start(QCamera *camera)
{
    if (newSessionPerStart && cameraRanInSession)
        replaceSession();
    cameraRanInSession = true;
    startCameraInSession(*session, camera);
}

void CaptureSessions::stop(QCamera *camera)
{
    stopCameraInSession(*session, camera);
}

void CaptureSessions::replaceSession()
{
    std::unique_ptr<QMediaCaptureSession> previous = std::exchange(session, std::make_unique<QMediaCaptureSession>());
    previous->setCamera(nullptr);
    // Qt takes the sink out of the previous session first.
    session->setVideoSink(sink);
    if (!recorder || recorder->captureSession() != previous.get())
        return;
    if (recorder->recorderState() == QMediaRecorder::StoppedState)
        session->setRecorder(recorder);
    else
        finishing = std::move(previous);
}

void CaptureSessions::takeStoppedRecorder()
{
    if (!finishing || recorder->recorderState() != QMediaRecorder::StoppedState)
        return;
    session->setRecorder(recorder);
    finishing.reset();
}
