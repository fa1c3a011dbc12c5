// Recording through copies of the camera's frames in NV12: the copies hold
// the camera's samples, and Qt's FFmpeg back end, fed with them, writes an
// H.264 4:2:0 file as long as the recording ran, whatever the camera's format.

#include "capture/nv12frames.h"
#include "capture/recordingframefeed.h"
#include "app/mediabackend.h"
#include "isolatedenvironment.h"
#include "recordingprobe.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMediaRecorder>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QtTest/QTest>

#include <cstdlib>
#include <cstring>

namespace {
// The samples of a flat picture in 4:2:0 terms: luma, blue and red chroma.
struct Samples
{
    int luma;
    int blue;
    int red;
};

// Qt 6.4 lays out a 4:2:2 planar frame of its own allocation at the size of
// a 4:2:0 one: its chroma planes hold half the rows the format needs.
bool chromaPlanesTooShort(const QVideoFrame &mapped)
{
    const int rowBytes = mapped.width() / 2;
    return mapped.bytesPerLine(1) < rowBytes
            || mapped.mappedBytes(1) < mapped.bytesPerLine(1) * (mapped.height() - 1) + rowBytes;
}

// A frame of the given format filled with flat samples; packed and planar
// formats with two chroma rows that differ (upper - 10, lower + 10), so the
// copy must average them. RGB is pure red.
QVideoFrame flatFrame(QVideoFrameFormat::PixelFormat pixelFormat, const QSize &size, const Samples &s)
{
    QVideoFrame frame(QVideoFrameFormat(size, pixelFormat));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const int w = size.width();
    const int h = size.height();
    const auto fill = [&frame](int plane, int rows, int bytes, auto value) {
        for (int y = 0; y < rows; ++y) {
            uchar *row = frame.bits(plane) + y * frame.bytesPerLine(plane);
            for (int x = 0; x < bytes; ++x)
                row[x] = uchar(value(x, y));
        }
    };
    const auto chromaOfRow = [](int value, int y) { return y % 2 == 0 ? value - 10 : value + 10; };
    switch (pixelFormat) {
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY: {
        const bool lumaFirst = pixelFormat == QVideoFrameFormat::Format_YUYV;
        fill(0, h, 2 * w, [&](int x, int y) {
            if ((x % 2 == 0) == lumaFirst)
                return s.luma;
            const bool blue = (x % 4) == (lumaFirst ? 1 : 0);
            return chromaOfRow(blue ? s.blue : s.red, y);
        });
        break;
    }
    case QVideoFrameFormat::Format_NV12:
        fill(0, h, w, [&](int, int) { return s.luma; });
        fill(1, h / 2, w, [&](int x, int) { return x % 2 == 0 ? s.blue : s.red; });
        break;
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: {
        const bool redFirst = pixelFormat == QVideoFrameFormat::Format_YV12;
        fill(0, h, w, [&](int, int) { return s.luma; });
        fill(1, h / 2, w / 2, [&](int, int) { return redFirst ? s.red : s.blue; });
        fill(2, h / 2, w / 2, [&](int, int) { return redFirst ? s.blue : s.red; });
        break;
    }
    case QVideoFrameFormat::Format_NV21:
        fill(0, h, w, [&](int, int) { return s.luma; });
        fill(1, h / 2, w, [&](int x, int) { return x % 2 == 0 ? s.red : s.blue; });
        break;
    case QVideoFrameFormat::Format_YUV422P:
        fill(0, h, w, [&](int, int) { return s.luma; });
        if (chromaPlanesTooShort(frame))
            break;
        fill(1, h, w / 2, [&](int, int y) { return chromaOfRow(s.blue, y); });
        fill(2, h, w / 2, [&](int, int y) { return chromaOfRow(s.red, y); });
        break;
    // Pure red in the byte order of each format; the fourth byte is alpha or padding.
    case QVideoFrameFormat::Format_BGRX8888: // B, G, R, X in memory
        fill(0, h, 4 * w, [](int x, int) { return x % 4 == 2 || x % 4 == 3 ? 255 : 0; });
        break;
    case QVideoFrameFormat::Format_XRGB8888: // X, R, G, B
    case QVideoFrameFormat::Format_ARGB8888: // A, R, G, B
        fill(0, h, 4 * w, [](int x, int) { return x % 4 <= 1 ? 255 : 0; });
        break;
    case QVideoFrameFormat::Format_RGBA8888: // R, G, B, A
        fill(0, h, 4 * w, [](int x, int) { return x % 4 == 0 || x % 4 == 3 ? 255 : 0; });
        break;
    case QVideoFrameFormat::Format_Y8:
        fill(0, h, w, [](int, int) { return 128; });
        break;
    case QVideoFrameFormat::Format_Jpeg: {
        // What an MJPEG camera sends: the compressed picture at the start of the buffer.
        QImage red(size, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        if (!buffer.open(QIODevice::WriteOnly) || !red.save(&buffer, "JPG", 100)
            || jpeg.size() > frame.mappedBytes(0)) {
            frame.unmap();
            return {};
        }
        std::memcpy(frame.bits(0), jpeg.constData(), size_t(jpeg.size()));
        break;
    }
    default:
        frame.unmap();
        return {};
    }
    frame.unmap();
    return frame;
}

// A camera picture that changes from frame to frame (a moving luma ramp), so
// the encoder has real work.
QVideoFrame movingFrame(QVideoFrameFormat::PixelFormat pixelFormat, const QSize &size, int index)
{
    QVideoFrame frame = flatFrame(pixelFormat, size, { 90, 110, 150 });
    if (!frame.isValid() || !frame.map(QVideoFrame::ReadWrite))
        return {};
    const int step = pixelFormat == QVideoFrameFormat::Format_BGRX8888 ? 4
            : (pixelFormat == QVideoFrameFormat::Format_YUYV || pixelFormat == QVideoFrameFormat::Format_UYVY) ? 2
                                                                                                                : 1;
    const int at = pixelFormat == QVideoFrameFormat::Format_UYVY ? 1 : 0;
    for (int y = 0; y < size.height(); ++y) {
        uchar *row = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < size.width(); ++x)
            row[x * step + at] = uchar(16 + (x + y + 4 * index) % 200);
    }
    frame.unmap();
    return frame;
}
} // namespace

