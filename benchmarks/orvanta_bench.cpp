// Orvanta's benchmark: the real window on a simulated camera against a bare Qt
// preview and a plain GStreamer pipeline, the frame handlers, start-up,
// snapshots, memory, session starts and the cost of recording (recording.cpp).
// Every measurement runs in a child process of its own (this same program
// with "--child"), so CPU time, memory and Qt's conversion path belong to that
// measurement alone; the parent repeats them and prints medians with their
// range.

#include "app/appidentity.h"
#include "app/language.h"
#include "app/mallocarenas.h"
#include "app/softwareopengl.h"
#include "mainwindow/mainwindow.h"
#include "preview/videopreviewwidget.h"

#include "recording.h"
#include "simulatedcameras.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCamera>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QIcon>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QProcess>
#include <QStyleFactory>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <gst/gst.h>

#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

// The window's private members, reached the way the tests reach them.
struct MainWindowTestAccess
{
    MainWindow &window;

    QLabel *connectionBadge() { return window.connectionBadge; }
    QLabel *statusLabel() { return window.statusLabel; }
    VideoPreviewWidget *preview() { return window.preview; }
    bool frameReceived() { return window.frameReceived; }
    void handleVideoFrame(const QVideoFrame &frame) { window.handleVideoFrame(frame); }
    void openCamera(const QCameraDevice &device) { window.openCamera(device); }
    void takeSnapshot() { window.takeSnapshot(); }
};

namespace {

// The badge texts as the window shows them, in whatever language it runs.
QString readyBadgeText()
{
    return QCoreApplication::translate("MainWindow", "●  预览正常");
}
const QString cameraName = QStringLiteral("Bench Camera");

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

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// What the program holds from malloc (all arenas, mmapped blocks included),
// as against what the allocator keeps resident: freed frame images that
// glibc keeps for the next frame count in the second only.
double heapInUseMiB()
{
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#else
    return 0;
#endif
}

// Resident memory with the frames in flight left out: the smallest of ten
// readings over half a second, while the event loop runs.
double settledResidentMiB()
{
    double smallest = residentMiB();
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        smallest = std::min(smallest, residentMiB());
    }
    return smallest;
}

// Results go to the parent as "RESULT key value" lines on stdout.
void result(const char *key, double value)
{
    QTextStream(stdout) << "RESULT " << key << ' ' << QString::number(value, 'g', 10) << Qt::endl;
}

void resultText(const char *key, const QString &value)
{
    QTextStream(stdout) << "RESULT " << key << ' ' << value << Qt::endl;
}

// Which way Qt turns frames into pictures: it says so once, in its log.
std::atomic<bool> cpuConversionSeen{ false };
QtMessageHandler previousHandler = nullptr;

void watchLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("No RHI backend")))
        cpuConversionSeen = true;
    if (previousHandler)
        previousHandler(type, context, message);
}

QString conversionPath()
{
    if (cpuConversionSeen)
        return QStringLiteral("cpu");
    return QGuiApplication::platformName() == QLatin1String("offscreen") ? QStringLiteral("cpu?")
                                                                          : QStringLiteral("gl");
}

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!condition())
            QThread::usleep(1000);
    }
    return true;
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

// Counts paint events of a widget (the preview's viewport).
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }
    int count = 0;
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            if (onPaint)
                onPaint();
        }
        return false;
    }
};

// The longest stretch the GUI thread went without running a 10 ms timer.
class FreezeWatch : public QObject
{
public:
    FreezeWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = monotonicNs();
            if (last)
                longestGapNs = std::max(longestGapNs, now - last);
            last = now;
        });
        timer.start();
    }
    QTimer timer;
    qint64 last = 0;
    qint64 longestGapNs = 0;
};

// "auto": start-up decides the conversion path as main() does; "gl" and
// "cpu" keep what the platform gives (cpu is pinned by the environment).
QString childConversion;

