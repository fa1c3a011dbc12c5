// Manual benchmark, not run by CTest: how long a snapshot holds the GUI
// thread, at 1080p and 4K, compared with doing all of it on the GUI thread.
// Qt 6.4's GStreamer video sink stops for good when the GUI thread is blocked
// for more than about 300 ms, so the longest stall is the figure that counts.
//
//   QT_QPA_PLATFORM=offscreen ./bench_snapshot [--shown]

#include "isolatedenvironment.h"
#include "mainwindowtestaccess.h"
#include "preview/videopreviewwidget.h"
#include "userfolders.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>

namespace {
// A camera-like frame: packed 4:2:2 or planar 4:2:0 with a moving gradient.
QVideoFrame cameraFrame(QVideoFrameFormat::PixelFormat format, const QSize &size)
{
    QVideoFrame frame(QVideoFrameFormat(size, format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        uchar *bits = frame.bits(plane);
        const int rows = frame.mappedBytes(plane) / frame.bytesPerLine(plane);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < frame.bytesPerLine(plane); ++x)
                bits[y * frame.bytesPerLine(plane) + x] = uchar((x + y * 3 + plane * 50) & 0xff);
    }
    frame.unmap();
    return frame;
}

// Runs `work` from the event loop and reports how long the call held the GUI
// thread, the longest time the event loop could not run (the frame sink's
// deliveries wait that long) and the time until `done` holds.
struct Measure
{
    double callMs = 0;
    double longestStallMs = 0;
    double totalMs = 0;
};

template<typename Work, typename Done>
Measure measure(Work work, Done done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    Measure result;
    qint64 started = -1;
    QTimer::singleShot(0, [&] {
        started = clock.nsecsElapsed();
        lastTick = started;
        ticker.start(1);
        work();
        result.callMs = (clock.nsecsElapsed() - started) / 1e6;
    });
    while (started < 0 || !done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    result.totalMs = (clock.nsecsElapsed() - started) / 1e6;
    result.longestStallMs = std::max(longest, clock.nsecsElapsed() - lastTick) / 1e6;
    return result;
}
} // namespace

int main(int argc, char *argv[])
{
    isolateUserEnvironment();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brackwater"));

    if (!userFoldersAreIsolated()) {
        std::fprintf(stderr, "The pictures folder here is the user's own; not writing into it.\n");
        return 1;
    }

    MainWindow window;
    MainWindowTestAccess access{ window };
    // Hidden, the preview paints no frame, and a frame's conversion to an
    // image (which the frame keeps) happens in the snapshot itself. Shown, the
    // preview's painting on the GUI thread converts every frame anyway.
    const bool shown = app.arguments().contains(QStringLiteral("--shown"));
    if (shown)
        window.show();
    std::printf("preview %s\n", shown ? "shown" : "hidden");
    access.rotationCombo()->setCurrentIndex(1); // a quarter turn, the slow case
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).filePath(QStringLiteral("Orvanta"));
    QDir().mkpath(folder);

    std::printf("%-6s %-10s %16s %16s %16s %16s\n", "format", "size", "all on GUI (ms)", "handler (ms)",
                "longest stall", "until saved (ms)");
    for (auto format : { QVideoFrameFormat::Format_YUYV, QVideoFrameFormat::Format_NV12 }) {
        for (const QSize &size : { QSize(1920, 1080), QSize(3840, 2160) }) {
            QList<double> before, call, stall, total;
            for (int run = 0; run < 5; ++run) {
                // A fresh frame each time: a frame keeps its converted image.
                access.preview()->videoSink()->setVideoFrame(cameraFrame(format, size));
                // Everything on the GUI thread, as a synchronous handler does it.
                QElapsedTimer clock;
                clock.start();
                const QImage image = access.preview()->currentImage();
                image.save(QDir(folder).filePath(QStringLiteral("sync.png")), "PNG", -1);
                before << clock.nsecsElapsed() / 1e6;

                access.preview()->videoSink()->setVideoFrame(cameraFrame(format, size));
                access.statusLabel()->clear();
                const Measure m = measure([&] { access.takeSnapshot(); },
                                          [&] { return !access.statusLabel()->text().isEmpty(); });
                call << m.callMs;
                stall << m.longestStallMs;
                total << m.totalMs;
            }
            std::sort(before.begin(), before.end());
            std::sort(call.begin(), call.end());
            std::sort(stall.begin(), stall.end());
            std::sort(total.begin(), total.end());
            // Medians of five runs.
            std::printf("%-6s %-10s %16.1f %16.1f %16.1f %16.1f\n",
                        format == QVideoFrameFormat::Format_YUYV ? "YUYV" : "NV12",
                        qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())),
                        before.at(2), call.at(2), stall.at(2), total.at(2));
            std::fflush(stdout);
        }
    }
    removeUserFolders();
    return 0;
}
