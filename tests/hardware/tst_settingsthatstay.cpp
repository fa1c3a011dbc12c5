// Settings that stay: a camera's preset applied whenever its controls are
// bound, a panel that follows changes made outside the window, and a preset
// kept against them. The real window runs a simulated camera whose controls
// are a CoreMediaIO stand-in device of the same name, whose changes "from
// outside" reach the window through the back end's property listeners.

#include "controlpanelharness.h"
#include "hardware/keepsettings.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QSettings>
#include <QtTest>

using namespace PanelHarness;

namespace {
// store() writes and stored() reads under this group, so it has to be the one the window uses for
// the simulated camera; otherwise presets stored here go unnoticed.
const QString cameraGroup = QStringLiteral("cameraPresets/T3J2YW50YSBQYW5lbCBDYW1lcmE");
// The tests find check boxes and rows by their visible text, so a changed label in the window has
// to be changed here too.
const QString applyOnConnectText = QStringLiteral("连接时自动应用");
const QString keepSettingsText = QStringLiteral("保持参数");
const QString brightnessName = QStringLiteral("亮度");
const QString exposureName = QStringLiteral("曝光");

// Brightness without automatic mode and exposure in automatic mode, both at
// native 0, that is 500.
struct Camera
{
    CMIOObjectID brightness = 0;
    CMIOObjectID exposure = 0;
};

// Tests call this before they build the window, so that the controls exist when it binds them. The
// device takes the same name as the simulated camera set up in initTestCase(), which is what ties
// the two together.
Camera addCamera()
{
    Camera camera;
    const CMIOObjectID device = addDevice(cameraName.toStdString());
    camera.brightness = addControl(device, featureControl("brit"));
    camera.exposure = addControl(device, featureControl("xpsr", 0.0f, Mode::Automatic));
    return camera;
}

// A saved preset: brightness 750 (native 32), exposure manual at 250 (native -32).
QVariantMap savedPreset(const QVariantMap &options = {})
{
    // Keys are a control's number and a field: 0 is brightness, 10 is exposure. On the native
    // range -64..64, 750 is -64 + 0.75 * 128 = 32.
    QVariantMap preset{ { "deviceName", cameraName },
                        { "0/value", 750 },
                        { "0/automatic", false },
                        { "10/value", 250 },
                        { "10/automatic", false } };
    // Inserting replaces an entry of the same key, so options can override the preset's values as
    // well as add to them.
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        preset.insert(it.key(), it.value());
    return preset;
}

// Adds to what is already in the group; init() empties the settings between tests. A window reads
// the preset as it connects, so tests store it first.
void store(const QVariantMap &entries)
{
    QSettings settings;
    settings.beginGroup(cameraGroup);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// A missing key gives an invalid QVariant, whose toBool() is false and toInt() is 0.
QVariant stored(const QString &key)
{
    return QSettings().value(cameraGroup + QLatin1Char('/') + key);
}
} // namespace

class TestSettingsThatStay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void undoLimit_data();
    void undoLimit();

    void optionsAreStoredWithThePresetAndSurviveASave();
    void applyOnConnect_data();
    void applyOnConnect();
    void applyOnConnectAgainWhenTheCameraComesBack();
    void applyOnConnectAgainAfterTheSystemSlept_data();
    void applyOnConnectAgainAfterTheSystemSlept();

    void panelFollowsOutsideChangesInPlace();
    void applyAndRestoreUpdateTheRowsInPlace();

    void keepSettingsWritesThePresetBack_data();
    void keepSettingsWritesThePresetBack();
    void keepSettingsGivesUpOnAControlThatKeepsBeingUndone();
};

void TestSettingsThatStay::initTestCase()
{
    // Done once for the process, before any window exists. If the check below fails, Qt Test runs
    // none of the tests.
    setUpProcess({ SimulatedCamera{ cameraName, {}, true, false } });
    QVERIFY(SimulatedCameras::isAvailable());
}

// Runs before each test function and again before each data row, so no row sees the presets or
// devices of the one before.
void TestSettingsThatStay::init()
{
    clearSettings();
    reset();
}

