/*
 * Supplies the measuring children with clock and memory readings, result lines on stdout, waits,
 * and the two set-ups they measure. The waits and the settled memory reading keep running the
 * event loop, because the preview's frames and timers need it. runWindow() and runFloor() both
 * hold back the given measurement until a first frame has arrived, and report an error after 20 s
 * without one. The log watcher has to be installed before frames are converted, since
 * conversionPath() relies on a message it may have seen.
 */
#include "measurement.h"

#include "mainwindowtestaccess.h"
#include "preview/videopreviewwidget.h"

#include <QCamera>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTextStream>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <time.h>

#include <algorithm>
#include <atomic>

const QString cameraName = QStringLiteral("Bench Camera");

QString readyBadgeText()
{
    // Goes through the same translation context as the window's own texts, so the comparison holds
    // in a translated interface. The source text has to match character for character.
    return QCoreApplication::translate("MainWindow", "●  预览正常");
}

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

// User plus system time of all the process's threads, with microseconds brought to nanoseconds:
// 1.5 s and 0.25 s give 1,750,000,000.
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
        // The kernel gives this figure in kB: "VmRSS: 51200 kB" becomes 50.0. A missing file or
        // line gives 0.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double heapInUseMiB()
{
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps directly are counted apart from the arenas, so the two are
    // added.
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#else
    return 0;
#endif
}

double settledResidentMiB()
{
    double smallest = residentMiB();
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer timer;
        timer.start();
        // This loop does not sleep and uses CPU for about 450 ms in all, so CPU time should be
        // read before settling, not across it.
        while (timer.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        smallest = std::min(smallest, residentMiB());
    }
    return smallest;
}

void result(const char *key, double value)
{
    // Qt::endl flushes, so a line already reported survives if the child ends badly later.
    QTextStream(stdout) << "RESULT " << key << ' ' << QString::number(value, 'g', 10) << Qt::endl;
}

void resultText(const char *key, const QString &value)
{
    QTextStream(stdout) << "RESULT " << key << ' ' << value << Qt::endl;
}

namespace {
// Atomic because Qt may call a message handler from any thread.
std::atomic<bool> cpuConversionSeen{ false };
QtMessageHandler previousHandler = nullptr;

void watchLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("No RHI backend")))
        cpuConversionSeen = true;
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

// Call this once per process: a second call would store watchLog as its own predecessor, and the
// next message would recurse without end.
void watchConversionPath()
{
    previousHandler = qInstallMessageHandler(watchLog);
}

QString conversionPath()
{
    if (cpuConversionSeen)
        return QStringLiteral("cpu");
    // Without the message the answer is inferred: "gl" on a real platform, and "cpu?" on the
    // offscreen one, where the question mark says it was not confirmed.
    return QGuiApplication::platformName() == QLatin1String("offscreen") ? QStringLiteral("cpu?")
                                                                          : QStringLiteral("gl");
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0. It can be evaluated twice in a pass and should be cheap and free of side effects. The
// second test avoids sleeping once the events just handled have made it true.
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

// The widget becomes the parent and deletes a counter that is still alive when it goes.
PaintCounter::PaintCounter(QWidget *widget)
    : QObject(widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        ++count;
        // Runs before the widget has painted, as the filter sees the event first; returning false
        // then lets the event through.
        if (onPaint)
            onPaint();
    }
    return false;
}

FreezeWatch::FreezeWatch()
{
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, this, [this] {
        const qint64 now = monotonicNs();
        // Zero means no tick yet, so gaps are counted from the first tick on.
        if (last)
            longestGapNs = std::max(longestGapNs, now - last);
        last = now;
    });
    timer.start();
}

QGraphicsView *previewView(VideoPreviewWidget *preview)
{
    return preview->findChild<QGraphicsView *>();
}

// The window lives on this stack frame, so nothing taken from `access` may be kept after `measure`
// returns. Its return value is passed on as the result.
int runWindow(const std::function<int(MainWindowTestAccess &)> &measure)
{
    MainWindow window;
    window.show();
    MainWindowTestAccess access{ window };
    if (!waitFor([&] { return access.connectionBadge()->text() == readyBadgeText(); }, 20000)) {
        resultText("error", QStringLiteral("no-first-frame"));
        return 1;
    }
    return measure(access);
}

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

    // Declared after the scene and the view, so the camera and the session are destroyed before
    // the item whose sink they feed.
    QMediaCaptureSession session;
    QCamera camera(QMediaDevices::defaultVideoInput());
    session.setVideoSink(item->videoSink());
    session.setCamera(&camera);
    bool sized = false;
    QObject::connect(item->videoSink(), &QVideoSink::videoFrameChanged, &view, [&](const QVideoFrame &frame) {
        if (sized || !frame.isValid())
            return;
        // The first valid frame alone sets the item's size and the fit; later frames return early
        // and add next to nothing to the floor's cost.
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
