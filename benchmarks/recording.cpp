#include "recording.h"

#include "capture/nv12frames.h"
#include "preview/videopreviewwidget.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTextStream>
#include <QThread>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QWidget>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 processCpuNs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000
            + (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
}

void result(const char *key, double value)
{
    QTextStream(stdout) << "RESULT " << key << ' ' << QString::number(value, 'g', 10) << Qt::endl;
}

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(1000);
    }
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        spin(5);
    }
    return true;
}

struct Phase
{
    double cpuMsPerFrame = 0;
    double cores = 0;
    double guiBusy = 0;
    double deliveredFps = 0;
};

// Process CPU and GUI-thread CPU over `seconds`, per frame the sink received.
Phase measure(const std::atomic<int> &delivered, int seconds)
{
    const int delivered0 = delivered;
    const qint64 wall0 = monotonicNs();
    const qint64 cpu0 = processCpuNs();
    const qint64 gui0 = threadCpuNs();
    spin(seconds * 1000);
    const double wallNs = double(monotonicNs() - wall0);
    const double cpuNs = double(processCpuNs() - cpu0);
    const int frames = delivered - delivered0;
    Phase phase;
    phase.cpuMsPerFrame = frames > 0 ? cpuNs / 1e6 / frames : 0;
    phase.cores = cpuNs / wallNs;
    phase.guiBusy = double(threadCpuNs() - gui0) / wallNs;
    phase.deliveredFps = frames / (wallNs / 1e9);
    return phase;
}

QMap<QString, QString> probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                    QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                    QStringLiteral("stream=nb_read_frames:format=duration,size"), QStringLiteral("-of"),
                    QStringLiteral("default=noprint_wrappers=1"), path });
    QMap<QString, QString> values;
    if (!ffprobe.waitForFinished(120000) || ffprobe.exitCode() != 0)
        return values;
    for (const QString &line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).trimmed());
    }
    return values;
}

} // namespace

int measureRecording(QWidget &window, int seconds)
{
    auto *preview = window.findChild<VideoPreviewWidget *>();
    auto *recordButton = window.findChild<QPushButton *>(QStringLiteral("recordButton"));
    auto *statusCard = window.findChild<QLabel *>(QStringLiteral("statusCard"));
    if (!preview || !recordButton || !statusCard)
        return 1;

    std::atomic<int> delivered{ 0 };
    QObject counter;
    QObject::connect(preview->videoSink(), &QVideoSink::videoFrameChanged, &counter,
                     [&delivered](const QVideoFrame &frame) {
                         if (frame.isValid())
                             ++delivered;
                     },
                     Qt::DirectConnection);

    spin(1000);
    const Phase previewOnly = measure(delivered, seconds);

    const qint64 recordingStarted = monotonicNs();
    recordButton->click();
    if (!waitFor([&] { return recordButton->property("recording").toBool(); }, 20000))
        return 1;
    spin(1000); // the encoder starts up
    const Phase recording = measure(delivered, seconds);
    recordButton->click();
    const double recordedSeconds = double(monotonicNs() - recordingStarted) / 1e9;

    const QString savedPrefix = QCoreApplication::translate("MainWindow", "录像已保存：%1").arg(QString());
    if (!waitFor([&] { return statusCard->text().startsWith(savedPrefix); }, 60000))
        return 1;
    const QString path = QDir::fromNativeSeparators(statusCard->text().mid(savedPrefix.size()));
    const QMap<QString, QString> file = probe(path);
    const double fileSeconds = file.value(QStringLiteral("duration")).toDouble();

    result("preview_cpu_ms_per_frame", previewOnly.cpuMsPerFrame);
    result("preview_cores", previewOnly.cores);
    result("preview_gui_busy", previewOnly.guiBusy);
    result("preview_fps", previewOnly.deliveredFps);
    result("recording_cpu_ms_per_frame", recording.cpuMsPerFrame);
    result("recording_cores", recording.cores);
    result("recording_gui_busy", recording.guiBusy);
    result("recording_preview_fps", recording.deliveredFps);
    result("encoder_cpu_ms_per_frame", recording.cpuMsPerFrame - previewOnly.cpuMsPerFrame);
    result("recorded_s", recordedSeconds);
    result("file_s", fileSeconds);
    result("file_fps", fileSeconds > 0 ? file.value(QStringLiteral("nb_read_frames")).toDouble() / fileSeconds : 0);
    result("file_mbit_per_s", fileSeconds > 0 ? file.value(QStringLiteral("size")).toDouble() * 8 / 1e6 / fileSeconds : 0);
    QFile::remove(path);
    return 0;
}

namespace {
// A 1080p camera frame of the given format with a picture of some detail
// (JPEG from a gradient, as an MJPEG camera would send it).
QVideoFrame cameraFrame(QVideoFrameFormat::PixelFormat pixelFormat)
{
    const QSize size(1920, 1080);
    if (pixelFormat == QVideoFrameFormat::Format_Jpeg) {
        static const QByteArray jpeg = [size] {
            QImage picture(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y) {
                auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
                for (int x = 0; x < size.width(); ++x)
                    row[x] = qRgb(x % 256, y % 256, (x + y) % 256);
            }
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "JPEG", 85);
            return bytes;
        }();
        QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_Jpeg));
        if (!frame.map(QVideoFrame::WriteOnly) || frame.mappedBytes(0) < jpeg.size())
            return {};
        std::memcpy(frame.bits(0), jpeg.constData(), size_t(jpeg.size()));
        frame.unmap();
        return frame;
    }
    QVideoFrame frame(QVideoFrameFormat(size, pixelFormat));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        const int rows = plane == 0 ? size.height() : size.height() / 2;
        for (int y = 0; y < rows; ++y)
            std::memset(frame.bits(plane) + y * frame.bytesPerLine(plane), (y * 7 + plane * 50) % 256,
                        size_t(frame.bytesPerLine(plane)));
    }
    frame.unmap();
    return frame;
}
} // namespace

int measureNv12Copies(int frames)
{
    const QVideoFrameFormat::PixelFormat formats[] = { QVideoFrameFormat::Format_YUYV, QVideoFrameFormat::Format_NV12,
                                                       QVideoFrameFormat::Format_Jpeg,
                                                       QVideoFrameFormat::Format_BGRX8888 };
    static_assert(std::size(formats) == std::size(nv12CopySources));
    for (size_t i = 0; i < std::size(formats); ++i) {
        const QVideoFrame frame = cameraFrame(formats[i]);
        if (!frame.isValid() || !nv12Copy(frame, 30).isValid()) // also a warm-up
            continue;
        // A frame keeps the picture it was once decoded into: MJPEG frames
        // are made anew each time, as a camera sends them (outside the time).
        const bool decoded = formats[i] == QVideoFrameFormat::Format_Jpeg;
        qint64 cpuNs = 0;
        for (int n = 0; n < frames; ++n) {
            const QVideoFrame source = decoded ? cameraFrame(formats[i]) : frame;
            const qint64 cpu0 = threadCpuNs();
            nv12Copy(source, 30);
            cpuNs += threadCpuNs() - cpu0;
        }
        const QByteArray key = QByteArray("nv12_copy_ms_") + nv12CopySources[i];
        result(key.constData(), double(cpuNs) / 1e6 / qMax(1, frames));
    }
    return 0;
}
