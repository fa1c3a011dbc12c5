#pragma once

// What every measuring child process uses: clocks, memory readings, the
// "RESULT key value" lines it reports on, waits that keep the event loop
// running, and the two subjects measured, the real window and the bare Qt
// preview (the floor).

#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>

class QGraphicsView;
class QVideoSink;
class QWidget;
class VideoPreviewWidget;
struct MainWindowTestAccess;

// The simulated camera every measurement opens.
extern const QString cameraName;

// The window's badge once its first frame is on screen, in whatever language
// it runs.
QString readyBadgeText();

qint64 monotonicNs();
qint64 threadCpuNs();
qint64 processCpuNs();

double residentMiB();

// What the program holds from malloc (all arenas, mmapped blocks included),
// as against what the allocator keeps resident: freed frame images that
// glibc keeps for the next frame count in the second only.
double heapInUseMiB();

// Resident memory with the frames in flight left out: the smallest of ten
// readings over half a second, while the event loop runs.
double settledResidentMiB();

// Results go to the parent as "RESULT key value" lines on stdout.
void result(const char *key, double value);
void resultText(const char *key, const QString &value);

// Which way Qt turns frames into pictures: it says so once, in its log, which
// watchConversionPath() follows from then on.
void watchConversionPath();
QString conversionPath();

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int timeoutMs);

// Runs the event loop for `ms`.
void spin(int ms);

// Counts paint events of a widget (the preview's viewport).
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget);
    int count = 0;
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The longest stretch the GUI thread went without running a 10 ms timer.
class FreezeWatch : public QObject
{
public:
    FreezeWatch();
    QTimer timer;
    qint64 last = 0;
    qint64 longestGapNs = 0;
};

// The view inside the window's preview widget.
QGraphicsView *previewView(VideoPreviewWidget *preview);

// Runs `measure` on the real window once its first frame is on screen.
int runWindow(const std::function<int(MainWindowTestAccess &)> &measure);

// The floor: a bare view holding only a video item, on a capture session of
// its own. `measure` runs once the first frame is there.
int runFloor(QSize viewportSize, const std::function<void(QVideoSink *, QWidget *)> &measure);
