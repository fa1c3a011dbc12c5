/*
 * Measures whether slow camera requests hold up the GUI thread. The child binds a ControlKeeper to
 * a device model that delays its calls, applies a stored preset and then restores the initial
 * values. While each step runs, two timers on the GUI thread record how late they fire, and the
 * step ends when the keeper's channel is idle. The steps build on one another, so their order is
 * fixed. The printing half runs the child once and turns its keys into one table row per step.
 */
#include "sections.h"

#include "hardware/controlkeeper.h"
#include "hardware/v4l2/v4l2cameracontrols.h"
#include "mainwindow/settingsstore.h"
#include "measurement.h"
#include "runner.h"
#include "v4l2devicemodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {
const QString controlsNode = QStringLiteral("/dev/video0");
// Names the model's device, the preset's settings group and the camera given to bind(); the preset
// is found under this name, so the three have to agree.
const QString slowCameraName = QStringLiteral("Slow Camera");

// How late a 100 ms timer fires, worst and on average, while something runs.
struct Lateness
{
    // Lateness is the gap between two ticks less the 100 ms expected, never below zero. Ticks at
    // 100, 200 and 450 ms give 0 and 150: worst 150, mean 75. The first tick only sets the
    // starting point. The handler holds this object's address, so it must stay where it was made.
    Lateness()
    {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const qint64 now = clock.elapsed();
            if (last >= 0) {
                const qint64 late = std::max<qint64>(0, now - last - 100);
                worst = std::max(worst, late);
                total += late;
                ++ticks;
            }
            last = now;
        });
        timer.start(100);
    }
    QTimer timer;
    QElapsedTimer clock;
    // Negative until the first tick, because 0 is a valid clock reading.
    qint64 last = -1;
    qint64 worst = 0;
    qint64 total = 0;
    int ticks = 0;
};
} // namespace

int childControls(int delayMs)
{
    // The settings the preset lives in, apart from the user's.
    QTemporaryDir home;
    // A QSettings object keeps the path it was created with, so the redirection has to come before
    // the first one is made.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    QSettings::setDefaultFormat(QSettings::IniFormat);

    auto model = std::make_shared<V4l2DeviceModel>();
    ModelDevice &camera = model->addDevice(controlsNode, slowCameraName.toUtf8());
    camera.driver = ModelDriver::Uvcvideo;
    camera.controls = {
        integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 1, 128),
        integerControl("contrast", V4L2_CID_CONTRAST, 0, 255, 1, 128),
        integerControl("saturation", V4L2_CID_SATURATION, 0, 255, 1, 128),
        booleanControl("white_balance_automatic", V4L2_CID_AUTO_WHITE_BALANCE, true),
        integerControl("white_balance_temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 10, 4600,
                       V4L2_CTRL_FLAG_INACTIVE),
        menuControl("power_line_frequency", V4L2_CID_POWER_LINE_FREQUENCY,
                    { { 0, "Disabled" }, { 1, "50 Hz" }, { 2, "60 Hz" } }, 1),
    };
    {
        // The inner block destroys the QSettings object, which writes the preset out before the
        // keeper looks for it.
        QSettings settings;
        settings.beginGroup(presetGroupPath(slowCameraName));
        settings.setValue(QStringLiteral("deviceName"), slowCameraName);
        settings.setValue(QStringLiteral("0/value"), 300);
        settings.setValue(QStringLiteral("6/value"), 700);
        settings.setValue(QStringLiteral("v4l2-00980918/value"), 2);
    }

    ControlKeeper keeper(createV4l2CameraControls(model));
    // Set after the keeper is built, so that creating the controls does not pay the delay.
    model->setCallDelay(delayMs);
    const auto measure = [&](const char *name, const std::function<void()> &act) {
        // Made afresh for each step, so one step's worst value does not carry over into the next.
        FreezeWatch freeze;
        Lateness lateness;
        QElapsedTimer took;
        took.start();
        act();
        // The wait also runs the event loop that both timers depend on. A step still busy after
        // ten minutes reports -1 as its time.
        const bool done = waitFor([&] { return keeper.channel().isIdle(); }, 600000);
        const QByteArray key(name);
        result((key + "_ms").constData(), done ? double(took.elapsed()) : -1.0);
        result((key + "_worst_lateness_ms").constData(), double(lateness.worst));
        result((key + "_mean_lateness_ms").constData(),
               lateness.ticks ? double(lateness.total) / lateness.ticks : 0.0);
        result((key + "_longest_gui_gap_ms").constData(), double(freeze.longestGapNs) / 1e6);
    };
    // Each call returns once the channel is idle or the wait has run out, so a step that completes
    // leaves no requests to be charged to the next.
    measure("bind", [&] { keeper.bind(QFile::encodeName(controlsNode), slowCameraName); });
    measure("apply", [&] { keeper.applyPreset(); });
    measure("restore", [&] { keeper.restoreInitialValues(); });
    result("delay_ms", delayMs);
    return 0;
}

void printControlsSection(Benchmark &bench)
{
    Runner &runner = bench.runner;
    QTextStream &out = runner.out;
    // A camera that takes seconds per request, as a wedged USB camera does.
    const int delayMs = 5000;
    out << "## Hardware controls of a slow camera (every request takes " << delayMs
        << " ms, as a USB camera that answers slowly; the V4L2 back end on the device model, uvcvideo's rules)\n\n";
    Collected c;
    // Runs once, whatever number of repeats was asked for.
    c.add(runner.run({ QStringLiteral("controls"), QString::number(delayMs) }, QString(), 900));
    out << "| Step | Took (ms) | 100 ms timer late, worst / mean (ms) | Longest GUI-thread gap of a 10 ms timer (ms) |\n"
           "|---|---|---|---|\n";
    // These names must match the ones given to measure() in the child, as the keys are built from
    // them: "bind" leads to bind_ms and bind_worst_lateness_ms.
    for (const char *step : { "bind", "apply", "restore" }) {
        const QString key = QString::fromLatin1(step);
        out << "| " << key << " | " << fmt(c[key + QStringLiteral("_ms")], 0) << " | "
            << fmt(c[key + QStringLiteral("_worst_lateness_ms")], 0) << " / "
            << fmt(c[key + QStringLiteral("_mean_lateness_ms")], 1) << " | "
            << fmt(c[key + QStringLiteral("_longest_gui_gap_ms")], 0) << " |\n";
    }
    out << "\n";
    out.flush();
}
