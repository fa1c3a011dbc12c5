// The background keeper without a window: simulated cameras come and go as
// Qt lists them, their controls are V4L2 device models (keepercameras.h),
// and the presets live in the isolated settings store.

#include "background/backgroundkeeper.h"
#include "app/systemwake.h"
#include "hardware/controlkeeper.h"
#include "hardware/coremediaio/coremediaiocontrols.h"
#include "hardware/coremediaio/maccameracontrols.h"
#include "standinmodel.h"
#include "isolatedenvironment.h"
#include "keepercameras.h"

#include <QApplication>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace KeeperCameras;

namespace {
// A camera appearing takes the back end's device monitor, the keeper's quiet
// period and a control worker; a loaded machine is slow at all three.
constexpr int keepTimeoutMs = 15000;

// What a camera's keeper has written shows on its own model.
qint32 keptBrightness()
{
    return brightness(*latestModel(), keptNode);
}
} // namespace

class TestBackgroundKeeper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keepsOnlyCamerasWhosePresetAppliesOnConnect_data();
    void keepsOnlyCamerasWhosePresetAppliesOnConnect();
    void appliesThePresetWhenTheCameraAppears();
    void aCameraWhoseControlsCannotBeReachedIsNotKept();
    void unplugLetsGoOfTheNodeAndAReplugGetsThePresetBack();
    void appliesThePresetAgainAfterTheSystemWakes();
    void undoesOutsideChangesUntilTheyKeepComingBack();
    void leavesTheWindowsCameraAndTakesItBack();
    void pausingLetsGoOfEveryCamera();
    void keepsOverCoreMediaIOAsOverV4l2();
};

void TestBackgroundKeeper::initTestCase()
{
    QVERIFY(SimulatedCameras::isAvailable());
    useDeviceModels();
}

void TestBackgroundKeeper::init()
{
    clearSettings();
    models().clear();
}

void TestBackgroundKeeper::cleanup()
{
    for (const QString &name : { keptCamera, otherCamera })
        SimulatedCameras::unplug(name);
    QTRY_VERIFY(QMediaDevices::videoInputs().isEmpty());
}

void TestBackgroundKeeper::keepsOnlyCamerasWhosePresetAppliesOnConnect_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("applyOnConnect");

    QTest::newRow("no preset") << false << false;
    QTest::newRow("a saved preset, applied by hand only") << true << false;
    // The option alone, before anything was saved: nothing to apply.
    QTest::newRow("apply on connect without a saved preset") << false << true;
}

// The other camera, set up as the row says, is decided on in the same pass as
// the kept one: once that is kept, the other's fate is known.
void TestBackgroundKeeper::keepsOnlyCamerasWhosePresetAppliesOnConnect()
{
    QFETCH(bool, saved);
    QFETCH(bool, applyOnConnect);
    QVERIFY(savePreset(keptCamera, 800, true, false));
    if (saved)
        QVERIFY(savePreset(otherCamera, 300, applyOnConnect, false));
    else if (applyOnConnect)
        QVERIFY(PresetStore::storeOption(otherCamera, PresetOption::ApplyOnConnect, true));
    QVERIFY(SimulatedCameras::plug(simulated(keptCamera)));
    QVERIFY(SimulatedCameras::plug(simulated(otherCamera)));
    QTRY_COMPARE(QMediaDevices::videoInputs().size(), 2);

    BackgroundKeeper keeper;
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    QCOMPARE(keptNames(keeper), QStringList{ keptCamera });
    QCOMPARE(models().size(), 1); // no back end was made for the other camera
    QCOMPARE(keptBrightness(), 800);
    QCOMPARE(latestModel()->openNodes(), QStringList{ keptNode });
}

void TestBackgroundKeeper::appliesThePresetWhenTheCameraAppears()
{
    QVERIFY(savePreset(keptCamera, 800, true, false));
    BackgroundKeeper keeper;
    QSignalSpy notes(&keeper, &BackgroundKeeper::note);
    QSignalSpy changes(&keeper, &BackgroundKeeper::keptCamerasChanged);
    QVERIFY(SimulatedCameras::plug(simulated(keptCamera)));
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    QCOMPARE(keptBrightness(), 800);
    QVERIFY(changes.size() >= 1);
    QTRY_COMPARE(notes.size(), 1);
    QCOMPARE(notes.first().at(0).toString(), keptCamera);
    QCOMPARE(notes.first().at(1).toString(), QStringLiteral("连接时已自动应用保存的参数：已更新 1 项"));
    QCOMPARE(notes.first().at(2).toBool(), false); // news, not a problem
}

