// The window's side of a camera's controls, over the V4L2 back end on the
// device model: every request runs on the channel's worker thread, so a
// camera that takes seconds per request (uvcvideo waits for a slow USB camera
// that long) never holds up the GUI thread's event loop.

#include "hardware/cameracontrolchannel.h"
#include "hardware/controlkeeper.h"
#include "hardware/v4l2/v4l2cameracontrols.h"
#include "isolatedenvironment.h"
#include "v4l2devicemodel.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
const QString node = QStringLiteral("/dev/video0");
const QString cameraName = QStringLiteral("Slow Cam");
// Longer than any test waits: a request that reaches the model while it is
// set holds its thread until the test lowers the delay.
constexpr int stuckMs = 120000;
// What a slow USB camera takes per request.
constexpr int slowCameraMs = 5000;

std::shared_ptr<V4l2DeviceModel> slowCamera()
{
    auto model = std::make_shared<V4l2DeviceModel>();
    ModelDevice &camera = model->addDevice(node, cameraName.toUtf8());
    camera.driver = ModelDriver::Uvcvideo;
    camera.controls = { labelled(integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 1, 128), "Brightness"),
                        labelled(integerControl("focus_absolute", V4L2_CID_FOCUS_ABSOLUTE, 0, 250, 5, 0),
                                 "Focus, Absolute"),
                        labelled(menuControl("power_line_frequency", V4L2_CID_POWER_LINE_FREQUENCY,
                                             { { 0, "Disabled" }, { 1, "50 Hz" }, { 2, "60 Hz" } }, 1),
                                 "Power Line Frequency"),
                        // Most UVC cameras: aperture priority or manual; the time inactive while automatic.
                        exposureAutoControl(V4L2_EXPOSURE_APERTURE_PRIORITY,
                                            { V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY }),
                        integerControl("exposure_time_absolute", V4L2_CID_EXPOSURE_ABSOLUTE, 3, 2047, 1, 250,
                                       V4L2_CTRL_FLAG_INACTIVE) };
    return model;
}

// Counts the turns of the event loop while a request is under way.
struct EventLoopWatch
{
    explicit EventLoopWatch(const CameraControlChannel &channel)
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, &channel] {
            if (!channel.isIdle())
                ++turnsWhileBusy;
        });
        timer.start(100);
    }
    QTimer timer;
    int turnsWhileBusy = 0;
};

void storePreset(const QVariantMap &entries)
{
    QSettings settings;
    settings.beginGroup(presetGroupPath(cameraName));
    settings.setValue(QStringLiteral("deviceName"), cameraName);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        settings.setValue(it.key(), it.value());
}
} // namespace

class TestCameraControlChannel : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void requestsRunOffTheGuiThread();
    void slowCameraLeavesTheEventLoopRunning();
    void dragSendsOnlyTheLatestValue();
    void requestsKeepTheOrderTheyWereAskedIn();
    void unansweredRequestMakesTheChannelUnresponsive();
    void closingDoesNotWaitForAStuckCamera();

    void keeperTakesTheCamerasRoundingForThePresetsValue();
};

void TestCameraControlChannel::init()
{
    clearSettings();
}

// The delay is set before the first request: if the GUI thread made it, the
// event loop could not run until it returned.
void TestCameraControlChannel::requestsRunOffTheGuiThread()
{
    const auto model = slowCamera();
    CameraControlChannel channel(createV4l2CameraControls(model));
    model->setCallDelay(stuckMs);
    QSignalSpy opened(&channel, &CameraControlChannel::opened);

    channel.open(QFile::encodeName(node), cameraName);
    bool loopRan = false;
    QTimer::singleShot(0, &channel, [&loopRan] { loopRan = true; });
    QTRY_VERIFY(loopRan);
    QVERIFY(!channel.isIdle());
    QVERIFY(channel.isOpening());
    QCOMPARE(opened.size(), 0);

    model->setCallDelay(0);
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().toBool(), true);
    QVERIFY(channel.isBound());
    QVERIFY(findControl(channel.controls(), ControlId(Brightness)));
}