// The start-up of main(), so that the measured window is the one users get.
void prepareApplication(QApplication &app, QTranslator &translator)
{
    if (childConversion == QLatin1String("auto"))
        avoidSoftwareOpenGLVideoConversion();
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::applicationName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::organizationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentity::version));
    const QString language = resolveDisplayLanguage(storedDisplayLanguage(), QLocale::system().language());
    if (usesEnglishTranslation(language) && translator.load(QStringLiteral(":/i18n/orvanta_en.qm")))
        QCoreApplication::installTranslator(&translator);
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app-icon.png")));
    QFile sheet(QStringLiteral(":/theme/orvanta.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

QGraphicsView *previewView(VideoPreviewWidget *preview)
{
    return preview->findChild<QGraphicsView *>();
}

// --- preview: the window, the bare Qt floor, the GStreamer reference ---------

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

// Runs `measure` on the real window once its first frame is on screen.
int runWindow(QApplication &app, const std::function<int(MainWindowTestAccess &)> &measure)
{
    QTranslator translator;
    prepareApplication(app, translator);
    MainWindow window;
    window.show();
    MainWindowTestAccess access{ window };
    if (!waitFor([&] { return access.connectionBadge()->text() == readyBadgeText(); }, 20000)) {
        resultText("error", QStringLiteral("no-first-frame"));
        return 1;
    }
    return measure(access);
}

int childPreviewApp(QApplication &app, int seconds)
{
    return runWindow(app, [&](MainWindowTestAccess &access) {
        QGraphicsView *view = previewView(access.preview());
        result("viewport_w", view->viewport()->width());
        result("viewport_h", view->viewport()->height());
        measurePreview(access.preview()->videoSink(), view->viewport(), seconds);
        return 0;
    });
}

// The floor: a bare view holding only a video item, on a capture session of
// its own. `measure` runs once the first frame is there.
int runFloor(QSize viewportSize, const std::function<void(QVideoSink *, QWidget *)> &measure)
{
    QGraphicsScene scene;
    auto *item = new QGraphicsVideoItem;
    item->setAspectRatioMode(Qt::KeepAspectRatio);
    scene.addItem(item);
    QGraphicsView view(&scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(viewportSize);
    view.show();

    QMediaCaptureSession session;
    QCamera camera(QMediaDevices::defaultVideoInput());
    session.setVideoSink(item->videoSink());
    session.setCamera(&camera);
    bool sized = false;
    QObject::connect(item->videoSink(), &QVideoSink::videoFrameChanged, &view, [&](const QVideoFrame &frame) {
        if (sized || !frame.isValid())
            return;
        sized = true;
        item->setSize(QSizeF(frame.width(), frame.height()));
        scene.setSceneRect(item->sceneBoundingRect());
        view.fitInView(scene.sceneRect(), Qt::KeepAspectRatio);
    });
    camera.start();
    if (!waitFor([&] { return sized; }, 20000)) {
        resultText("error", QStringLiteral("no-first-frame"));
        return 1;
    }
    measure(item->videoSink(), view.viewport());
    return 0;
}

int childPreviewFloor(QApplication &, int seconds, QSize viewportSize)
{
    return runFloor(viewportSize,
                    [seconds](QVideoSink *sink, QWidget *viewport) { measurePreview(sink, viewport, seconds); });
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

// --- frame handlers ----------------------------------------------------------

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

int childHandlers(QApplication &app)
{
    return runWindow(app, [&](MainWindowTestAccess &access) {
        spin(500);
        const QVideoFrame frame = access.preview()->lastVideoFrame();
        QVideoSink *sink = access.preview()->videoSink();

        // The floor: a bare item of the same size in a view of the same size,
        // whose sink has only the item's own handler.
        QGraphicsScene scene;
        auto *item = new QGraphicsVideoItem;
        item->setAspectRatioMode(Qt::KeepAspectRatio);
        scene.addItem(item);
        QGraphicsView view(&scene);
        view.resize(previewView(access.preview())->size());
        view.show();
        emit item->videoSink()->videoFrameChanged(frame);
        spin(200);

        // No return to the event loop inside a batch, so nothing is painted.
        const int count = 20000;
        result("window_handler_ns",
               nanosecondsPerCall([&] { access.handleVideoFrame(frame); }, count * 10));
        result("all_handlers_ns", nanosecondsPerCall([&] { emit sink->videoFrameChanged(frame); }, count));
        result("item_only_ns", nanosecondsPerCall([&] { emit item->videoSink()->videoFrameChanged(frame); }, count));
        resultText("path", conversionPath());
        return 0;
    });
}

// --- start-up ----------------------------------------------------------------

int childStartup(QApplication &app)
{
    QTranslator translator;
    prepareApplication(app, translator);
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
int childStartupFloor(QApplication &)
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

// --- snapshots ---------------------------------------------------------------

int childSnapshot(QApplication &app, int repeats)
{
    return runWindow(app, [&](MainWindowTestAccess &access) {
        spin(500);
        const QString saved = QCoreApplication::translate("MainWindow", "截图已保存：%1").section(QLatin1Char('%'), 0, 0);
        QTemporaryDir bare;
        std::vector<double> snapshot, snapshotGui, write, toImage, ratio;
        // The window's snapshot of the current frame, until its message is set:
        // the window's own watcher of the write reports first, then this one.
        auto takeOne = [&]() -> bool {
            access.statusLabel()->clear();
            const QList<QFutureWatcherBase *> before = access.window.findChildren<QFutureWatcherBase *>();
            const qint64 start = monotonicNs();
            access.takeSnapshot();
            const qint64 returned = monotonicNs();
            qint64 messageAt = 0;
            for (QFutureWatcherBase *watcher : access.window.findChildren<QFutureWatcherBase *>()) {
                if (!before.contains(watcher))
                    QObject::connect(watcher, &QFutureWatcherBase::finished, &access.window, [&] { messageAt = monotonicNs(); });
            }
            if (!waitFor([&] { return access.statusLabel()->text().startsWith(saved); }, 30000))
                return false;
            // Without a watcher to follow, the moment the poll saw the message.
            if (messageAt == 0)
                messageAt = monotonicNs();
            snapshot.push_back(double(messageAt - start) / 1e6);
            snapshotGui.push_back(double(returned - start) / 1e6);
            return true;
        };
        // The bare write of the same frame, timed where it runs: off the GUI
        // thread while the preview runs, as the window's write is, so both meet
        // the same competition for the cores.
        auto writeBare = [&](int i) {
            const QVideoFrame frame = access.preview()->lastVideoFrame();
            const qint64 convertStart = monotonicNs();
            const QImage image = frame.toImage();
            toImage.push_back(double(monotonicNs() - convertStart) / 1e6);
            const QString barePath = bare.filePath(QStringLiteral("bare%1.png").arg(i));
            QFuture<qint64> written = QtConcurrent::run([image, barePath] {
                const qint64 writeStart = monotonicNs();
                image.save(barePath, "PNG", -1);
                return monotonicNs() - writeStart;
            });
            waitFor([&] { return written.isFinished(); }, 30000);
            write.push_back(double(written.result()) / 1e6);
        };
        // Pairs in alternating order, each judged on its own: a PNG write varies
        // by a quarter from one to the next on a busy machine.
        for (int i = 0; i < repeats; ++i) {
            const bool bareFirst = i % 2 == 1;
            if (bareFirst)
                writeBare(i);
            if (!takeOne()) {
                resultText("error", QStringLiteral("snapshot-not-saved"));
                return 1;
            }
            if (!bareFirst)
                writeBare(i);
            ratio.push_back(snapshot.back() / write.back());
            qInfo("pair %d (%s first): snapshot %.1f ms, bare %.1f ms", i + 1, bareFirst ? "bare" : "snapshot",
                  snapshot.back(), write.back());
            spin(200);
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        result("snapshot_ms", median(snapshot));
        result("snapshot_gui_ms", median(snapshotGui));
        result("to_image_ms", median(toImage));
        result("bare_png_ms", median(write));
        result("ratio", median(ratio));
        result("ratio_min", *std::min_element(ratio.begin(), ratio.end()));
        result("ratio_max", *std::max_element(ratio.begin(), ratio.end()));
        resultText("path", conversionPath());
        return 0;
    });
}

// --- memory ------------------------------------------------------------------

// Resident memory over a running preview: a settled reading 5 s after the
// first frame, then one every tenth of the time, so a reader sees whether it
// levels off.
void measureResidentOverPreview(int seconds)
{
    spin(5000);
    const double start = settledResidentMiB();
    const double heapStart = heapInUseMiB();
    double peak = start;
    QStringList trend;
    std::vector<double> readings;
    const int step = std::max(1, seconds / 10);
    QElapsedTimer timer;
    timer.start();
    int next = step;
    while (timer.elapsed() < qint64(seconds) * 1000) {
        spin(1000);
        peak = std::max(peak, residentMiB());
        if (timer.elapsed() >= qint64(next) * 1000) {
            readings.push_back(settledResidentMiB());
            trend << QStringLiteral("%1 (%2)").arg(readings.back(), 0, 'f', 1).arg(heapInUseMiB(), 0, 'f', 1);
            next += step;
        }
    }
    const double end = settledResidentMiB();
    result("rss_start_mib", start);
    result("rss_end_mib", end);
    result("heap_start_mib", heapStart);
    result("heap_end_mib", heapInUseMiB());
    result("rss_peak_mib", peak);
    result("rss_growth_mib", end - start);
    // Growth after the first tenth of the run, once the frame buffers are in use.
    if (!readings.empty())
        result("rss_growth_after_first_step_mib", end - readings.front());
    resultText("trend", QStringLiteral("every %1 s: %2").arg(step).arg(trend.join(QLatin1Char('/'))));
    resultText("path", conversionPath());
}

int childMemoryPreview(QApplication &app, int seconds)
{
    return runWindow(app, [&](MainWindowTestAccess &) {
        measureResidentOverPreview(seconds);
        return 0;
    });
}

int childMemoryFloor(QApplication &, int seconds, QSize viewportSize)
{
    return runFloor(viewportSize, [seconds](QVideoSink *, QWidget *) { measureResidentOverPreview(seconds); });
}

int childMemoryPlug(QApplication &app, int cycles, const QString &format)
{
    return runWindow(app, [&](MainWindowTestAccess &access) {
        auto ready = [&] { return access.connectionBadge()->text() == readyBadgeText(); };
        auto cycle = [&] {
            if (!SimulatedCameras::unplug(cameraName))
                return false;
            if (!waitFor([&] { return !ready(); }, 5000))
                return false;
            // Let the refresh find no camera, as after a real unplug.
            if (!waitFor([&] { return access.connectionBadge()->text() == QCoreApplication::translate("MainWindow", "●  未连接"); }, 5000))
                return false;
            if (!SimulatedCameras::plug(cameraName, { format }, true))
                return false;
            return waitFor(ready, 15000);
        };
        // Two cycles first, so that what the first plug loads once is not counted.
        for (int i = 0; i < 2; ++i) {
            if (!cycle()) {
                resultText("error", QStringLiteral("cycle-failed"));
                return 1;
            }
        }
        spin(1000);
        const double start = settledResidentMiB();
        const double heapStart = heapInUseMiB();
        int failed = 0;
        QStringList trend;
        std::vector<double> readings;
        const int step = std::max(1, cycles / 8);
        for (int i = 0; i < cycles; ++i) {
            if (!cycle())
                ++failed;
            // The trend, for a reader who wants to see whether growth levels off.
            if ((i + 1) % step == 0) {
                spin(1000);
                readings.push_back(settledResidentMiB());
                trend << QStringLiteral("%1 (%2)").arg(readings.back(), 0, 'f', 1).arg(heapInUseMiB(), 0, 'f', 1);
            }
        }
        spin(1000);
        const double end = settledResidentMiB();
        result("rss_start_mib", start);
        result("rss_end_mib", end);
        result("heap_start_mib", heapStart);
        result("heap_end_mib", heapInUseMiB());
        result("rss_growth_mib", end - start);
        if (!readings.empty())
            result("rss_growth_after_first_step_mib", end - readings.front());
        result("failed_cycles", failed);
        if (!trend.isEmpty())
            resultText("trend", trend.join(QLatin1Char('/')));
        resultText("path", conversionPath());
        return 0;
    });
}

// --- session starts ----------------------------------------------------------

int childSessions(QApplication &app, int starts)
{
    return runWindow(app, [&](MainWindowTestAccess &access) {
        FreezeWatch freeze;
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        std::vector<double> times;
        int late = 0;
        int never = 0;
        double openCallMax = 0; // openCamera itself: releasing the running session
        for (int i = 0; i < starts; ++i) {
            const qint64 start = monotonicNs();
            access.openCamera(device);
            openCallMax = std::max(openCallMax, double(monotonicNs() - start) / 1e6);
            // The window creates the session 500 ms after openCamera; the 3 s
            // count from there. Retries come after 3.5 s; wait for them too.
            waitFor([&] { return access.frameReceived(); }, 15000);
            const double ms = double(monotonicNs() - start) / 1e6;
            if (!access.frameReceived())
                ++never;
            else
                times.push_back(ms);
            if (!access.frameReceived() || ms > 3500)
                ++late;
            spin(300);
        }
        std::sort(times.begin(), times.end());
        result("starts", starts);
        result("late_starts", late);
        result("never_starts", never);
        if (!times.empty()) {
            result("first_frame_median_ms", times[times.size() / 2]);
            result("first_frame_max_ms", times.back());
        }
        result("longest_gui_gap_ms", double(freeze.longestGapNs) / 1e6);
        result("open_call_max_ms", openCallMax);
        resultText("path", conversionPath());
        return 0;
    });
}

// =============================================================================
// The parent: runs the children, gathers figures, prints the table.

struct Child
{
    std::map<QString, double> values;
    std::map<QString, QString> texts;
    bool ok = false;
    QString error;
};

struct Stats
{
    double median = NAN, min = NAN, max = NAN;
    int count = 0;
};

Stats statsOf(std::vector<double> v)
{
    Stats s;
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.count = int(v.size());
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

QString fmt(const Stats &s, int decimals = 1)
{
    if (s.count == 0)
        return QStringLiteral("–");
    if (s.count == 1 || s.min == s.max)
        return QString::number(s.median, 'f', decimals);
    return QStringLiteral("%1 [%2–%3]")
        .arg(QString::number(s.median, 'f', decimals), QString::number(s.min, 'f', decimals),
             QString::number(s.max, 'f', decimals));
}

class Runner
{
public:
    QString executable;
    QString path = QStringLiteral("cpu"); // cpu, gl or auto
    QTemporaryDir work;
    QTextStream out{ stdout };

    QProcessEnvironment environment(const QString &format, const QString &pathMode) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString pluginDir = QStringLiteral(ORVANTA_BENCH_PLUGIN_DIR);
        const QString oldPath = env.value(QStringLiteral("GST_PLUGIN_PATH"));
        env.insert(QStringLiteral("GST_PLUGIN_PATH"),
                   oldPath.isEmpty() ? pluginDir : pluginDir + QLatin1Char(':') + oldPath);
        env.insert(QStringLiteral("GST_REGISTRY"), work.filePath(QStringLiteral("gst-registry.bin")));
        env.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("ORVANTA_SIMCAM"),
                   QStringLiteral("%1|default|%2").arg(cameraName, format));
        const QString home = work.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (pathMode == QLatin1String("cpu"))
            env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        else
            env.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
        return env;
    }

    Child run(const QStringList &arguments, const QString &format, int timeoutSeconds,
              const QString &pathMode = QString(), qint64 *startedNs = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(environment(format, pathMode.isEmpty() ? path : pathMode));
        // ORVANTA_BENCH_CHILD_STDERR=1 shows what the children log.
        process.setProcessChannelMode(qEnvironmentVariableIsSet("ORVANTA_BENCH_CHILD_STDERR")
                                              ? QProcess::ForwardedErrorChannel
                                              : QProcess::SeparateChannels);
        QStringList args{ QStringLiteral("--child") };
        args << arguments << QStringLiteral("--conversion") << (pathMode.isEmpty() ? path : pathMode);
        if (startedNs)
            *startedNs = monotonicNs();
        process.start(executable, args);
        Child child;
        if (!process.waitForFinished(timeoutSeconds * 1000)) {
            process.kill();
            process.waitForFinished();
            child.error = QStringLiteral("timeout");
            return child;
        }
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        for (const QString &line : output.split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("RESULT ")))
                continue;
            const QString key = line.section(QLatin1Char(' '), 1, 1);
            const QString value = line.section(QLatin1Char(' '), 2);
            bool isNumber = false;
            const double number = value.toDouble(&isNumber);
            if (isNumber)
                child.values[key] = number;
            else
                child.texts[key] = value;
        }
        child.error = child.texts.count(QStringLiteral("error")) ? child.texts[QStringLiteral("error")] : QString();
        child.ok = process.exitCode() == 0 && child.error.isEmpty();
        if (!child.ok && child.error.isEmpty())
            child.error = QStringLiteral("exit %1").arg(process.exitCode());
        return child;
    }
};

struct Collected
{
    std::map<QString, std::vector<double>> values;
    QStringList paths;
    QStringList errors;

    void add(const Child &child)
    {
        if (!child.ok) {
            errors << child.error;
            return;
        }
        for (const auto &[key, value] : child.values)
            values[key].push_back(value);
        const QString p = child.texts.count(QStringLiteral("path")) ? child.texts.at(QStringLiteral("path"))
                                                                    : QString();
        if (!p.isEmpty() && !paths.contains(p))
            paths << p;
    }
    Stats operator[](const QString &key) const
    {
        auto it = values.find(key);
        return it == values.end() ? Stats{} : statsOf(it->second);
    }
    QString pathText() const
    {
        QString text = paths.join(QLatin1Char('/'));
        if (!errors.isEmpty())
            text += QStringLiteral(" (%1 failed: %2)").arg(errors.size()).arg(errors.join(QStringLiteral(", ")));
        return text.isEmpty() ? QStringLiteral("–") : text;
    }
};

QString machineLine()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    QString model;
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpuinfo.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                model = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
        }
    }
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    QString load;
    if (loadavg.open(QIODevice::ReadOnly))
        load = QString::fromUtf8(loadavg.readAll()).section(QLatin1Char(' '), 0, 2);
    return QStringLiteral("%1 cores (%2), %3, Qt %4, GStreamer %5, load average %6")
        .arg(sysconf(_SC_NPROCESSORS_ONLN))
        .arg(model, QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()),
             QString::fromUtf8(gst_version_string()), load);
}