// Times are in milliseconds. An earlier undo counts while it is less than ten seconds old, and the
// third that counts gives up: at 9999 the undo at 0 still counts, at 10000 it has dropped out.
void TestSettingsThatStay::undoLimit_data()
{
    QTest::addColumn<QList<qint64>>("earlier");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<bool>("givesUp");
    QTest::addColumn<QList<qint64>>("kept");

    QTest::newRow("first undo") << QList<qint64>{} << qint64(0) << false << QList<qint64>{ 0 };
    QTest::newRow("second undo") << QList<qint64>{ 0 } << qint64(500) << false << QList<qint64>{ 0, 500 };
    QTest::newRow("third within ten seconds") << QList<qint64>{ 0, 500 } << qint64(9999) << true
                                              << QList<qint64>{ 0, 500, 9999 };
    QTest::newRow("third once the first is ten seconds old")
            << QList<qint64>{ 0, 500 } << qint64(10000) << false << QList<qint64>{ 500, 10000 };
    // Both earlier undoes are more than ten seconds old at 22000, so just the new one is kept.
    QTest::newRow("slow undoes never add up")
            << QList<qint64>{ 0, 11000 } << qint64(22000) << false << QList<qint64>{ 22000 };
}

void TestSettingsThatStay::undoLimit()
{
    QFETCH(QList<qint64>, earlier);
    QFETCH(qint64, now);
    QFETCH(bool, givesUp);
    QFETCH(QList<qint64>, kept);

    // The call also changes its list: it drops the times that are too old and appends the new one,
    // even when it gives up. The list can therefore be compared only afterwards.
    QCOMPARE(keepsBeingUndone(earlier, now), givesUp);
    QCOMPARE(earlier, kept);
}

void TestSettingsThatStay::optionsAreStoredWithThePresetAndSurviveASave()
{
    addCamera();
    {
        MainWindow window;
        MainWindowTestAccess access{ window };
        WAIT_FOR_PREVIEW(access);
        QCheckBox *applyOnConnect = presetOption(access, applyOnConnectText);
        QCheckBox *keepSettings = presetOption(access, keepSettingsText);
        // Stops the test before a null pointer is used if an option was not found by its text.
        QVERIFY(applyOnConnect && keepSettings);
        QVERIFY(!applyOnConnect->isChecked()); // off by default
        QVERIFY(!keepSettings->isChecked());

        applyOnConnect->click();
        // Each click is followed by a wait, so that the settings are read, and the next click
        // made, after the controls have settled.
        WAIT_FOR_CONTROLS(access);
        keepSettings->click();
        WAIT_FOR_CONTROLS(access);
        QCOMPARE(stored("applyOnConnect"), QVariant(true));
        QCOMPARE(stored("keepSettings"), QVariant(true));
        // A save rewrites the controls' keys, never the options.
        presetButton(access, QStringLiteral("保存参数"))->click();
        WAIT_FOR_CONTROLS(access);
        QCOMPARE(stored("applyOnConnect").toBool(), true);
        QCOMPARE(stored("keepSettings").toBool(), true);
        // Brightness sits at native 0, the middle of its range. The value shows that the save
        // really wrote the controls.
        QCOMPARE(stored("0/value").toInt(), 500);
        // One option is left on and the other turned off, so that the second window has to restore
        // two different states.
        keepSettings->click();
        WAIT_FOR_CONTROLS(access);
        QCOMPARE(stored("keepSettings").toBool(), false);
    }
    // The first window is gone by now. The settings are not cleared here, so the second one starts
    // from what the first stored.
    reset();
    addCamera();
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    QVERIFY(presetOption(access, applyOnConnectText)->isChecked());
    QVERIFY(!presetOption(access, keepSettingsText)->isChecked());
}

