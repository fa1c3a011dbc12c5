#include "capture/recordingframefeed.h"

#include "capture/nv12frames.h"

#include <QImage>
#include <QMediaRecorder>
#include <QMetaObject>
#include <QVideoFrame>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QVideoFrameInput>
#define ORVANTA_HAVE_VIDEO_FRAME_INPUT
#endif

#include <cmath>

namespace {
// The input says when it takes frames again after a refusal; should that
// notice not come, a frame is offered again after this long anyway.
constexpr int refusedInputRetryMs = 250;
constexpr qreal fallbackFrameRate = 30;
} // namespace

RecordingFrameFeed::RecordingFrameFeed(QMediaRecorder *recorder, QObject *parent)
    : QObject(parent)
{
    copier.setMaxThreadCount(1);
    session.setRecorder(recorder);
#ifdef ORVANTA_HAVE_VIDEO_FRAME_INPUT
    auto *frameInput = new QVideoFrameInput(this);
    input = frameInput;
    session.setVideoFrameInput(frameInput);
    connect(frameInput, &QVideoFrameInput::readyToSendVideoFrame, this, [this] { inputReady = true; });
#endif
}

RecordingFrameFeed::~RecordingFrameFeed()
{
    // At most one copy is under way; its result is then dropped with this object.
    copier.waitForDone();
    session.setRecorder(nullptr);
}

void RecordingFrameFeed::start(qreal rate)
{
    frameRate = rate;
    origin = -1;
    lastTime = -1;
    sent = 0;
    dropped = 0;
    inputReady = true;
    running = true;
    ++recording;
    clock.start();
}

void RecordingFrameFeed::stop()
{
    running = false;
    ++recording;
}

void RecordingFrameFeed::addFrame(const QVideoFrame &frame)
{
    if (!running || !frame.isValid())
        return;
    // Timed by arrival, not by the camera's own capture times: a V4L2 device
    // (vivid, Qt 6.8's FFmpeg back end, a slow machine) gave capture times
    // that added up to 8.7 s in a recording of 4.4 s.
    const qint64 arrived = clock.nsecsElapsed() / 1000;
    if (origin < 0)
        origin = arrived;
    const qint64 time = arrived - origin;
    // A repeat of a frame already passed on.
    if (time <= lastTime)
        return;
    if (copying || (!inputReady && sinceRefusal.isValid() && sinceRefusal.elapsed() < refusedInputRetryMs)) {
        ++dropped;
        return;
    }

    qreal rate = frameRate;
    if (rate <= 0 && frame.endTime() > frame.startTime() && frame.startTime() >= 0)
        rate = 1e6 / qreal(frame.endTime() - frame.startTime());
    if (rate <= 0)
        rate = fallbackFrameRate;

    // Formats the copy cannot read itself are converted here, on the GUI
    // thread, where QVideoFrame::toImage may render (nv12frames.h).
    QImage image;
    if (!nv12CopyReadsDirectly(frame.pixelFormat()))
        image = frame.toImage();

    copying = true;
    const quint64 forRecording = recording;
    copier.start([this, frame, image, time, rate, forRecording] {
        QVideoFrame copy = nv12Copy(frame, rate, image);
        QMetaObject::invokeMethod(
                this, [this, copy, time, rate, forRecording] { sendCopy(copy, time, rate, forRecording); },
                Qt::QueuedConnection);
    });
}

void RecordingFrameFeed::sendCopy(QVideoFrame copy, qint64 time, qreal rate, quint64 forRecording)
{
    copying = false;
    if (!running || forRecording != recording)
        return;
    if (!copy.isValid() || time <= lastTime) {
        ++dropped;
        return;
    }
    copy.setStartTime(time);
    copy.setEndTime(time + qint64(std::llround(1e6 / rate)));
    if (!send(copy)) {
        ++dropped;
        inputReady = false;
        sinceRefusal.start();
        return;
    }
    inputReady = true;
    lastTime = time;
    ++sent;
}

bool RecordingFrameFeed::send(const QVideoFrame &frame)
{
#ifdef ORVANTA_HAVE_VIDEO_FRAME_INPUT
    return static_cast<QVideoFrameInput *>(input)->sendVideoFrame(frame);
#else
    Q_UNUSED(frame)
    return false;
#endif
}
