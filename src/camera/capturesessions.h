#pragma once

#include <QObject>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QMediaRecorder;
class QVideoSink;

// The capture session the window's camera runs in, with the preview's sink
// and the recorder. Where the back end needs it
// (startsEachCameraInNewCaptureSession, mediabackend.h), every start of a
// camera gets a session that no camera ran in before. The sink goes along at
// once; a stopped recorder too, one still finishing its file once it has
// stopped, its old session kept until then: Qt would otherwise wait for that
// file in an event loop of its own, without a bound.
class CaptureSessions : public QObject
{
public:
    // `recorder` may be null: it then records through a session of its own.
    CaptureSessions(QVideoSink *previewSink, QMediaRecorder *recorder, bool newSessionPerStart,
                    QObject *parent = nullptr);
    ~CaptureSessions() override;

    QMediaCaptureSession *current() const { return session.get(); }

    // Starts `camera` in the current session, or in a new one.
    void start(QCamera *camera);
    // Stops `camera` and takes it out of its session.
    void stop(QCamera *camera);
    // Brings a recorder that has stopped finishing its file into the current
    // session; it comes by itself a moment after it stopped.
    void takeStoppedRecorder();

private:
    void replaceSession();

    QVideoSink *sink;
    QMediaRecorder *recorder;
    const bool newSessionPerStart;
    bool cameraRanInSession = false;
    std::unique_ptr<QMediaCaptureSession> session;
    // The session that the recorder still finishes a file in.
    std::unique_ptr<QMediaCaptureSession> finishing;
};
