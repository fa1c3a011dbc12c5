/*
 * Measures what the program costs while it idles without a window and keeps one camera's controls.
 * The child sets up a device model and a stored preset, starts an AppHost in the background, and
 * waits until the keeper holds the camera with nothing left to send. It then reads clocks and
 * context switches before and after a quiet stretch and reports the differences as rates. The
 * controls factory and the settings are in place before the AppHost is built, so its start-up
 * finds them. The printing half runs that child repeatedly and writes the collected figures as a
 * table.
 */
#include "sections.h"

#include "app/apphost.h"
#include "background/backgroundkeeper.h"
#include "hardware/controlkeeper.h"
#include "hardware/nativecameracontrolsfactory.h"
#include "hardware/v4l2/v4l2cameracontrols.h"
#include "mainwindow/settingsstore.h"
#include "measurement.h"
#include "runner.h"
#include "v4l2devicemodel.h"

#include <QCameraDevice>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>

#include <memory>

namespace {

// The model registers its device under this path and the brightness is read back under it, so both
// uses have to name the same node.
const QString modelNode = QStringLiteral("/dev/video0");

// Context switches of every thread of this process so far: each is a thread
// waking up (or being preempted), whatever woke it, Qt's timers included.
qint64 contextSwitches()
{
    qint64 switches = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // Counts come from the threads alive at this moment: one that has ended takes its own count
    // with it.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        // A thread can end between the listing and this open; it is then left out of the sum.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            // The kernel writes a name, a colon, a tab and the number, so the text after the colon
            // is trimmed before it is converted. The two prefixes differ from their first letter,
            // so no line is counted twice.
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return switches;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The event loop left to itself, as the program's idles.
void idle(int ms)
{
    // The loop sleeps in the kernel until an event is due. spin() would not do here: it wakes
    // about once a millisecond, and those wake-ups would swamp the ones being counted.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// True once exactly one camera is kept, its controls have been found and its channel has no
// request outstanding. The keeper or its controls may still be null early in start-up, so both are
// tested before use.
bool keepsTheCamera(const AppHost &host)
{
    const BackgroundKeeper *keeper = host.backgroundKeeper();
    if (!keeper || keeper->keptCameras().size() != 1)
        return false;
    const ControlKeeper *controls = keeper->keeperOf(keeper->keptCameras().first().deviceId);
    return controls && controls->hasControls() && controls->channel().isIdle();
}

} // namespace

// The program as a start at login runs it (no window), keeping the simulated
// camera's preset, whose controls are a V4L2 device model; then idle.
int childBackgroundIdle(int seconds)
{
    // Shared between the factory's lambda and this function, which reads the applied brightness
    // from the same model later.
    auto model = std::make_shared<V4l2DeviceModel>();
    ModelDevice &device = model->addDevice(modelNode, cameraName.toUtf8());
    device.controls = { integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 1, 128),
                        integerControl("contrast", V4L2_CID_CONTRAST, 0, 255, 1, 128),
                        integerControl("gain", V4L2_CID_GAIN, 0, 255, 1, 0),
                        booleanControl("autogain", V4L2_CID_AUTOGAIN, true) };
    setNativeCameraControlsFactory([model] { return createV4l2CameraControls(model); });
    StoredPreset preset{ cameraName, {} };
    // 800 lies outside the model's 0 to 255, so the preset does not hold a raw device value.
    preset.controls.insert(ControlId(Brightness).text(), StoredControl{ 800, false, {} });
    preset.controls.insert(ControlId(Gain).text(), StoredControl{ 300, false, {} });
    // The first write that fails ends the chain, and the child reports an error instead of
    // measuring a program with nothing to keep.
    if (!PresetStore::save(cameraName, preset)
        || !PresetStore::storeOption(cameraName, PresetOption::ApplyOnConnect, true)
        || !PresetStore::storeOption(cameraName, PresetOption::KeepSettings, true)
        || !writeSetting(Settings::keepInBackground, true)) {
        resultText("error", QStringLiteral("settings"));
        return 1;
    }

    AppHost host(AppHost::Start::InBackground);
    if (!waitFor([&] { return keepsTheCamera(host); }, 30000)) {
        resultText("error", QStringLiteral("camera-not-kept"));
        return 1;
    }
    result("brightness_applied", model->value(modelNode, V4L2_CID_BRIGHTNESS));
    // Start-up's own work (the back end's device monitor, the first lookups) settles.
    idle(3000);

    const qint64 wallStart = monotonicNs();
    const qint64 cpuStart = processCpuNs();
    const qint64 switchesStart = contextSwitches();
    idle(seconds * 1000);
    const double wallSeconds = double(monotonicNs() - wallStart) / 1e9;
    // Taken before the closing contextSwitches(), so the cost of reading /proc for that count
    // stays out of the CPU time.
    const double cpuMs = double(processCpuNs() - cpuStart) / 1e6;
    // Milliseconds over seconds, divided by ten, give a percentage: 30 ms of CPU in 10 s is 0.3 %
    // of one core, and 180 ms per minute on the next line.
    result("cpu_percent", cpuMs / 10.0 / wallSeconds);
    result("cpu_ms_per_minute", cpuMs / wallSeconds * 60.0);
    result("wakeups_per_second", double(contextSwitches() - switchesStart) / wallSeconds);
    result("threads", threadCount());
    // The memory readings come last because settling keeps the event loop busy for about half a
    // second, which would add to the CPU time and the switches.
    result("rss_mib", settledResidentMiB());
    result("heap_mib", heapInUseMiB());
    return 0;
}

void printBackgroundSection(Benchmark &bench)
{
    Runner &runner = bench.runner;
    QTextStream &out = runner.out;
    // Idle rates need a longer stretch than a preview does: the default of 4 s becomes 10 here.
    const int seconds = std::max(10, bench.seconds);
    out << "## Background keeper, idle with one camera kept\n\n"
        << "The program as a start at login runs it (`--background`: no window, no camera stream), keeping the "
           "simulated camera's preset (applied on connect and kept; its controls a V4L2 device model), measured over "
        << seconds << " s of idleness after start-up. The wake check compares clocks every 2 s; nothing of the "
                      "keeper's own runs more often.\n\n"
        << "| Figure | Value |\n|---|---|\n";
    out.flush();
    Collected c;
    for (int i = 0; i < bench.repeats; ++i)
        c.add(runner.run({ QStringLiteral("background-idle"), QString::number(seconds) },
                         QStringLiteral("YUY2:640x480@30"), seconds + 120));
    out << "| Resident memory, MiB (settled) | " << fmt(c[QStringLiteral("rss_mib")]) << " |\n"
        << "| malloc in use, MiB | " << fmt(c[QStringLiteral("heap_mib")]) << " |\n"
        << "| CPU, % of one core | " << fmt(c[QStringLiteral("cpu_percent")], 3) << " |\n"
        << "| CPU time per minute, ms | " << fmt(c[QStringLiteral("cpu_ms_per_minute")]) << " |\n"
        << "| Thread wake-ups per second (context switches, all threads) | "
        << fmt(c[QStringLiteral("wakeups_per_second")]) << " |\n"
        << "| Threads | " << fmt(c[QStringLiteral("threads")], 0) << " |\n"
        << "| Brightness after the preset was applied (model, 0..255) | "
        << fmt(c[QStringLiteral("brightness_applied")], 0) << " |\n";
    if (!c.errors.isEmpty())
        out << "\nErrors: " << c.errors.join(QStringLiteral(", ")) << "\n";
    out << "\n";
    out.flush();
}
