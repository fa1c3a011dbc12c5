#include "sections.h"

#include "mainwindowtestaccess.h"
#include "measurement.h"
#include "runner.h"

#include "capture/nv12frames.h"
#include "preview/videopreviewwidget.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTextStream>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QWidget>

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

// The names of the sources childNv12Copies reports, in its order.
const char *const nv12CopySources[] = { "YUYV", "NV12", "MJPEG", "RGB" };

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

// The recording section's measurement on the window, once its preview runs.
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

int childRecording(int seconds)
{
    return runWindow([&](MainWindowTestAccess &access) { return measureRecording(access.window, seconds); });
}

int childNv12Copies(int frames)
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

void printRecordingSection(Benchmark &bench)
{
    Runner &runner = bench.runner;
    QTextStream &out = runner.out;
    const int seconds = bench.seconds;
    const int repeats = bench.repeats;
    const QString secondsArg = bench.secondsArg();
    out << "## Recording (the window's preview alone, then while recording; encoder = the difference)\n\n";
    out << "| Stream | Preview CPU ms/frame | Recording CPU ms/frame | Encoder ms/frame | Cores preview → recording "
           "| GUI busy % preview → recording | Preview fps while recording | File fps | File s / recorded s "
           "| Mbit/s |\n|---|---|---|---|---|---|---|---|---|---|\n";
    out.flush();
    for (const QString &stream : { QStringLiteral("YUY2:640x480@30"), QStringLiteral("YUY2:1920x1080@30"),
                                   QStringLiteral("NV12:1920x1080@30") }) {
        Collected c;
        for (int r = 0; r < repeats; ++r)
            c.add(runner.run({ QStringLiteral("recording"), secondsArg }, stream, 2 * seconds + 120));
        const auto percent = [&](const QString &key) {
            const Stats s = c[key];
            return s.count ? fmt(Stats{ s.median * 100, s.min * 100, s.max * 100, s.count }, 0) : fmt(s);
        };
        out << "| " << stream << " | " << fmt(c[QStringLiteral("preview_cpu_ms_per_frame")], 2) << " | "
            << fmt(c[QStringLiteral("recording_cpu_ms_per_frame")], 2) << " | "
            << fmt(c[QStringLiteral("encoder_cpu_ms_per_frame")], 2) << " | "
            << fmt(c[QStringLiteral("preview_cores")], 2) << " → " << fmt(c[QStringLiteral("recording_cores")], 2)
            << " | " << percent(QStringLiteral("preview_gui_busy")) << " → "
            << percent(QStringLiteral("recording_gui_busy")) << " | "
            << fmt(c[QStringLiteral("recording_preview_fps")]) << " | " << fmt(c[QStringLiteral("file_fps")])
            << " | " << fmt(c[QStringLiteral("file_s")], 2) << " / " << fmt(c[QStringLiteral("recorded_s")], 2)
            << " | " << fmt(c[QStringLiteral("file_mbit_per_s")]) << " |\n";
        out.flush();
    }
    out << "\nPath: conversion " << runner.path << "; encoder: the back end's H.264 encoder as the window "
           "sets it up (GStreamer: x264enc veryfast, 4:2:0, frames dropped when it falls behind).\n\n";
    out.flush();
    out << "## Recording: the NV12 copy of each camera frame (Qt 6.8+ FFmpeg back end), in this process\n\n"
           "| Camera frame | CPU ms per copy | Share of a core at 30 fps |\n|---|---|---|\n";
    out.flush();
    Collected copies;
    for (int r = 0; r < repeats; ++r)
        copies.add(runner.run({ QStringLiteral("nv12copy"), QStringLiteral("90") }, QStringLiteral("YUY2:640x480@30"),
                              120));
    for (const char *source : nv12CopySources) {
        const Stats s = copies[QStringLiteral("nv12_copy_ms_") + QLatin1String(source)];
        out << "| " << source << " 1920x1080 | " << fmt(s, 2) << " | "
            << (s.count ? fmt(Stats{ s.median * 3, s.min * 3, s.max * 3, s.count }, 0) + QStringLiteral(" %")
                        : fmt(s))
            << " |\n";
    }
    out << "\n";
    out.flush();
}