void TestCameraControlChannel::slowCameraLeavesTheEventLoopRunning()
{
    const auto model = slowCamera();
    storePreset({ { "0/value", 300 }, { "v4l2-00980918/value", 2 } });
    ControlKeeper keeper(createV4l2CameraControls(model));
    const CameraControlChannel &channel = keeper.channel();
    QSignalSpy notes(&keeper, &ControlKeeper::note);

    const auto whileSlow = [&](const std::function<void()> &act) {
        model->setCallDelay(slowCameraMs);
        EventLoopWatch watch(channel);
        act();
        QTRY_VERIFY_WITH_TIMEOUT(watch.turnsWhileBusy >= 3, 10000);
        model->setCallDelay(0);
        QTRY_VERIFY(channel.isIdle());
    };

    whileSlow([&] { keeper.bind(QFile::encodeName(node), cameraName); });
    QVERIFY(keeper.hasControls());
    whileSlow([&] { keeper.applyPreset(); });
    QCOMPARE(notes.takeLast().first().toString(), QStringLiteral("应用成功：已更新 2 项参数"));
    QCOMPARE(model->value(node, V4L2_CID_POWER_LINE_FREQUENCY), 2);
    whileSlow([&] { keeper.restoreInitialValues(); });
    QCOMPARE(notes.takeLast().first().toString(), QStringLiteral("恢复成功：已恢复 4 项初始设置"));
    QCOMPARE(model->value(node, V4L2_CID_BRIGHTNESS), 128);
    QCOMPARE(model->value(node, V4L2_CID_POWER_LINE_FREQUENCY), 1);
}

void TestCameraControlChannel::dragSendsOnlyTheLatestValue()
{
    const auto model = slowCamera();
    CameraControlChannel channel(createV4l2CameraControls(model));
    channel.open(QFile::encodeName(node), cameraName);
    QTRY_VERIFY(channel.isIdle());
    model->clearCalls();

    model->setCallDelay(stuckMs);
    for (int value = 1; value <= 50; ++value)
        channel.setValue(ControlId(Brightness), value);
    QVERIFY(channel.isWriting(ControlId(Brightness)));
    model->setCallDelay(0);
    QTRY_VERIFY(channel.isIdle());

    // The first value was on its way when the drag went on; of the rest only
    // the last is written.
    const QStringList writes = model->writes();
    QCOMPARE(writes.size(), 2);
    QCOMPARE(model->value(node, V4L2_CID_BRIGHTNESS), qint64(std::lround(50 / 1000.0 * 255)));
    QVERIFY(!channel.isWriting(ControlId(Brightness)));
}

void TestCameraControlChannel::requestsKeepTheOrderTheyWereAskedIn()
{
    const auto model = slowCamera();
    CameraControlChannel channel(createV4l2CameraControls(model));
    channel.open(QFile::encodeName(node), cameraName);
    QTRY_VERIFY(channel.isIdle());

    model->setCallDelay(stuckMs);
    channel.setValue(ControlId(Brightness), 100);
    channel.setValue(ControlId(Brightness), 900); // waits for the first
    std::optional<qint64> seen;
    channel.run<qint64>(
            [](NativeCameraControls &controls) { return findControl(controls.controls(), ControlId(Brightness))->value; },
            [&seen](const qint64 &value) { seen = value; });
    model->setCallDelay(0);
    QTRY_VERIFY(seen);
    // The waiting value went before the request asked for after it.
    QCOMPARE(*seen, qint64(902)); // 900 is native 229.5, held as 230
}

void TestCameraControlChannel::unansweredRequestMakesTheChannelUnresponsive()
{
    const auto model = slowCamera();
    CameraControlChannel channel(createV4l2CameraControls(model));
    channel.open(QFile::encodeName(node), cameraName);
    QTRY_VERIFY(channel.isIdle());
    QSignalSpy unresponsive(&channel, &CameraControlChannel::unresponsiveChanged);

    model->setCallDelay(stuckMs);
    channel.setValue(ControlId(Brightness), 700);
    QTRY_COMPARE_WITH_TIMEOUT(unresponsive.size(), 1, CameraControlChannel::responseBoundMs * 3);
    QCOMPARE(unresponsive.first().first().toBool(), true);
    QVERIFY(channel.isUnresponsive());
    // What is known stays: the value from before.
    QCOMPARE(findControl(channel.controls(), ControlId(Brightness))->value, qint64(502));

    model->setCallDelay(0);
    QTRY_COMPARE(unresponsive.size(), 2);
    QCOMPARE(unresponsive.last().first().toBool(), false);
    QCOMPARE(findControl(channel.controls(), ControlId(Brightness))->value, qint64(702));
}