class RecordingFrameFeedTest : public QObject
{
    Q_OBJECT

private slots:
    void copiesHoldTheCamerasSamples_data();
    void copiesHoldTheCamerasSamples();
    void otherFormatsAreCopiedFromTheGivenPicture();
    void recordingIsPlayableAndLastsAsLongAsRecorded_data();
    void recordingIsPlayableAndLastsAsLongAsRecorded();
};

void RecordingFrameFeedTest::copiesHoldTheCamerasSamples_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("pixelFormat");
    QTest::addColumn<int>("luma");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("tolerance");
    const Samples s{ 100, 70, 210 };
    QTest::newRow("YUYV") << QVideoFrameFormat::Format_YUYV << s.luma << s.blue << s.red << 0;
    QTest::newRow("UYVY") << QVideoFrameFormat::Format_UYVY << s.luma << s.blue << s.red << 0;
    QTest::newRow("NV12") << QVideoFrameFormat::Format_NV12 << s.luma << s.blue << s.red << 0;
    QTest::newRow("NV21") << QVideoFrameFormat::Format_NV21 << s.luma << s.blue << s.red << 0;
    QTest::newRow("I420") << QVideoFrameFormat::Format_YUV420P << s.luma << s.blue << s.red << 0;
    QTest::newRow("YV12") << QVideoFrameFormat::Format_YV12 << s.luma << s.blue << s.red << 0;
    QTest::newRow("YUV 4:2:2 planar") << QVideoFrameFormat::Format_YUV422P << s.luma << s.blue << s.red << 0;
    // BT.601 limited range of pure red and of middle grey.
    QTest::newRow("BGRX") << QVideoFrameFormat::Format_BGRX8888 << 82 << 90 << 240 << 0;
    QTest::newRow("XRGB") << QVideoFrameFormat::Format_XRGB8888 << 82 << 90 << 240 << 0;
    QTest::newRow("ARGB") << QVideoFrameFormat::Format_ARGB8888 << 82 << 90 << 240 << 0;
    QTest::newRow("RGBA") << QVideoFrameFormat::Format_RGBA8888 << 82 << 90 << 240 << 0;
    QTest::newRow("grey") << QVideoFrameFormat::Format_Y8 << 126 << 128 << 128 << 0;
    // Lossy: the decoded red is only nearly pure.
    QTest::newRow("MJPEG") << QVideoFrameFormat::Format_Jpeg << 82 << 90 << 240 << 3;
}

