#include "sections.h"

#include "mainwindowtestaccess.h"
#include "measurement.h"
#include "preview/videopreviewwidget.h"
#include "runner.h"

#include <QCamera>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <vector>

// The moments the window is first painted and its first frame is on screen,
// on the clock the parent took the launch time from.
int childStartup()
{
    MainWindow window;
    MainWindowTestAccess access{ window };
    qint64 shownNs = 0;
    qint64 frameNs = 0;
    auto *windowPaints = new PaintCounter(&window);
    windowPaints->onPaint = [&] {
        if (!shownNs)
            shownNs = monotonicNs();
    };
    auto *viewPaints = new PaintCounter(previewView(access.preview())->viewport());
    viewPaints->onPaint = [&] {
        if (!frameNs && access.connectionBadge()->text() == readyBadgeText())
            frameNs = monotonicNs();
    };
    window.show();
    if (!waitFor([&] { return frameNs != 0; }, 30000)) {
        resultText("error", QStringLiteral("no-first-frame"));
        return 1;
    }
    result("shown_at_ns", double(shownNs));
    result("frame_at_ns", double(frameNs));
    resultText("path", conversionPath());
    spin(2000);
    result("rss_after_start_mib", settledResidentMiB());
    return 0;
}

// The floor of start-up: a bare view holding only a video item, its camera
// started as soon as the view is shown; the moment its first frame is painted.
int childStartupFloor()
{
    QGraphicsScene scene;
    auto *item = new QGraphicsVideoItem;
    item->setAspectRatioMode(Qt::KeepAspectRatio);
    item->setSize(QSizeF(900, 600));
    scene.addItem(item);
    QGraphicsView view(&scene);
    view.resize(900, 600);
    bool frameArrived = false;
    qint64 frameNs = 0;
    QObject::connect(item->videoSink(), &QVideoSink::videoFrameChanged, &view, [&](const QVideoFrame &frame) {
        frameArrived = frameArrived || frame.isValid();
    });
    auto *viewPaints = new PaintCounter(view.viewport());
    viewPaints->onPaint = [&] {
        if (!frameNs && frameArrived)
            frameNs = monotonicNs();
    };
    view.show();
    QMediaCaptureSession session;
    QCamera camera(QMediaDevices::defaultVideoInput());
    session.setVideoSink(item->videoSink());
    session.setCamera(&camera);
    camera.start();
    if (!waitFor([&] { return frameNs != 0; }, 30000)) {
        resultText("error", QStringLiteral("no-first-frame"));
        return 1;
    }
    result("frame_at_ns", double(frameNs));
    resultText("path", conversionPath());
    return 0;
}

void printStartupSection(Benchmark &bench)
{
    Runner &runner = bench.runner;
    QTextStream &out = runner.out;
    const int repeats = bench.repeats;
    const int launches = std::max(9, repeats);
    for (const QString &mode : { runner.path, QStringLiteral("auto") }) {
        out << "## Start-up (1080p30 YUY2, " << launches << " launches, conversion " << mode << ")\n\n";
        // Launches of the window and of the bare floor take turns, so a
        // change of the machine's load falls on both.
        Collected c, floor;
        std::vector<double> shown, frame, shownToFrame, floorFrame;
        for (int r = 0; r < launches; ++r) {
            qint64 started = 0;
            const Child child = runner.run({ QStringLiteral("startup") }, QStringLiteral("YUY2:1920x1080@30"),
                                           60, mode, &started);
            c.add(child);
            if (child.ok) {
                shown.push_back((child.values.at(QStringLiteral("shown_at_ns")) - started) / 1e6);
                frame.push_back((child.values.at(QStringLiteral("frame_at_ns")) - started) / 1e6);
                shownToFrame.push_back(frame.back() - shown.back());
            }
            const Child bare = runner.run({ QStringLiteral("startup-floor") },
                                          QStringLiteral("YUY2:1920x1080@30"), 60, mode, &started);
            floor.add(bare);
            if (bare.ok)
                floorFrame.push_back((bare.values.at(QStringLiteral("frame_at_ns")) - started) / 1e6);
        }
        out << "| Figure | Value |\n|---|---|\n";
        out << "| launch → window shown (ms) | " << fmt(statsOf(shown), 0) << " |\n";
        out << "| launch → first frame on screen, badge \"●  预览正常\" (ms) | " << fmt(statsOf(frame), 0)
            << " |\n";
        out << "| window shown → first frame on screen (ms) | " << fmt(statsOf(shownToFrame), 0) << " |\n";
        out << "| launch → first frame on screen, bare Qt preview (floor, ms) | " << fmt(statsOf(floorFrame), 0)
            << " |\n";
        out << "| resident memory 2 s after the first frame (MiB) | " << fmt(c[QStringLiteral("rss_after_start_mib")])
            << " |\n\nPath: " << c.pathText() << "; floor " << floor.pathText() << "\n\n";
        out.flush();
        if (mode == QLatin1String("auto") && runner.path == QLatin1String("auto"))
            break;
    }
}