// The destructor leaves a worker that a request holds to finish by itself.
// Were it to wait for the request, this test would not get past the delete
// until the delay was lowered.
void TestCameraControlChannel::closingDoesNotWaitForAStuckCamera()
{
    const auto model = slowCamera();
    auto channel = std::make_unique<CameraControlChannel>(createV4l2CameraControls(model));
    channel->open(QFile::encodeName(node), cameraName);
    QTRY_VERIFY(channel->isIdle());

    model->setCallDelay(stuckMs);
    channel->setValue(ControlId(Brightness), 10);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("still under way")));
    channel.reset();
    QCOMPARE(model->openNodes(), QStringList{ node });

    // Once the camera answers, the worker lets go of it.
    model->setCallDelay(0);
    QTRY_COMPARE(model->openNodes(), QStringList{});
}

// uvcvideo rounds a written value to the control's step and tells the writer
// about governed controls: keeping a preset must neither take the camera's
// rounding for an outside change nor give up on its own writes.
void TestCameraControlChannel::keeperTakesTheCamerasRoundingForThePresetsValue()
{
    const auto model = slowCamera();
    // Focus 503 of 0..250 in steps of 5 is native 125.75: the camera holds 125.
    // Exposure manual: the camera answers the switch with an event of its own
    // about the exposure time, to the writer too.
    storePreset({ { "11/value", 503 }, { "10/value", 100 }, { "10/automatic", false }, { "applyOnConnect", true },
                  { "keepSettings", true } });
    ControlKeeper keeper(createV4l2CameraControls(model));
    QSignalSpy notes(&keeper, &ControlKeeper::note);
    QSignalSpy applied(&keeper, &ControlKeeper::appliedOnConnect);
    keeper.bind(QFile::encodeName(node), cameraName);
    QTRY_COMPARE(applied.size(), 1);
    QTRY_VERIFY(keeper.channel().isIdle());
    QCOMPARE(model->value(node, V4L2_CID_FOCUS_ABSOLUTE), 125);
    QCOMPARE(model->value(node, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    const qint64 exposureTime = model->value(node, V4L2_CID_EXPOSURE_ABSOLUTE);
    QCOMPARE(exposureTime, 207); // 3 + 0.1 * 2044, rounded
    // Applied again and again (as after every wake), its own writes never
    // count as undone: it keeps every control.
    for (int round = 0; round < 4; ++round) {
        keeper.applyAfterWake();
        QTRY_COMPARE(applied.size(), 2 + round);
        QTRY_VERIFY(keeper.channel().isIdle());
    }
    QCOMPARE(notes.size(), 0);
    model->clearCalls();

    // Other controls changing from outside leave focus alone, however often.
    for (int round = 0; round < 4; ++round) {
        model->changeFromOutside(node, V4L2_CID_BRIGHTNESS, 10 + round);
        QTRY_COMPARE(findControl(keeper.channel().controls(), ControlId(Brightness))->value,
                     qint64(std::lround((10 + round) / 255.0 * 1000)));
    }
    QTRY_VERIFY(keeper.channel().isIdle());
    QCOMPARE(model->writes(), QStringList{});

    // Focus changed from outside is written back, and its echo is no change.
    model->changeFromOutside(node, V4L2_CID_FOCUS_ABSOLUTE, 200);
    QTRY_COMPARE(model->value(node, V4L2_CID_FOCUS_ABSOLUTE), 125);
    QTRY_VERIFY(keeper.channel().isIdle());
    QCOMPARE(model->writes(), QStringList{ QStringLiteral("focus_absolute 125") });
    QCOMPARE(notes.size(), 0);
}

ORVANTA_TEST_MAIN(TestCameraControlChannel)
#include "tst_cameracontrolchannel.moc"
