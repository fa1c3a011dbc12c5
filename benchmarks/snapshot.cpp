#include "sections.h"

#include "mainwindowtestaccess.h"
#include "measurement.h"
#include "preview/videopreviewwidget.h"
#include "runner.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <vector>

int childSnapshot(int repeats)
{
    return runWindow([&](MainWindowTestAccess &access) {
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

void printSnapshotSection(Benchmark &bench)
{
    Runner &runner = bench.runner;
    QTextStream &out = runner.out;
    const int repeats = bench.repeats;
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