// Listed by Qt a moment after it left, or without controls the back end can
// reach: said in the log, and not counted as kept.
void TestBackgroundKeeper::aCameraWhoseControlsCannotBeReachedIsNotKept()
{
    const QString unreachable = QStringLiteral("Orvanta Camera Without Node");
    QVERIFY(savePreset(unreachable, 800, true, false));
    QVERIFY(SimulatedCameras::plug(simulated(unreachable)));
    BackgroundKeeper keeper;
    QSignalSpy notes(&keeper, &BackgroundKeeper::note);
    QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 1, keepTimeoutMs);
    QCOMPARE(notes.first().at(0).toString(), unreachable);
    QCOMPARE(notes.first().at(1).toString(), QStringLiteral("V4L2 未找到与“%1”匹配的摄像头").arg(unreachable));
    QCOMPARE(notes.first().at(2).toBool(), false);
    QVERIFY(keeper.keptCameras().isEmpty());
    QVERIFY(SimulatedCameras::unplug(unreachable));
}

void TestBackgroundKeeper::unplugLetsGoOfTheNodeAndAReplugGetsThePresetBack()
{
    QVERIFY(savePreset(keptCamera, 800, true, false));
    QVERIFY(SimulatedCameras::plug(simulated(keptCamera)));
    BackgroundKeeper keeper;
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    const std::shared_ptr<V4l2DeviceModel> before = latestModel();
    QPointer<ControlKeeper> controls = keeper.keeperOf(idOf(keptCamera));

    before->unplug(keptNode);
    QVERIFY(SimulatedCameras::unplug(keptCamera));
    // Gone at once: a node held open would keep the driver from unloading.
    QTRY_VERIFY(keeper.keptCameras().isEmpty());
    QTRY_VERIFY(!controls); // its worker has ended with it
    QVERIFY(before->openNodes().isEmpty());

    // Back with the driver's defaults, which the keeper's new back end starts from.
    QVERIFY(SimulatedCameras::plug(simulated(keptCamera)));
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    QVERIFY(latestModel() != before);
    QCOMPARE(keptBrightness(), 800);
}

void TestBackgroundKeeper::appliesThePresetAgainAfterTheSystemWakes()
{
    QVERIFY(savePreset(keptCamera, 800, true, false));
    QVERIFY(SimulatedCameras::plug(simulated(keptCamera)));
    BackgroundKeeper keeper;
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    QCOMPARE(keptBrightness(), 800);

    // The camera lost its settings in the system's sleep, without leaving the bus.
    latestModel()->device(keptNode).control(V4L2_CID_BRIGHTNESS)->value = driverDefault;
    auto *wake = keeper.findChild<SystemWakeWatch *>();
    QVERIFY(wake);
    emit wake->woke();
    QTRY_COMPARE_WITH_TIMEOUT(keptBrightness(), 800, keepTimeoutMs);
}

// As the window does: a change from outside is undone with the preset's value
// until it has come back three times within ten seconds; then the keeper
// gives up on that control with a note that says so.
void TestBackgroundKeeper::undoesOutsideChangesUntilTheyKeepComingBack()
{
    QVERIFY(savePreset(keptCamera, 800, true, true));
    QVERIFY(SimulatedCameras::plug(simulated(keptCamera)));
    BackgroundKeeper keeper;
    QSignalSpy notes(&keeper, &BackgroundKeeper::note);
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    QTRY_COMPARE(notes.size(), 1); // applied on connect

    for (int undo = 1; undo <= 2; ++undo) {
        latestModel()->changeFromOutside(keptNode, V4L2_CID_BRIGHTNESS, 100);
        QTRY_COMPARE_WITH_TIMEOUT(keptBrightness(), 800, keepTimeoutMs);
        QTRY_VERIFY(keepsIdle(&keeper, keptCamera));
    }
    latestModel()->changeFromOutside(keptNode, V4L2_CID_BRIGHTNESS, 100);
    QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 2, keepTimeoutMs);
    QCOMPARE(notes.last().at(0).toString(), keptCamera);
    QCOMPARE(notes.last().at(1).toString(), QStringLiteral("亮度一再被摄像头或其他程序改动，已停止保持该参数"));
    QCOMPARE(notes.last().at(2).toBool(), true);
    QTRY_VERIFY(keepsIdle(&keeper, keptCamera));
    QCOMPARE(keptBrightness(), 100);
}

