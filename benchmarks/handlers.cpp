/*
 * Times the code that runs for each video frame, without painting. The child takes one frame from
 * the running window and feeds it again and again to the window's own handler, to the whole signal
 * of the preview's sink, and to the sink of a bare video item. The printing half takes the
 * differences to find the share of the preview widget's handler, which is not timed directly.
 */
#include "sections.h"

#include "mainwindowtestaccess.h"
#include "measurement.h"
#include "preview/videopreviewwidget.h"
#include "runner.h"

#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <vector>

namespace {

// Times five batches and returns the median of their averages, so one batch slowed by a cold cache
// or another process does not count. Sorted averages of 90, 91, 93, 95 and 140 ns give 93. The
// count must be above zero, as it divides.
template<typename F>
double nanosecondsPerCall(F &&call, int count)
{
    std::vector<double> batches;
    for (int batch = 0; batch < 5; ++batch) {
        const qint64 start = monotonicNs();
        for (int i = 0; i < count; ++i)
            call();
        batches.push_back(double(monotonicNs() - start) / count);
    }
    std::sort(batches.begin(), batches.end());
    return batches[batches.size() / 2];
}

} // namespace

int childHandlers()
{
    return runWindow([&](MainWindowTestAccess &access) {
        spin(500);
        // runWindow() calls this after the first frame is on screen, so there is a frame to reuse.
        const QVideoFrame frame = access.preview()->lastVideoFrame();
        QVideoSink *sink = access.preview()->videoSink();

        // The floor: a bare item of the same size in a view of the same size,
        // whose sink has only the item's own handler.
        QGraphicsScene scene;
        // The scene owns the item. The view is declared after the scene and so is destroyed before
        // it.
        auto *item = new QGraphicsVideoItem;
        item->setAspectRatioMode(Qt::KeepAspectRatio);
        scene.addItem(item);
        QGraphicsView view(&scene);
        view.resize(previewView(access.preview())->size());
        view.show();
        // One frame goes in ahead of the timing, so that whatever the bare item does just once is
        // not counted.
        emit item->videoSink()->videoFrameChanged(frame);
        spin(200);

        // No return to the event loop inside a batch, so nothing is painted.
        const int count = 20000;
        // 200,000 calls per batch, ten times as many as for the two signals, so that a very short
        // call still fills a measurable time.
        result("window_handler_ns",
               nanosecondsPerCall([&] { access.handleVideoFrame(frame); }, count * 10));
        result("all_handlers_ns", nanosecondsPerCall([&] { emit sink->videoFrameChanged(frame); }, count));
        result("item_only_ns", nanosecondsPerCall([&] { emit item->videoSink()->videoFrameChanged(frame); }, count));
        resultText("path", conversionPath());
        return 0;
    });
}

void printHandlersSection(Benchmark &bench)
{
    Runner &runner = bench.runner;
    QTextStream &out = runner.out;
    const int repeats = bench.repeats;
    out << "## Frame handler cost (1080p30 YUY2, after the first frame, painting excluded)\n\n";
    Collected c;
    for (int r = 0; r < repeats; ++r)
        c.add(runner.run({ QStringLiteral("handlers") }, QStringLiteral("YUY2:1920x1080@30"), 120));
    const Stats window = c[QStringLiteral("window_handler_ns")];
    const Stats all = c[QStringLiteral("all_handlers_ns")];
    const Stats item = c[QStringLiteral("item_only_ns")];
    out << "| Handler | ns/frame |\n|---|---|\n";
    out << "| MainWindow::handleVideoFrame | " << fmt(window, 1) << " |\n";
    out << "| whole sink signal of the window (window + preview widget + video item) | " << fmt(all, 0) << " |\n";
    out << "| sink signal of a bare video item (floor) | " << fmt(item, 0) << " |\n";
    // With medians of 900 for the whole signal, 500 for the floor and 100 for the window, 300 ns
    // remain. It is a difference of three noisy figures and has no range of its own.
    out << "| preview widget's handler (whole − floor − window, medians) | "
        << QString::number(all.median - item.median - window.median, 'f', 0) << " |\n\n";
    out << "Path: " << c.pathText() << "\n\n";
    out.flush();
}