// The copies are made on a thread of the pool, as the feed makes them, where
// QVideoFrame::toImage must not run.
void RecordingFrameFeedTest::copiesHoldTheCamerasSamples()
{
    QFETCH(QVideoFrameFormat::PixelFormat, pixelFormat);
    QFETCH(int, luma);
    QFETCH(int, blue);
    QFETCH(int, red);
    QFETCH(int, tolerance);
    const QSize size(64, 48);
    QVideoFrame source = flatFrame(pixelFormat, size, { 100, 70, 210 });
    QVERIFY(source.isValid());
    source.setStartTime(40000);
    source.setEndTime(73333);
    QVERIFY(nv12CopyReadsDirectly(pixelFormat));

    QVideoFrame copy;
    QThreadPool pool;
    pool.start([&] { copy = nv12Copy(source, 25); });
    QVERIFY(pool.waitForDone(30000));
    if (pixelFormat == QVideoFrameFormat::Format_YUV422P) {
        QVERIFY(source.map(QVideoFrame::ReadOnly));
        const bool tooShort = chromaPlanesTooShort(source);
        source.unmap();
        if (tooShort) {
            // Refused rather than read past its end.
            QVERIFY(!copy.isValid());
            return;
        }
    }
    QVERIFY(copy.isValid());
    QCOMPARE(copy.pixelFormat(), QVideoFrameFormat::Format_NV12);
    QCOMPARE(copy.size(), size);
    QCOMPARE(copy.startTime(), qint64(40000));
    QVERIFY(copy.map(QVideoFrame::ReadOnly));
    const auto near = [tolerance](int actual, int expected) { return std::abs(actual - expected) <= tolerance; };
    for (const QPoint &at : { QPoint(0, 0), QPoint(63, 47), QPoint(31, 20) }) {
        const int copiedLuma = copy.bits(0)[at.y() * copy.bytesPerLine(0) + at.x()];
        const uchar *chroma = copy.bits(1) + (at.y() / 2) * copy.bytesPerLine(1) + (at.x() / 2) * 2;
        QVERIFY2(near(copiedLuma, luma) && near(chroma[0], blue) && near(chroma[1], red),
                 qPrintable(QStringLiteral("(%1, %2): Y %3 Cb %4 Cr %5")
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(copiedLuma)
                                    .arg(chroma[0])
                                    .arg(chroma[1])));
    }
    copy.unmap();
}

// A format the copy does not read itself is converted from the picture the
// caller made on the GUI thread.
void RecordingFrameFeedTest::otherFormatsAreCopiedFromTheGivenPicture()
{
    const QSize size(64, 48);
    QVideoFrame source(QVideoFrameFormat(size, QVideoFrameFormat::Format_P010));
    QVERIFY(source.isValid());
    QVERIFY(!nv12CopyReadsDirectly(source.pixelFormat()));
    QImage red(size, QImage::Format_RGB32);
    red.fill(Qt::red);

    QVideoFrame copy;
    QThreadPool pool;
    pool.start([&] { copy = nv12Copy(source, 25, red); });
    QVERIFY(pool.waitForDone(30000));
    QVERIFY(copy.isValid());
    QVERIFY(copy.map(QVideoFrame::ReadOnly));
    QCOMPARE(int(copy.bits(0)[0]), 82);
    QCOMPARE(int(copy.bits(1)[0]), 90);
    QCOMPARE(int(copy.bits(1)[1]), 240);
    copy.unmap();
    // A picture of another size is not taken for the frame.
    QVERIFY(!nv12Copy(source, 25, red.scaled(32, 24)).isValid());
}

