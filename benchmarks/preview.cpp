#include "sections.h"

#include "mainwindowtestaccess.h"
#include "measurement.h"
#include "preview/videopreviewwidget.h"
#include "runner.h"

#include <QGraphicsView>
#include <QVideoFrame>
#include <QVideoSink>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>

namespace {

void reportRun(qint64 wallNs, qint64 cpuNs, qint64 guiNs, int delivered, int painted)
{
    const double seconds = double(wallNs) / 1e9;
    result("delivered_fps", delivered / seconds);
    result("shown_fps", painted / seconds);
    result("dropped_fps", std::max(0, delivered - painted) / seconds);
    result("cpu_ms_per_frame", delivered > 0 ? double(cpuNs) / 1e6 / delivered : 0);
    result("cpu_cores", double(cpuNs) / double(wallNs));
    result("gui_busy", double(guiNs) / double(wallNs));
}

// Measures a running preview: frames at the sink, paints of the viewport,
// process CPU and GUI-thread CPU over the given time.
void measurePreview(QVideoSink *sink, QWidget *viewport, int seconds)
{
    std::atomic<int> delivered{ 0 };
    QObject counter;
    QObject::connect(sink, &QVideoSink::videoFrameChanged, &counter,
                     [&delivered](const QVideoFrame &frame) {
                         if (frame.isValid())
                             ++delivered;
                     },
                     Qt::DirectConnection);
    auto *paints = new PaintCounter(viewport);
    spin(1000); // settle
    const int delivered0 = delivered;
    const int painted0 = paints->count;
    const qint64 wall0 = monotonicNs();
    const qint64 cpu0 = processCpuNs();
    const qint64 gui0 = threadCpuNs();
    spin(seconds * 1000);
    const qint64 wallNs = monotonicNs() - wall0;
    const qint64 cpuNs = processCpuNs() - cpu0;
    const qint64 guiNs = threadCpuNs() - gui0;
    reportRun(wallNs, cpuNs, guiNs, delivered - delivered0, paints->count - painted0);
    resultText("path", conversionPath());
    delete paints;
}


GstElement *simulatedCameraSource()
{
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    gst_device_monitor_start(monitor);
    GstElement *source = nullptr;
    GList *devices = gst_device_monitor_get_devices(monitor);
    for (GList *node = devices; node && !source; node = node->next) {
        auto *device = GST_DEVICE(node->data);
        gchar *name = gst_device_get_display_name(device);
        if (QString::fromUtf8(name) == cameraName)
            source = gst_device_create_element(device, "source");
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return source;
}

// One row per subject and stream, and the ratio of the window's CPU per frame
// to the floor's (and the reference's).
void previewTable(Benchmark &bench, const QStringList &streams, const QString &pathMode, bool withReference,
                  bool withGlWindow = false)
{
    Runner &runner = bench.runner;
    QTextStream &out = runner.out;
    const int seconds = bench.seconds;
    const int repeats = bench.repeats;
    const QString secondsArg = bench.secondsArg();
    out << "| Stream | Subject | Delivered fps | Shown fps | Dropped fps | CPU ms/frame | Cores | GUI busy % | "
           "Path |\n|---|---|---|---|---|---|---|---|---|\n";
    out.flush();
    for (const QString &stream : streams) {
        Collected app, floor, gst, glApp;
        for (int r = 0; r < repeats; ++r) {
            if (withGlWindow)
                glApp.add(runner.run({ QStringLiteral("preview-app"), secondsArg }, stream, seconds + 60,
                                     QStringLiteral("gl")));
            const Child a = runner.run({ QStringLiteral("preview-app"), secondsArg }, stream, seconds + 60,
                                       pathMode);
            if (a.ok && a.values.count(QStringLiteral("viewport_w")))
                bench.viewport = QSize(int(a.values.at(QStringLiteral("viewport_w"))),
                                 int(a.values.at(QStringLiteral("viewport_h"))));
            app.add(a);
            floor.add(runner.run(QStringList{ QStringLiteral("preview-floor"), secondsArg } + bench.viewportArgs(),
                                 stream, seconds + 60, pathMode));
            if (withReference)
                gst.add(runner.run(QStringList{ QStringLiteral("preview-gst"), secondsArg, stream }
                                       + bench.viewportArgs(),
                                   stream, seconds + 60, pathMode));
        }
        auto row = [&](const char *subject, const Collected &c, bool gui) {
            out << "| " << stream << " | " << subject << " | " << fmt(c[QStringLiteral("delivered_fps")])
                << " | " << fmt(c[QStringLiteral("shown_fps")]) << " | "
                << fmt(c[QStringLiteral("dropped_fps")]) << " | "
                << fmt(c[QStringLiteral("cpu_ms_per_frame")], 2) << " | " << fmt(c[QStringLiteral("cpu_cores")], 2)
                << " | " << (gui ? fmt(c[QStringLiteral("gui_busy")].count ? Stats{ c[QStringLiteral("gui_busy")].median * 100, c[QStringLiteral("gui_busy")].min * 100, c[QStringLiteral("gui_busy")].max * 100, c[QStringLiteral("gui_busy")].count } : Stats{}, 0) : QStringLiteral("n/a"))
                << " | " << c.pathText() << " |\n";
        };
        if (withGlWindow)
            row("Orvanta window without the start-up decision", glApp, true);
        row("Orvanta window", app, true);
        row("floor: bare QGraphicsVideoItem", floor, true);
        if (withReference)
            row("reference: GStreamer → X sink", gst, false);
        const double ours = app[QStringLiteral("cpu_ms_per_frame")].median;
        out << "| " << stream << " | **ratio CPU/frame** | | | | **×" << QString::number(ours / floor[QStringLiteral("cpu_ms_per_frame")].median, 'f', 2)
            << " floor**";
        if (withReference)
            out << ", ×" << QString::number(ours / gst[QStringLiteral("cpu_ms_per_frame")].median, 'f', 2)
                << " GStreamer";
        out << " | | | |\n";
        out.flush();
    }
    out << "\nViewport of the preview (and of the floor and the reference's picture): " << bench.viewport.width()
        << "×" << bench.viewport.height() << ".\n\n";
}

} // namespace

int childPreviewApp(int seconds)
{
    return runWindow([&](MainWindowTestAccess &access) {
        QGraphicsView *view = previewView(access.preview());
        result("viewport_w", view->viewport()->width());
        result("viewport_h", view->viewport()->height());
        measurePreview(access.preview()->videoSink(), view->viewport(), seconds);
        return 0;
    });
}

// The floor: a bare view holding only a video item, on a capture session of

int childPreviewFloor(int seconds, QSize viewportSize)
{
    return runFloor(viewportSize,
                    [seconds](QVideoSink *sink, QWidget *viewport) { measurePreview(sink, viewport, seconds); });
}

int childPreviewGst(int seconds, QSize viewportSize, const QString &format)
{
    gst_init(nullptr, nullptr);
    GstElement *source = simulatedCameraSource();
    if (!source) {
        resultText("error", QStringLiteral("no-camera"));
        return 1;
    }
    // "YUY2:1920x1080@30": the frame size the picture is scaled from.
    const QStringList parts = format.split(QLatin1Char(':')).value(1).split(QLatin1Char('@')).value(0).split(
        QLatin1Char('x'));
    const double frameW = parts.value(0).toDouble();
    const double frameH = parts.value(1).toDouble();
    const double scale = std::min(viewportSize.width() / frameW, viewportSize.height() / frameH);
    const int outW = std::max(2, int(frameW * scale) & ~1);
    const int outH = std::max(2, int(frameH * scale) & ~1);

    const bool onX = !qEnvironmentVariableIsEmpty("DISPLAY");
    const char *sinkName = onX ? "ximagesink" : "fakesink";
    GstElement *pipeline = gst_pipeline_new("reference");
    GstElement *convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement *scaler = gst_element_factory_make("videoscale", nullptr);
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement *sink = gst_element_factory_make(sinkName, nullptr);
    if (!convert || !scaler || !filter || !sink) {
        resultText("error", QStringLiteral("missing-element"));
        return 1;
    }
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, outW, "height", G_TYPE_INT, outH,
                                        nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    if (!onX)
        g_object_set(sink, "sync", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, scaler, filter, sink, nullptr);
    if (!gst_element_link_many(source, convert, scaler, filter, sink, nullptr)) {
        resultText("error", QStringLiteral("link-failed"));
        return 1;
    }

    // Frames that reach the sink are "delivered"; the sink's own statistics
    // say how many it rendered.
    std::atomic<int> delivered{ 0 };
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad *, GstPadProbeInfo *, gpointer counter) -> GstPadProbeReturn {
                          ++*static_cast<std::atomic<int> *>(counter);
                          return GST_PAD_PROBE_OK;
                      },
                      &delivered, nullptr);
    gst_object_unref(pad);

    auto rendered = [sink] {
        GstStructure *stats = nullptr;
        g_object_get(sink, "stats", &stats, nullptr);
        guint64 value = 0;
        if (stats) {
            gst_structure_get_uint64(stats, "rendered", &value);
            gst_structure_free(stats);
        }
        return int(value);
    };

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    QElapsedTimer waited;
    waited.start();
    while (delivered == 0 && waited.elapsed() < 20000)
        g_usleep(10000);
    if (delivered == 0) {
        resultText("error", QStringLiteral("no-first-frame"));
        return 1;
    }
    g_usleep(1000000);
    const int delivered0 = delivered;
    const int rendered0 = rendered();
    const qint64 wall0 = monotonicNs();
    const qint64 cpu0 = processCpuNs();
    g_usleep(gulong(seconds) * 1000000);
    const qint64 wallNs = monotonicNs() - wall0;
    const qint64 cpuNs = processCpuNs() - cpu0;
    reportRun(wallNs, cpuNs, 0, delivered - delivered0, rendered() - rendered0);
    resultText("path", QString::fromLatin1(sinkName));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return 0;
}

void printPreviewSection(Benchmark &bench)
{
    bench.runner.out << "## Preview path (conversion " << bench.runner.path << ")\n\n";
    previewTable(bench, bench.formats, QString(), true);
}

void printDefaultPreviewSection(Benchmark &bench)
{
    bench.runner.out << "## Preview path as a user of this machine gets it (no pinning: auto)\n\n";
    previewTable(bench,
                 { QStringLiteral("YUY2:1920x1080@30"), QStringLiteral("YUY2:1920x1080@60"),
                   QStringLiteral("NV12:3840x2160@30") },
                 QStringLiteral("auto"), false, true);
}
