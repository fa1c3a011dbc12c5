#pragma once

#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QObject>
#include <QThreadPool>

class QMediaRecorder;
class QVideoFrame;

// Records through a capture session of its own, fed with copies of the
// camera's frames in NV12, timed by their arrival from the recording's start,
// instead of recording the camera's session. Used where
// the back end would otherwise encode the camera's chroma (recordsThroughFrameFeed,
// mediabackend.h). The copies are made on a thread of their own, one at a
// time (an MJPEG frame is decoded for it: about 35 ms at 1080p), never through
// QVideoFrame::toImage there: a format only toImage reads is converted on the
// GUI thread first. A frame that
// arrives while a copy is being made, or that the encoder is not ready for,
// is dropped, never delayed, so a slow machine loses frames and keeps the
// recording's length.
// Needs Qt 6.8's QVideoFrameInput; on an older Qt it holds the recorder and
// passes nothing.
class RecordingFrameFeed : public QObject
{
    Q_OBJECT

public:
    explicit RecordingFrameFeed(QMediaRecorder *recorder, QObject *parent = nullptr);
    ~RecordingFrameFeed() override;

    // Begins passing frames to a recording about to start; frameRate is the
    // camera's (0 when unknown: then taken from the frames).
    void start(qreal frameRate);
    void stop();
    bool isRunning() const { return running; }

    // One frame of the camera; connected to the preview's video sink.
    void addFrame(const QVideoFrame &frame);

    // Frames passed to the recording and frames dropped since start().
    qint64 sentFrames() const { return sent; }
    qint64 droppedFrames() const { return dropped; }

private:
    void sendCopy(QVideoFrame copy, qint64 time, qreal rate, quint64 forRecording);
    bool send(const QVideoFrame &frame);

    QMediaCaptureSession session;
    QObject *input = nullptr;
    QElapsedTimer clock;
    QElapsedTimer sinceRefusal;
    QThreadPool copier;
    quint64 recording = 0;
    qreal frameRate = 0;
    qint64 origin = -1;
    qint64 lastTime = -1;
    qint64 sent = 0;
    qint64 dropped = 0;
    bool running = false;
    bool inputReady = true;
    bool copying = false;
};