// An empty note means that nothing is applied, and the test derives the expected exposure mode and
// row states from it. A filled note starts with a line break because it follows the preview
// message as a second line.
void TestSettingsThatStay::applyOnConnect_data()
{
    QTest::addColumn<QVariantMap>("preset");
    QTest::addColumn<bool>("refuseBrightness");
    QTest::addColumn<float>("brightness");
    QTest::addColumn<QString>("note");

    QTest::newRow("off") << savedPreset() << false << 0.0f << QString();
    QTest::newRow("on") << savedPreset({ { "applyOnConnect", true } }) << false << 32.0f
                        << QStringLiteral("\n连接时已自动应用保存的参数：已更新 2 项");
    // A refused control does not stop the rest: brightness stays at native 0 while exposure is
    // still applied, which is the one success in the note.
    QTest::newRow("on, a control refused") << savedPreset({ { "applyOnConnect", true } }) << true << 0.0f
                                           << QStringLiteral("\n连接时自动应用的参数部分未应用：亮度（成功 1 项）");
    // The option alone, before anything was saved.
    QTest::newRow("on without a saved preset")
            << QVariantMap{ { "applyOnConnect", true } } << false << 0.0f << QString();
}

void TestSettingsThatStay::applyOnConnect()
{
    QFETCH(QVariantMap, preset);
    QFETCH(bool, refuseBrightness);
    QFETCH(float, brightness);
    QFETCH(QString, note);

    const Camera camera = addCamera();
    // The refusal has to be in place before the window opens, since the preset is applied while it
    // connects.
    if (refuseBrightness)
        refuse(camera.brightness, kCMIOFeatureControlPropertyNativeValue);
    store(preset);
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);

    QCOMPARE(control(camera.brightness).nativeValue, brightness);
    // Exposure starts in automatic mode and the preset makes it manual, so the mode tells whether
    // the preset was applied even when brightness was refused.
    QCOMPARE(control(camera.exposure).automaticMode, UInt32(note.isEmpty() ? 1 : 0));
    QVERIFY(access.statusLabel()->text().startsWith(QStringLiteral("预览正常：")));
    QVERIFY2(access.statusLabel()->text().endsWith(note), qPrintable(access.statusLabel()->text()));
    // Needed because any text ends with an empty note: without the count, an unexpected note would
    // go unnoticed in the rows that apply nothing.
    QCOMPARE(access.statusLabel()->text().count(QLatin1Char('\n')), note.isEmpty() ? 0 : 1);
    // The rows show what was applied.
    QCOMPARE(findRow(access, brightnessName).slider->value(), refuseBrightness || note.isEmpty() ? 500 : 750);
    QCOMPARE(findRow(access, exposureName).automatic->isChecked(), note.isEmpty());
}

