/*
 * Measures how resident memory and malloc use change over a long preview and over repeated
 * unplugging and plugging of the camera. Both kinds of run take a settled reading at the start,
 * further ones on the way and one at the end, then report the growth in total and after the first
 * step. The window and the bare floor share one measuring routine, so their rows can be compared.
 * The printing half starts each run once, without repeats, and adds the trend text to the figures.
 */
#include "sections.h"

#include "mainwindowtestaccess.h"
#include "measurement.h"
#include "runner.h"
#include "simulatedcameras.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <algorithm>
#include <vector>

namespace {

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
    // In whole seconds and at least one: 300 s gives a reading every 30 s, 30 s one every 3 s, and
    // 5 s one every second.
    const int step = std::max(1, seconds / 10);
    QElapsedTimer timer;
    timer.start();
    int next = step;
    // Runs by the clock and not by a number of passes, because a settled reading adds about half a
    // second to a pass.
    while (timer.elapsed() < qint64(seconds) * 1000) {
        spin(1000);
        // Uses the plain reading, not the settled one, so that frames in flight count towards the
        // peak. It is sampled about once a second.
        peak = std::max(peak, residentMiB());
        if (timer.elapsed() >= qint64(next) * 1000) {
            readings.push_back(settledResidentMiB());
            // Resident memory with malloc use in brackets, as in "150.2 (48.7)". If the first
            // rises while the second stays level, the allocator is holding freed memory.
            trend << QStringLiteral("%1 (%2)").arg(readings.back(), 0, 'f', 1).arg(heapInUseMiB(), 0, 'f', 1);
            // Advances from the planned time and not from the present one, so a late reading does
            // not shift those after it.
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

} // namespace

int childMemoryPreview(int seconds)
{
    return runWindow([&](MainWindowTestAccess &) {
        measureResidentOverPreview(seconds);
        return 0;
    });
}

int childMemoryFloor(int seconds, QSize viewportSize)
{
    // Neither the sink nor the viewport is needed: memory is read for the process as a whole.
    return runFloor(viewportSize, [seconds](QVideoSink *, QWidget *) { measureResidentOverPreview(seconds); });
}

int childMemoryPlug(int cycles, const QString &format)
{
    return runWindow([&](MainWindowTestAccess &access) {
        // Reads the badge anew on each call, so it can serve both as the state to leave and as the
        // state to reach.
        auto ready = [&] { return access.connectionBadge()->text() == readyBadgeText(); };
        // One unplug and plug, true if the preview came back. The badge must leave its ready text
        // before the camera returns; otherwise the final wait could succeed on the text left from
        // before the unplug. The waits allow 5 s to leave, 5 s to show no connection and 15 s for
        // the new preview.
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
            // A failure this early ends the run, whereas later ones are counted and the run goes
            // on.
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
        // 200 cycles give a reading every 25, and 10 cycles give one after each.
        const int step = std::max(1, cycles / 8);
        for (int i = 0; i < cycles; ++i) {
            if (!cycle())
                ++failed;
            // The trend, for a reader who wants to see whether growth levels off.
            if ((i + 1) % step == 0) {
                // A second of running events lets work left over from the last plug finish before
                // memory is read.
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

void printMemorySection(Benchmark &bench)
{
    Runner &runner = bench.runner;
    QTextStream &out = runner.out;
    const bool longRuns = bench.longRuns;
    const int previewSeconds = longRuns ? 300 : 30;
    const int cycles = bench.cycles;
    out << "## Memory (" << (longRuns ? "long" : "short") << " runs)\n\n"
        << "| Run | Start MiB | End MiB | Growth MiB | Growth after the first tenth MiB | Notes |\n"
        << "|---|---|---|---|---|---|\n";
    out.flush();
    // Looks for the key first, so a child that failed before reporting it leaves an empty text in
    // the table.
    auto texts = [](const Child &child, const char *key) {
        return child.texts.count(QLatin1String(key)) ? child.texts.at(QLatin1String(key)) : QString();
    };
    const std::pair<const char *, const char *> previewRuns[] = { { "memory-preview", "Orvanta window" },
                                                                  { "memory-floor", "floor: bare QGraphicsVideoItem" } };
    for (const auto &[mode, subject] : previewRuns) {
        Collected p;
        // The viewport arguments go last because the child cuts its list at "--viewport"; the mode
        // and the seconds have to stand before it.
        const Child run = runner.run(QStringList{ QLatin1String(mode), QString::number(previewSeconds) } + bench.viewportArgs(),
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
        // Each row is written out as soon as it is known, since the next run can take minutes.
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
