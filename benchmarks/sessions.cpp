#include "sections.h"

#include "mainwindowtestaccess.h"
#include "measurement.h"
#include "runner.h"

#include <QCameraDevice>
#include <QMediaDevices>

#include <algorithm>
#include <vector>

int childSessions(int starts)
{
    return runWindow([&](MainWindowTestAccess &access) {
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

void printSessionsSection(Benchmark &bench)
{
    Runner &runner = bench.runner;
    QTextStream &out = runner.out;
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