void TestSettingsThatStay::applyOnConnectAgainWhenTheCameraComesBack()
{
    const Camera camera = addCamera();
    store(savedPreset({ { "applyOnConnect", true } }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    QCOMPARE(control(camera.brightness).nativeValue, 32.0f);

    // The camera comes back with its own defaults, as a replugged one does.
    control(camera.brightness).nativeValue = 0.0f;
    control(camera.exposure).automaticMode = 1;
    access.handleDeviceChange();
    // The badge has to change first. It shows that the old session was left, so the wait that
    // follows is for the new preview and not the one already running.
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  设备变化"), sessionTimeoutMs);
    WAIT_FOR_PREVIEW(access);

    QCOMPARE(control(camera.brightness).nativeValue, 32.0f);
    QCOMPARE(control(camera.exposure).nativeValue, -32.0f);
    QCOMPARE(control(camera.exposure).automaticMode, UInt32(0));
    QVERIFY(access.statusLabel()->text().endsWith(QStringLiteral("连接时已自动应用保存的参数：已更新 2 项")));
}

// Without the option the preset is not applied at the start either, so brightness is at native 0
// throughout and its slider stays at 500.
void TestSettingsThatStay::applyOnConnectAgainAfterTheSystemSlept_data()
{
    QTest::addColumn<bool>("applyOnConnect");
    QTest::addColumn<float>("brightness");

    QTest::newRow("apply on connect") << true << 32.0f;
    QTest::newRow("not asked for") << false << 0.0f;
}

// A camera that kept its place on the bus through the system's sleep but
// came back with its own defaults.
void TestSettingsThatStay::applyOnConnectAgainAfterTheSystemSlept()
{
    QFETCH(bool, applyOnConnect);
    QFETCH(float, brightness);

    const Camera camera = addCamera();
    store(savedPreset({ { "applyOnConnect", applyOnConnect } }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    control(camera.brightness).nativeValue = 0.0f;
    const QString before = access.statusLabel()->text();

    // The signal is emitted by hand in place of a real sleep. The preview is not started again;
    // only the controls are waited for.
    emit access.systemWake()->woke();
    WAIT_FOR_CONTROLS(access);

    QCOMPARE(control(camera.brightness).nativeValue, brightness);
    QCOMPARE(findRow(access, brightnessName).slider->value(), applyOnConnect ? 750 : 500);
    // After a wake the note is the whole status text, without the preview line and line break it
    // follows on connecting. When nothing is applied the text stays as it was.
    QCOMPARE(access.statusLabel()->text(),
             applyOnConnect ? QStringLiteral("连接时已自动应用保存的参数：已更新 2 项") : before);
}

void TestSettingsThatStay::panelFollowsOutsideChangesInPlace()
{
    const Camera camera = addCamera();
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    // The rows are remembered before the change, so that the same widgets can be recognised after
    // it.
    const Row brightness = findRow(access, brightnessName);
    const Row exposure = findRow(access, exposureName);
    // Drops the calls made while connecting, so the check for writes at the end sees only what the
    // outside changes caused.
    clearCalls();

    changeFromOutside(camera.brightness, 32.0f);
    changeModeFromOutside(camera.exposure, 0);

    QTRY_COMPARE(findRow(access, brightnessName).slider->value(), 750);
    QTRY_VERIFY(!findRow(access, exposureName).automatic->isChecked());
    // Comes before the remembered rows are used: had the panel been rebuilt, their pointers would
    // be stale, and a failed comparison ends the test here.
    QCOMPARE(findRow(access, brightnessName).widget, brightness.widget);
    QCOMPARE(findRow(access, exposureName).widget, exposure.widget);
    QCOMPARE(brightness.spinBox->value(), 750);
    QVERIFY(exposure.slider->isEnabled());
    QVERIFY(exposure.spinBox->isEnabled());
    // isVisibleTo() asks about the hint within its row, so the answer does not depend on whether
    // the window itself is on screen.
    QVERIFY(!exposure.hint->isVisibleTo(exposure.widget));
    QCOMPARE(allWrites(), QStringList()); // nothing is written back
}

void TestSettingsThatStay::applyAndRestoreUpdateTheRowsInPlace()
{
    const Camera camera = addCamera();
    // Without applyOnConnect the window opens with brightness at 500 and exposure automatic, which
    // is the state the restore has to bring back.
    store(savedPreset());
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    const Row brightness = findRow(access, brightnessName);
    const Row exposure = findRow(access, exposureName);

    presetButton(access, QStringLiteral("应用参数"))->click();
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(findRow(access, brightnessName).widget, brightness.widget);
    QCOMPARE(findRow(access, exposureName).widget, exposure.widget);
    QCOMPARE(brightness.slider->value(), 750);
    QCOMPARE(brightness.spinBox->value(), 750);
    QCOMPARE(exposure.slider->value(), 250);
    QVERIFY(!exposure.automatic->isChecked());
    QVERIFY(!exposure.hint->isVisibleTo(exposure.widget));

    // Leaves the writes of the apply out of the log compared at the end.
    clearCalls();
    presetButton(access, QStringLiteral("恢复初始设置"))->click();
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(findRow(access, brightnessName).widget, brightness.widget);
    QCOMPARE(brightness.slider->value(), 500);
    QCOMPARE(brightness.spinBox->value(), 500);
    QVERIFY(exposure.automatic->isChecked());
    QVERIFY(!exposure.slider->isEnabled());
    QVERIFY(exposure.hint->isVisibleTo(exposure.widget));
    // Showing the values wrote nothing beyond the restore itself.
    const QHash<CMIOObjectID, QString> names{ { camera.brightness, "brit" }, { camera.exposure, "xpsr" } };
    // Exposure is made manual before its value is written and goes back to automatic last, so the
    // value is set while the control is in manual mode.
    QCOMPARE(writeLog(names), QStringList({ "brit fcnv 0", "xpsr fcam 0", "xpsr fcnv 0", "xpsr fcam 1" }));
}

// Only the control that changed is written. A changed mode brings its value along, manual mode
// first and then -32, while a changed brightness needs a single write.
void TestSettingsThatStay::keepSettingsWritesThePresetBack_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("modeChange");
    QTest::addColumn<QStringList>("writes");

    QTest::newRow("off") << false << false << QStringList();
    QTest::newRow("value changed") << true << false << QStringList{ "brit fcnv 32" };
    QTest::newRow("mode changed") << true << true << QStringList{ "xpsr fcam 0", "xpsr fcnv -32" };
}

void TestSettingsThatStay::keepSettingsWritesThePresetBack()
{
    QFETCH(bool, keep);
    QFETCH(bool, modeChange);
    QFETCH(QStringList, writes);

    const Camera camera = addCamera();
    // applyOnConnect puts the controls at the preset's values first, so the outside change below
    // is a departure from the preset.
    store(savedPreset({ { "applyOnConnect", true }, { "keepSettings", keep } }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    const QHash<CMIOObjectID, QString> names{ { camera.brightness, "brit" }, { camera.exposure, "xpsr" } };
    clearCalls();

    if (modeChange)
        changeModeFromOutside(camera.exposure, 1);
    else
        changeFromOutside(camera.brightness, -64.0f);

    // With keeping on, the write itself can be waited for. With it off, the slider reaching 0
    // shows that the change has arrived; an empty log checked before that would prove nothing.
    if (keep) {
        QTRY_COMPARE(writeLog(names), writes);
    } else {
        QTRY_COMPARE(findRow(access, brightnessName).slider->value(), 0);
        QCOMPARE(writeLog(names), writes);
    }
    // Once: the written value is no change to answer.
    QCoreApplication::processEvents();
    QCOMPARE(writeLog(names), writes);
    // Brightness is 750 in the row with the changed mode too, since nothing touched it there.
    QCOMPARE(findRow(access, brightnessName).slider->value(), keep ? 750 : 0);
    QCOMPARE(findRow(access, exposureName).automatic->isChecked(), false);
}

void TestSettingsThatStay::keepSettingsGivesUpOnAControlThatKeepsBeingUndone()
{
    const Camera camera = addCamera();
    store(savedPreset({ { "applyOnConnect", true }, { "keepSettings", true } }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    const QHash<CMIOObjectID, QString> names{ { camera.brightness, "brit" }, { camera.exposure, "xpsr" } };
    clearCalls();

    // Stops one short of the limit, so each of these changes is still answered. By the rows of
    // undoLimit() the third undo within ten seconds gives up, which leaves two rounds here.
    for (int undo = 1; undo < keptControlUndoLimit; ++undo) {
        changeFromOutside(camera.brightness, -64.0f);
        // Waits for the value to be written back before the next change, so that each change
        // counts as an undo of its own.
        QTRY_COMPARE(control(camera.brightness).nativeValue, 32.0f);
    }
    // This change reaches the limit: it is left in place, and the panel shows it as 0 instead of
    // 750.
    changeFromOutside(camera.brightness, -64.0f);

    QTRY_COMPARE(access.statusLabel()->text(), QStringLiteral("亮度一再被摄像头或其他程序改动，已停止保持该参数"));
    QCOMPARE(control(camera.brightness).nativeValue, -64.0f);
    QCOMPARE(findRow(access, brightnessName).slider->value(), 0);
    // One write for each round of the loop and none for the last change.
    QCOMPARE(writeLog(names), QStringList(keptControlUndoLimit - 1, QStringLiteral("brit fcnv 32")));
    // The other controls are still kept.
    changeModeFromOutside(camera.exposure, 1);
    QTRY_COMPARE(control(camera.exposure).automaticMode, UInt32(0));
}

ORVANTA_TEST_MAIN(TestSettingsThatStay)

#include "tst_settingsthatstay.moc"