int runParent(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Orvanta benchmark on the simulated camera"));
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Preview measuring time per run."),
                                     QStringLiteral("s"), QStringLiteral("4"));
    QCommandLineOption repeatsOption(QStringLiteral("repeats"), QStringLiteral("Runs per figure."),
                                     QStringLiteral("n"), QStringLiteral("3"));
    QCommandLineOption longOption(QStringLiteral("long"),
                                  QStringLiteral("Full memory runs: 5 min of 1080p30 and 200 plug cycles."));
    QCommandLineOption onlyOption(QStringLiteral("only"),
                                  QStringLiteral("Sections: preview,default,handlers,startup,snapshot,memory,"
                                                 "sessions,recording (comma separated)."),
                                  QStringLiteral("list"));
    QCommandLineOption pathOption(QStringLiteral("path"),
                                  QStringLiteral("Qt's frame conversion: cpu (pinned, default), gl, auto."),
                                  QStringLiteral("path"), QStringLiteral("cpu"));
    QCommandLineOption formatsOption(QStringLiteral("formats"),
                                     QStringLiteral("Preview streams, e.g. YUY2:1920x1080@30,NV12:640x480@30."),
                                     QStringLiteral("list"));
    QCommandLineOption cyclesOption(QStringLiteral("cycles"),
                                    QStringLiteral("Plug/unplug cycles of the memory section (default 10, 200 with --long)."),
                                    QStringLiteral("n"));
    parser.addOptions({ secondsOption, repeatsOption, longOption, onlyOption, pathOption, formatsOption, cyclesOption });
    parser.process(app);

    Runner runner;
    runner.executable = QCoreApplication::applicationFilePath();
    runner.path = parser.value(pathOption);
    const int seconds = parser.value(secondsOption).toInt();
    const int repeats = std::max(1, parser.value(repeatsOption).toInt());
    const bool longRuns = parser.isSet(longOption);
    QStringList sections = parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (sections.isEmpty())
        sections = { QStringLiteral("preview"), QStringLiteral("default"), QStringLiteral("handlers"),
                     QStringLiteral("startup"), QStringLiteral("snapshot"), QStringLiteral("memory"),
                     QStringLiteral("sessions"), QStringLiteral("recording") };
    QStringList formats = parser.value(formatsOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (formats.isEmpty()) {
        for (const char *size : { "640x480@30", "1920x1080@30", "1920x1080@60", "3840x2160@30" })
            for (const char *pixel : { "YUY2", "NV12" })
                formats << QStringLiteral("%1:%2").arg(QLatin1String(pixel), QLatin1String(size));
    }

    QTextStream &out = runner.out;
    gst_init(nullptr, nullptr);
    out << "# Orvanta benchmark\n\n";
    out << "Command: `" << QCoreApplication::arguments().join(QLatin1Char(' ')) << "`  \n";
    out << "Started " << QDateTime::currentDateTime().toString(Qt::ISODate) << "; " << machineLine() << "  \n";
    out << "Display: " << (qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen")
                                                                  : QStringLiteral("X11 ") + qEnvironmentVariable("DISPLAY"))
        << "; conversion path requested: " << runner.path
        << " (cpu = QT_XCB_GL_INTEGRATION=none; the path column is what Qt reported)  \n";
    out << "Figures: median [min–max] over " << repeats << " runs of " << seconds << " s each unless stated.\n\n";
    out.flush();

    QSize viewport(900, 600);
    auto viewportArgs = [&] {
        return QStringList{ QStringLiteral("--viewport"),
                            QStringLiteral("%1x%2").arg(viewport.width()).arg(viewport.height()) };
    };
    const QString secondsArg = QString::number(seconds);

    auto previewTable = [&](const QStringList &streams, const QString &pathMode, bool withReference,
                            bool withGlWindow = false) {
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
                    viewport = QSize(int(a.values.at(QStringLiteral("viewport_w"))),
                                     int(a.values.at(QStringLiteral("viewport_h"))));
                app.add(a);
                floor.add(runner.run(QStringList{ QStringLiteral("preview-floor"), secondsArg } + viewportArgs(),
                                     stream, seconds + 60, pathMode));
                if (withReference)
                    gst.add(runner.run(QStringList{ QStringLiteral("preview-gst"), secondsArg, stream }
                                           + viewportArgs(),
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
        out << "\nViewport of the preview (and of the floor and the reference's picture): " << viewport.width()
            << "×" << viewport.height() << ".\n\n";
    };

    if (sections.contains(QStringLiteral("preview"))) {
        out << "## Preview path (conversion " << runner.path << ")\n\n";
        previewTable(formats, QString(), true);
    }
    if (sections.contains(QStringLiteral("default"))) {
        out << "## Preview path as a user of this machine gets it (no pinning: auto)\n\n";
        previewTable({ QStringLiteral("YUY2:1920x1080@30"), QStringLiteral("YUY2:1920x1080@60"),
                       QStringLiteral("NV12:3840x2160@30") },
                     QStringLiteral("auto"), false, true);
    }
    if (sections.contains(QStringLiteral("handlers"))) {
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
        out << "| preview widget's handler (whole − floor − window, medians) | "
            << QString::number(all.median - item.median - window.median, 'f', 0) << " |\n\n";
        out << "Path: " << c.pathText() << "\n\n";
        out.flush();
    }
    if (sections.contains(QStringLiteral("startup"))) {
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
    if (sections.contains(QStringLiteral("snapshot"))) {
        out << "## Snapshot (window's takeSnapshot until its message is set, against QImage::save of the same frame timed on its own thread)\n\n";
        out << "| Stream | Snapshot ms | of it on the GUI thread ms | QVideoFrame::toImage ms | bare PNG write ms | "
               "Ratio (median of pairs [min–max]) | Path |\n|---|---|---|---|---|---|---|\n";
        for (const QString &stream : { QStringLiteral("YUY2:1920x1080@30"), QStringLiteral("YUY2:3840x2160@30") }) {
            Collected c;
            c.add(runner.run({ QStringLiteral("snapshot"), QString::number(std::max(15, repeats)) }, stream, 300));
            out << "| " << stream << " | " << fmt(c[QStringLiteral("snapshot_ms")]) << " | "
                << fmt(c[QStringLiteral("snapshot_gui_ms")]) << " | " << fmt(c[QStringLiteral("to_image_ms")]) << " | "
                << fmt(c[QStringLiteral("bare_png_ms")]) << " | ×"
                << QString::number(c[QStringLiteral("ratio")].median, 'f', 2) << " [×"
                << QString::number(c[QStringLiteral("ratio_min")].median, 'f', 2) << "–×"
                << QString::number(c[QStringLiteral("ratio_max")].median, 'f', 2) << "] | " << c.pathText() << " |\n";
            out.flush();
        }
        out << "\n(" << std::max(15, repeats)
            << " pairs of a snapshot and a bare write in one running window, in alternating order; medians)\n\n";
    }
    if (sections.contains(QStringLiteral("memory"))) {
        const int previewSeconds = longRuns ? 300 : 30;
        const int cycles = parser.isSet(cyclesOption) ? std::max(1, parser.value(cyclesOption).toInt())
                                                      : (longRuns ? 200 : 10);
        out << "## Memory (" << (longRuns ? "long" : "short") << " runs)\n\n"
            << "| Run | Start MiB | End MiB | Growth MiB | Growth after the first tenth MiB | Notes |\n"
            << "|---|---|---|---|---|---|\n";
        out.flush();
        auto texts = [](const Child &child, const char *key) {
            return child.texts.count(QLatin1String(key)) ? child.texts.at(QLatin1String(key)) : QString();
        };
        const std::pair<const char *, const char *> previewRuns[] = { { "memory-preview", "Orvanta window" },
                                                                      { "memory-floor", "floor: bare QGraphicsVideoItem" } };
        for (const auto &[mode, subject] : previewRuns) {
            Collected p;
            const Child run = runner.run(QStringList{ QLatin1String(mode), QString::number(previewSeconds) } + viewportArgs(),
                                         QStringLiteral("YUY2:1920x1080@30"), previewSeconds + 120);
            p.add(run);
            out << "| " << previewSeconds << " s of 1080p30 preview, " << subject << " | "
                << fmt(p[QStringLiteral("rss_start_mib")]) << " | " << fmt(p[QStringLiteral("rss_end_mib")]) << " | "
                << fmt(p[QStringLiteral("rss_growth_mib")]) << " | "
                << fmt(p[QStringLiteral("rss_growth_after_first_step_mib")]) << " | peak "
                << fmt(p[QStringLiteral("rss_peak_mib")]) << " MiB; malloc in use "
                << fmt(p[QStringLiteral("heap_start_mib")]) << " → " << fmt(p[QStringLiteral("heap_end_mib")])
                << " MiB; settled resident (malloc in use) " << texts(run, "trend") << " MiB; path " << p.pathText()
                << " |\n";
            out.flush();
        }
        Collected u;
        const Child plugRun = runner.run(
            { QStringLiteral("memory-plug"), QString::number(cycles), QStringLiteral("YUY2:1920x1080@30") },
            QStringLiteral("YUY2:1920x1080@30"), cycles * 20 + 120);
        u.add(plugRun);
        const QString trend = plugRun.texts.count(QStringLiteral("trend")) ? plugRun.texts.at(QStringLiteral("trend"))
                                                                          : QString();
        out << "| " << cycles << " unplug/plug cycles (1080p30), Orvanta window | " << fmt(u[QStringLiteral("rss_start_mib")])
            << " | " << fmt(u[QStringLiteral("rss_end_mib")]) << " | " << fmt(u[QStringLiteral("rss_growth_mib")]) << " | "
            << fmt(u[QStringLiteral("rss_growth_after_first_step_mib")]) << " | "
            << fmt(u[QStringLiteral("failed_cycles")], 0) << " cycles without a frame; malloc in use "
            << fmt(u[QStringLiteral("heap_start_mib")]) << " → " << fmt(u[QStringLiteral("heap_end_mib")]) << " MiB; "
            << (trend.isEmpty() ? QString()
                                : QStringLiteral("settled resident (malloc in use) every %1 cycles: %2 MiB; ").arg(std::max(1, cycles / 8)).arg(trend))
            << "path " << u.pathText() << " |\n\n";
        out.flush();
    }
    if (sections.contains(QStringLiteral("sessions"))) {
        out << "## Session starts (openCamera on the simulated 1080p30 camera, 20 times in one window)\n\n";
        Collected c;
        c.add(runner.run({ QStringLiteral("sessions"), QStringLiteral("20") }, QStringLiteral("YUY2:1920x1080@30"), 600));
        out << "| Figure | Value |\n|---|---|\n";
        out << "| starts | " << fmt(c[QStringLiteral("starts")], 0) << " |\n";
        out << "| no frame within 3 s of session creation (3.5 s after openCamera) | "
            << fmt(c[QStringLiteral("late_starts")], 0) << " |\n";
        out << "| never a frame (15 s, retries included) | " << fmt(c[QStringLiteral("never_starts")], 0) << " |\n";
        out << "| openCamera → first frame, median / max (ms) | " << fmt(c[QStringLiteral("first_frame_median_ms")], 0)
            << " / " << fmt(c[QStringLiteral("first_frame_max_ms")], 0) << " |\n";
        out << "| longest openCamera call, which releases the running session (ms) | "
            << fmt(c[QStringLiteral("open_call_max_ms")], 0) << " |\n";
        out << "| longest GUI-thread gap of a 10 ms timer (ms) | " << fmt(c[QStringLiteral("longest_gui_gap_ms")], 0)
            << " |\n\nPath: " << c.pathText() << "\n\n";
        out.flush();
    }
    if (sections.contains(QStringLiteral("recording"))) {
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
    out << "Finished " << QDateTime::currentDateTime().toString(Qt::ISODate) << "; " << machineLine() << "\n";
    return 0;
}

int runChild(int argc, char *argv[])
{
    // argv: program --child MODE [args...] --conversion PATH
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QString conversion = QStringLiteral("cpu");
    const int conversionAt = args.indexOf(QStringLiteral("--conversion"));
    if (conversionAt >= 0) {
        conversion = args.value(conversionAt + 1);
        args = args.mid(0, conversionAt);
    }
    QSize viewport(900, 600);
    const int viewportAt = args.indexOf(QStringLiteral("--viewport"));
    if (viewportAt >= 0) {
        const QStringList size = args.value(viewportAt + 1).split(QLatin1Char('x'));
        viewport = QSize(size.value(0).toInt(), size.value(1).toInt());
        args = args.mid(0, viewportAt);
    }
    const QString mode = args.value(0);
    childConversion = conversion;

    previousHandler = qInstallMessageHandler(watchLog);
    if (mode == QLatin1String("preview-gst"))
        return childPreviewGst(args.value(1).toInt(), viewport, args.value(2));

    // The window starts as main() starts it; the floor keeps glibc's defaults.
    if (mode != QLatin1String("preview-floor") && mode != QLatin1String("memory-floor")
        && mode != QLatin1String("startup-floor"))
        useOneMallocArena();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (mode == QLatin1String("preview-app"))
        return childPreviewApp(app, args.value(1).toInt());
    if (mode == QLatin1String("preview-floor"))
        return childPreviewFloor(app, args.value(1).toInt(), viewport);
    if (mode == QLatin1String("handlers"))
        return childHandlers(app);
    if (mode == QLatin1String("startup"))
        return childStartup(app);
    if (mode == QLatin1String("startup-floor"))
        return childStartupFloor(app);
    if (mode == QLatin1String("snapshot"))
        return childSnapshot(app, args.value(1).toInt());
    if (mode == QLatin1String("memory-preview"))
        return childMemoryPreview(app, args.value(1).toInt());
    if (mode == QLatin1String("memory-floor"))
        return childMemoryFloor(app, args.value(1).toInt(), viewport);
    if (mode == QLatin1String("memory-plug"))
        return childMemoryPlug(app, args.value(1).toInt(), args.value(2));
    if (mode == QLatin1String("sessions"))
        return childSessions(app, args.value(1).toInt());
    if (mode == QLatin1String("nv12copy"))
        return measureNv12Copies(args.value(1).toInt());
    if (mode == QLatin1String("recording"))
        return runWindow(app, [&](MainWindowTestAccess &access) {
            return measureRecording(access.window, args.value(1).toInt());
        });
    resultText("error", QStringLiteral("unknown-mode"));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    return runParent(app);
}