void TestBackgroundKeeper::leavesTheWindowsCameraAndTakesItBack()
{
    QVERIFY(savePreset(keptCamera, 800, true, false));
    QVERIFY(SimulatedCameras::plug(simulated(keptCamera)));
    BackgroundKeeper keeper;
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    const std::shared_ptr<V4l2DeviceModel> kept = latestModel();
    QPointer<ControlKeeper> controls = keeper.keeperOf(idOf(keptCamera));

    // The window takes the camera's controls: the keeper lets go at once.
    keeper.leaveToWindow(idOf(keptCamera));
    QVERIFY(keeper.keptCameras().isEmpty());
    QTRY_VERIFY(!controls);
    QVERIFY(kept->openNodes().isEmpty());
    // Nothing moves it back while the window has it: a change of the device
    // list binds the other cameras again, never this one.
    QVERIFY(savePreset(otherCamera, 300, true, false));
    QVERIFY(SimulatedCameras::plug(simulated(otherCamera)));
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, otherCamera), keepTimeoutMs);
    QCOMPARE(keptNames(keeper), QStringList{ otherCamera });

    // The window lets go: the keeper takes it back with the preset.
    keeper.leaveToWindow({});
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    QVERIFY(latestModel() != kept);
    QCOMPARE(keptBrightness(), 800);
}

void TestBackgroundKeeper::pausingLetsGoOfEveryCamera()
{
    QVERIFY(savePreset(keptCamera, 800, true, false));
    QVERIFY(SimulatedCameras::plug(simulated(keptCamera)));
    BackgroundKeeper keeper;
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    QPointer<ControlKeeper> controls = keeper.keeperOf(idOf(keptCamera));

    keeper.setPaused(true);
    QVERIFY(keeper.isPaused());
    QVERIFY(keeper.keptCameras().isEmpty());
    QTRY_VERIFY(!controls);
    latestModel()->device(keptNode).control(V4L2_CID_BRIGHTNESS)->value = driverDefault;

    // Resumed, it keeps the cameras there are at once, with their presets.
    keeper.setPaused(false);
    QCOMPARE(keptNames(keeper), QStringList{ keptCamera });
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    QCOMPARE(keptBrightness(), 800);
}

// macOS's back end, over its stand-in: the keeper is the same above either.
void TestBackgroundKeeper::keepsOverCoreMediaIOAsOverV4l2()
{
    using namespace CoreMediaIOStandIn;
    reset();
    const CMIOObjectID device = addDevice(keptCamera.toStdString());
    FeatureControl brightnessControl;
    brightnessControl.controlClass = fourCharCode("brit");
    brightnessControl.nativeMinimum = 0.0;
    brightnessControl.nativeMaximum = 1000.0; // the normalised scale itself
    brightnessControl.nativeValue = float(driverDefault);
    const CMIOObjectID brightnessId = addControl(device, brightnessControl);
    setNativeCameraControlsFactory(createMacCameraControls);
    const auto backToV4l2 = qScopeGuard([] {
        useDeviceModels();
        reset();
    });

    QVERIFY(savePreset(keptCamera, 800, true, false));
    QVERIFY(SimulatedCameras::plug(simulated(keptCamera)));
    BackgroundKeeper keeper;
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(&keeper, keptCamera), keepTimeoutMs);
    QCOMPARE(control(brightnessId).nativeValue, 800.0f);

    control(brightnessId).nativeValue = float(driverDefault); // lost in the system's sleep
    emit keeper.findChild<SystemWakeWatch *>()->woke();
    QTRY_COMPARE_WITH_TIMEOUT(control(brightnessId).nativeValue, 800.0f, keepTimeoutMs);
}

ORVANTA_TEST_MAIN_PREPARED(TestBackgroundKeeper, {
    SimulatedCameras::useOwnRegistry();
    SimulatedCameras::setCamerasAtStart({});
})

#include "tst_backgroundkeeper.moc"