void RecordingFrameFeedTest::recordingIsPlayableAndLastsAsLongAsRecorded_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("pixelFormat");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("rate");
    QTest::addColumn<bool>("cameraTimes"); // whether the frames carry capture times
    // Packed 4:2:2 is what USB cameras send most and what Qt's FFmpeg back
    // end, fed directly, encoded as 4:2:2; a decoded MJPEG picture is RGB.
    QTest::newRow("YUYV 640x480@30") << QVideoFrameFormat::Format_YUYV << QSize(640, 480) << qreal(30) << true;
    QTest::newRow("NV12 640x480@30") << QVideoFrameFormat::Format_NV12 << QSize(640, 480) << qreal(30) << true;
    QTest::newRow("RGB 640x480@30") << QVideoFrameFormat::Format_BGRX8888 << QSize(640, 480) << qreal(30) << true;
    QTest::newRow("YUYV 1280x720@15, no capture times")
            << QVideoFrameFormat::Format_YUYV << QSize(1280, 720) << qreal(15) << false;
    // More than the encoder manages on a small machine: frames are dropped,
    // the length stays.
    QTest::newRow("YUYV 1920x1080@60") << QVideoFrameFormat::Format_YUYV << QSize(1920, 1080) << qreal(60) << true;
}

void RecordingFrameFeedTest::recordingIsPlayableAndLastsAsLongAsRecorded()
{
    if (QT_VERSION < QT_VERSION_CHECK(6, 8, 0))
        QSKIP("Recording from frames of the program's own needs Qt 6.8's QVideoFrameInput");
    if (!recordingProbeAvailable())
        QSKIP("ffprobe is not installed");
    QFETCH(QVideoFrameFormat::PixelFormat, pixelFormat);
    QFETCH(QSize, size);
    QFETCH(qreal, rate);
    QFETCH(bool, cameraTimes);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("录像_20250304_090807.mp4"));
    QMediaRecorder recorder;
    RecordingFrameFeed feed(&recorder);
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    recorder.setQuality(QMediaRecorder::HighQuality);
    recorder.setMediaFormat(playableRecordingFormat(recorder.mediaFormat()));

    // A camera that has been running for a while: its clock does not start
    // with the recording.
    QElapsedTimer camera;
    camera.start();
    const qint64 cameraStartedEarlierUs = 7000000;
    int index = 0;
    QTimer cameraTimer;
    cameraTimer.setTimerType(Qt::PreciseTimer);
    connect(&cameraTimer, &QTimer::timeout, &feed, [&] {
        QVideoFrame frame = movingFrame(pixelFormat, size, index++);
        if (cameraTimes) {
            frame.setStartTime(cameraStartedEarlierUs + camera.nsecsElapsed() / 1000);
            frame.setEndTime(frame.startTime() + qint64(1e6 / rate));
        }
        feed.addFrame(frame);
    });
    cameraTimer.start(int(1000 / rate));

    QElapsedTimer recording;
    connect(&recorder, &QMediaRecorder::recorderStateChanged, &feed, [&](QMediaRecorder::RecorderState state) {
        if (state == QMediaRecorder::RecordingState && !recording.isValid())
            recording.start();
    });
    feed.start(rate);
    recorder.record();
    QTRY_VERIFY_WITH_TIMEOUT(recording.isValid(), 10000);
    QTest::qWait(4000);
    // As the window does: the frames end where the user ended the recording.
    feed.stop();
    recorder.stop();
    const qreal recordedSeconds = recording.elapsed() / 1000.0;
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 60000);
    cameraTimer.stop();
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);
    qInfo("%lld frames sent, %lld dropped", feed.sentFrames(), feed.droppedFrames());
    verifyPlayableMp4(claimRecordedFile(path), size, recordedSeconds, rate);
}

// The frame input belongs to Qt's FFmpeg back end; the test run names
// GStreamer for the simulated cameras.
ORVANTA_TEST_MAIN_PREPARED(RecordingFrameFeedTest, qputenv("QT_MEDIA_BACKEND", "ffmpeg"))
#include "tst_recordingframefeed.moc"
