// Saving, applying and restoring the hardware controls in the real window: a
// simulated camera runs the window's own session, MacCameraControls binds to
// a CoreMediaIO stand-in device of the same name, and the presets go to the
// isolated settings store.

#include "controlpanelharness.h"
#include "mainwindow/settingsstore.h"
#include "isolatedenvironment.h"
#include "smallfilesystem.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace PanelHarness;

namespace {
// The name is awkward on purpose: the slash is the group separator of QSettings, "%2" is a
// placeholder to QString::arg, and the letters beyond ASCII depend on the encoding. A status text
// built with chained arg() calls would replace the "%2" with the count.
const QString otherCameraName = QStringLiteral("Büro/Kamera %2 前置");
// Both group names are written out instead of computed with presetGroupName(), so a changed
// encoding, which would leave stored presets unreachable, fails the tests.
const QString cameraGroup = QStringLiteral("cameraPresets/T3J2YW50YSBQYW5lbCBDYW1lcmE");
const QString otherCameraGroup = QStringLiteral("cameraPresets/QsO8cm8vS2FtZXJhICUyIOWJjee9rg");
// The captions by which presetButton() is asked for the three buttons; they have to match the
// window's texts exactly.
const QString saveText = QStringLiteral("保存参数");
const QString applyText = QStringLiteral("应用参数");
const QString restoreText = QStringLiteral("恢复初始设置");

// Brightness without automatic mode, exposure in automatic mode, focus with
// an automatic mode that is off; all at native 0, that is 500.
struct Camera
{
    CMIOObjectID brightness = 0;
    CMIOObjectID exposure = 0;
    CMIOObjectID focus = 0;
    // Maps each control to its four-letter code, which writeLog() prints and
    // refusedControlsAreListedOnce() uses to pick the controls to refuse.
    QHash<CMIOObjectID, QString> names;
};

Camera addCamera(const QString &name = cameraName)
{
    Camera camera;
    const CMIOObjectID device = addDevice(name.toStdString());
    camera.brightness = addControl(device, featureControl("brit"));
    camera.exposure = addControl(device, featureControl("xpsr", 0.0f, Mode::Automatic));
    camera.focus = addControl(device, featureControl("fcus", 0.0f, Mode::Manual));
    camera.names = { { camera.brightness, "brit" }, { camera.exposure, "xpsr" }, { camera.focus, "fcus" } };
    return camera;
}

// The group's keys with their values as text, sorted by key.
QStringList storedGroup(const QString &group)
{
    // toString() makes a value still held in memory as a bool or an int compare equal to one read
    // back from the file as text: false becomes "false", 800 becomes "800". Sorting by text puts
    // "0/...", "10/..." and "11/..." before "deviceName".
    QSettings settings;
    settings.beginGroup(group);
    QStringList keys = settings.allKeys();
    keys.sort();
    QStringList entries;
    for (const QString &key : keys)
        entries.append(key + QLatin1Char('=') + settings.value(key).toString());
    return entries;
}

// Adds the entries to the group without clearing it first. The QSettings object is local, so
// pending changes are written out when the function returns.
void store(const QString &group, const QVariantMap &entries)
{
    QSettings settings;
    settings.beginGroup(group);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// A file that cannot be opened gives an empty array, so a settings file that has vanished does not
// compare equal to the content written before.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // write() may merely fill QFile's buffer; flush() is what makes a failing disk show up in the
    // result.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// The disk under the settings file.
enum class Disk { Roomy, Full, ReadOnly };

// Brightness to 900, exposure to manual at 100, focus to automatic: away
// from both the initial state and a preset saved at the start.
void moveEveryControl(MainWindowTestAccess &access)
{
    // Starts from exposure in automatic mode and focus in manual mode, because the clicks toggle:
    // from any other state they would switch the wrong way. 900 lies at native 51.2 and 100 at
    // -51.2.
    findRow(access, QStringLiteral("亮度")).slider->setValue(900);
    const Row exposure = findRow(access, QStringLiteral("曝光"));
    // Automatic mode goes off first, as the exposure slider is disabled while it is on.
    exposure.automatic->click();
    exposure.slider->setValue(100);
    findRow(access, QStringLiteral("对焦")).automatic->click();
    WAIT_FOR_CONTROLS(access);
}
} // namespace

// addColumn() and QFETCH carry Disk through the meta-type system. The macro has to stand at global
// scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(Disk)

class TestControlPresets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void groupNameIsUrlSafeBase64_data();
    void groupNameIsUrlSafeBase64();

    void saveStoresEveryControl();
    void saveDropsControlsTheCameraLost();
    void saveReportsAStoreThatCannotBeWritten();
    void saveReportsWhatReachedTheFile_data();
    void saveReportsWhatReachedTheFile();
    void saveAndApplyUseTheDescriptionAsGiven();
    void presetsWaitForTheSessionOfTheChosenCamera();

    void applyWritesValueThenMode();
    void applyUsesWhatTheStoreHolds_data();
    void applyUsesWhatTheStoreHolds();
    void applyWithoutSavedControlsChangesNothing();
    void restoreReturnsToTheInitialState();
    void refusedControlsAreListedOnce_data();
    void refusedControlsAreListedOnce();

    void presetsNeedACurrentCamera();
};

// Runs once for the whole class. The simulated cameras therefore outlive the single test, and a
// test that unplugs them has to plug them back.
void TestControlPresets::initTestCase()
{
    setUpProcess({ SimulatedCamera{ cameraName, {}, true, false }, SimulatedCamera{ otherCameraName, {}, false, false } });
    QVERIFY(SimulatedCameras::isAvailable());
}

// Qt Test calls this before every test function and every data row, so a preset left by one cannot
// turn up in the next. Each test adds its own control devices afterwards.
void TestControlPresets::init()
{
    clearSettings();
    reset();
}

void TestControlPresets::groupNameIsUrlSafeBase64_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("groupName");

    // Plain Base64 would pad these two to "YWI=" and "YQ=="; the group name drops the padding.
    QTest::newRow("two letters") << "ab" << "YWI";
    QTest::newRow("one letter") << "a" << "YQ";
    QTest::newRow("no padding needed") << "abc" << "YWJj";
    QTest::newRow("slash and Chinese") << "USB 摄像头 / 前置" << "VVNCIOaRhOWDj-WktCAvIOWJjee9rg";
    // The name is encoded as UTF-8: the space and "ÿ" are the bytes 20 C3 BF, in plain Base64
    // "IMO/", and the slash becomes an underscore.
    QTest::newRow("Latin-1 letter") << "Kamera ÿ?" << "S2FtZXJhIMO_Pw";
    // Covers both replaced signs: " ~~" gives "IH5+", where the plus becomes a minus, and "~ ?"
    // gives "fiA/", where the slash becomes an underscore.
    QTest::newRow("both substitutes") << "Webcam ~~~ ?>" << "V2ViY2FtIH5-fiA_Pg";
    QTest::newRow("product name") << "Logi C920 HD Pro Webcam" << "TG9naSBDOTIwIEhEIFBybyBXZWJjYW0";
}

void TestControlPresets::groupNameIsUrlSafeBase64()
{
    QFETCH(QString, description);
    QFETCH(QString, groupName);

    QCOMPARE(presetGroupName(description), groupName);
    // A slash in the name would open a nested group in QSettings, and the plus and equals signs of
    // plain Base64 are ruled out as well. The "+" at the end of the pattern also rejects an empty
    // name.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QVERIFY(safe.match(presetGroupName(description)).hasMatch());
}

void TestControlPresets::saveStoresEveryControl()
{
    addCamera();
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    QCOMPARE(access.presetGroup(), cameraGroup);
    // Moves brightness off its initial 500, so the saved 800 can come from nowhere but the panel's
    // current state.
    findRow(access, QStringLiteral("亮度")).slider->setValue(800);
    WAIT_FOR_CONTROLS(access);

    // The slider's own write has been waited for above; clearing here leaves the log to the save
    // alone.
    clearCalls();
    presetButton(access, saveText)->click();
    WAIT_FOR_CONTROLS(access);

    QCOMPARE(storedGroup(cameraGroup),
             QStringList({ "0/automatic=false", "0/value=800", "10/automatic=true", "10/value=500",
                           "11/automatic=false", "11/value=500", "deviceName=Orvanta Panel Camera" }));
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("保存成功：已保存“Orvanta Panel Camera”的 3 项参数"));
    // What is saved is what the panel last wrote; the camera is not asked.
    QCOMPARE(int(calls().size()), 0);
}

void TestControlPresets::saveDropsControlsTheCameraLost()
{
    const Camera camera = addCamera();
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    presetButton(access, saveText)->click();
    WAIT_FOR_CONTROLS(access);
    QVERIFY(storedGroup(cameraGroup).contains(QStringLiteral("11/value=500")));

    // The driver stops offering focus; the next session no longer lists it.
    CoreMediaIOStandIn::control(camera.focus).valueSettable = false;
    // Refreshing opens a new session, which reads the controls again. The button is found by its
    // caption among all push buttons of the window.
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("刷新设备"))
            button->click();
    }
    WAIT_FOR_PREVIEW(access);
    // A single row left in the lens layout shows that the panel already reflects the new session;
    // a save made earlier could still include focus.
    QCOMPARE(describe(access.lensControlsLayout()).size(), 1);

    presetButton(access, saveText)->click();
    WAIT_FOR_CONTROLS(access);
    // Both "11/..." keys of the first save are gone, so saving replaces the whole group instead of
    // merging into it.
    QCOMPARE(storedGroup(cameraGroup),
             QStringList({ "0/automatic=false", "0/value=500", "10/automatic=true", "10/value=500",
                           "deviceName=Orvanta Panel Camera" }));
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("保存成功：已保存“Orvanta Panel Camera”的 2 项参数"));
}

void TestControlPresets::saveReportsAStoreThatCannotBeWritten()
{
    addCamera();
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);

    // A folder where the settings file belongs cannot be written, not even by root.
    const QString fileName = QSettings().fileName();
    // mkpath() fails when a regular file already has this name, so a settings file that may exist
    // by now is removed first.
    QFile::remove(fileName);
    QVERIFY(QDir().mkpath(fileName));
    // Without this the folder would keep later tests from writing their settings. The guard is
    // declared after the window, so it runs before the window is destroyed, also when a check
    // fails early.
    const auto removeFolder = qScopeGuard([&fileName] { QDir(fileName).removeRecursively(); });

    presetButton(access, saveText)->click();
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("保存失败：无法写入本机设置"));
}

void TestControlPresets::saveReportsWhatReachedTheFile_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<Disk>("disk");

    // The file is rewritten whole: a read error left over from loading it is
    // no failure of the save.
    QTest::newRow("damaged file") << true << Disk::Roomy;
    // ... and must not hide a write that did fail.
    QTest::newRow("damaged file, full disk") << true << Disk::Full;
    QTest::newRow("damaged file, read-only disk") << true << Disk::ReadOnly;
    QTest::newRow("full disk") << false << Disk::Full;
    QTest::newRow("read-only disk") << false << Disk::ReadOnly;
}

// Prepares the settings file and its disk, saves once through the button, then compares the
// message with what is really in the file. The order matters: mount, write the starting file, fill
// or lock the disk, and only then create the window.
void TestControlPresets::saveReportsWhatReachedTheFile()
{
    QFETCH(bool, damaged);
    QFETCH(Disk, disk);

    const QString fileName = QSettings().fileName();
    // Stays empty for a roomy disk. Declared before the window, it is destroyed after it, so the
    // small disk is still there while the window closes.
    std::optional<SmallFileSystem> smallDisk;
    if (disk != Disk::Roomy) {
        smallDisk.emplace(QFileInfo(fileName).absolutePath(), 64 * 1024);
        SKIP_UNLESS_MOUNTED(*smallDisk);
    }
    // The store as the program finds it at start: another setting, and
    // perhaps binary garbage before it.
    const QString damagedFile = QFINDTESTDATA("fixtures/damaged-Orvanta.conf");
    QVERIFY(!damagedFile.isEmpty());
    // Kept to compare byte by byte later: a failed save has to leave exactly this content behind.
    const QByteArray before = damaged ? fileContent(damagedFile) : QByteArray("[ui]\nlanguage=en_US\n");
    QVERIFY(writeFile(fileName, before));
    if (disk == Disk::Full)
        QVERIFY(smallDisk->fill());
    if (disk == Disk::ReadOnly)
        QVERIFY(smallDisk->makeReadOnly());

    addCamera();
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    presetButton(access, saveText)->click();
    WAIT_FOR_CONTROLS(access);

    // A full and a read-only disk have to give the same message and an unchanged file, whether or
    // not the file was damaged. Only the row "damaged file" gets past this block.
    if (disk != Disk::Roomy) {
        QCOMPARE(access.statusLabel()->text(), QStringLiteral("保存失败：无法写入本机设置"));
        QCOMPARE(fileContent(fileName), before);
        return;
    }
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("保存成功：已保存“Orvanta Panel Camera”的 3 项参数"));
    // What the next start reads from the file: the preset and the setting
    // that was there.
    QTemporaryDir copyFolder;
    // Within a process, QSettings objects for the same path share their data in memory, so reading
    // the original path could show values that never reached the disk. A copy under another path
    // is read from the file itself.
    const QString copy = copyFolder.filePath(QStringLiteral("Orvanta.conf"));
    QVERIFY(QFile::copy(fileName, copy));
    QSettings stored(copy, QSettings::IniFormat);
    QCOMPARE(stored.status(), QSettings::NoError);
    QCOMPARE(stored.value(QStringLiteral("ui/language")).toString(), QStringLiteral("en_US"));
    stored.beginGroup(cameraGroup);
    QCOMPARE(stored.value(QStringLiteral("deviceName")).toString(), cameraName);
    // Three controls with a value and a mode each, plus "deviceName": 3 * 2 + 1 = 7.
    QCOMPARE(stored.allKeys().size(), 7);
}

// Sends the awkward name through the whole round trip: choosing the camera, the group name, the
// stored "deviceName", the status text and applying again.
void TestControlPresets::saveAndApplyUseTheDescriptionAsGiven()
{
    addCamera();
    const CMIOObjectID other = addControl(addDevice(otherCameraName.toStdString()), featureControl("brit"));
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    const int row = access.cameraCombo()->findText(otherCameraName);
    // findText() returns -1 for a missing entry, and setting that index would clear the selection
    // without an error.
    QVERIFY(row >= 0);
    access.cameraCombo()->setCurrentIndex(row);
    WAIT_FOR_PREVIEW(access);
    QCOMPARE(access.currentDeviceName(), otherCameraName);
    QCOMPARE(access.presetGroup(), otherCameraGroup);

    findRow(access, QStringLiteral("亮度")).slider->setValue(640);
    WAIT_FOR_CONTROLS(access);
    presetButton(access, saveText)->click();
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("保存成功：已保存“Büro/Kamera %2 前置”的 1 项参数"));
    QCOMPARE(storedGroup(otherCameraGroup),
             QStringList({ "0/automatic=false", "0/value=640", "deviceName=" + otherCameraName }));
    QSettings settings;
    settings.beginGroup(QStringLiteral("cameraPresets"));
    // Exactly one child group, its name being the part after "cameraPresets/". Used unencoded, the
    // name would have been split at its slash into nested groups.
    QCOMPARE(settings.childGroups(), QStringList{ otherCameraGroup.section(QLatin1Char('/'), 1) });

    // Moves the camera away from the saved 640, so that applying has something to bring back.
    findRow(access, QStringLiteral("亮度")).slider->setValue(10);
    WAIT_FOR_CONTROLS(access);
    clearCalls();
    presetButton(access, applyText)->click();
    WAIT_FOR_CONTROLS(access);
    // One write and no more. The scale runs from native -64 at 0 to 64 at 1000, so 640 is (640 -
    // 500) * 64 / 500 = 17.92.
    QCOMPARE(writesTo<Float32>(other, kCMIOFeatureControlPropertyNativeValue), QList<Float32>{ nativeOf(640) });
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("应用成功：已更新 1 项参数"));
}

void TestControlPresets::presetsWaitForTheSessionOfTheChosenCamera()
{
    addCamera();
    const Camera other = addCamera(otherCameraName);
    // The same preset as storedGroup() prints it. Had the save taken the first camera's controls,
    // the group would hold brightness 900 and keys for exposure and focus too.
    const QStringList otherPreset{ "0/automatic=false", "0/value=123", "deviceName=" + otherCameraName };
    store(otherCameraGroup, { { "deviceName", otherCameraName }, { "0/value", 123 }, { "0/automatic", false } });
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    findRow(access, QStringLiteral("亮度")).slider->setValue(900);
    WAIT_FOR_CONTROLS(access);

    // The other camera is chosen; its session is created only half a second
    // later, and until then the controls are still the first camera's.
    access.cameraCombo()->setCurrentIndex(access.cameraCombo()->findText(otherCameraName));
    // The name follows the choice at once while the controls do not, so comparing names is not
    // enough to tell whether a preset may be saved or applied.
    QCOMPARE(access.currentDeviceName(), otherCameraName);
    // Read after the choice, which may itself change the text; neither click may replace it.
    const QString preparing = access.statusLabel()->text();
    clearCalls();
    presetButton(access, saveText)->click();
    WAIT_FOR_CONTROLS(access);
    presetButton(access, applyText)->click();
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(storedGroup(otherCameraGroup), otherPreset);
    QCOMPARE(allWrites(), QStringList());
    QCOMPARE(access.statusLabel()->text(), preparing);

    // Once the chosen camera's session runs, the same click works. The preset holds brightness
    // alone, so exposure and focus get no write.
    WAIT_FOR_PREVIEW(access);
    clearCalls();
    presetButton(access, applyText)->click();
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(writeLog(other.names), QStringList{ QStringLiteral("brit fcnv %1").arg(double(nativeOf(123))) });
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("应用成功：已更新 1 项参数"));
}

void TestControlPresets::applyWritesValueThenMode()
{
    const Camera camera = addCamera();
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    findRow(access, QStringLiteral("亮度")).slider->setValue(750);
    WAIT_FOR_CONTROLS(access);
    presetButton(access, saveText)->click();
    WAIT_FOR_CONTROLS(access);
    moveEveryControl(access);

    // Brightness 750 is (750 - 500) * 64 / 500 = 32 and has no mode to write. Exposure was saved
    // as automatic at 500: manual mode, value 0, automatic mode again. The leading "fcam 0" comes
    // even though moveEveryControl() had left exposure in manual mode. Focus was saved as manual,
    // so its log ends with the value.
    clearCalls();
    presetButton(access, applyText)->click();
    WAIT_FOR_CONTROLS(access);

    // A stored manual mode needs no write of its own: the value write left
    // automatic mode already.
    QCOMPARE(writeLog(camera.names),
             QStringList({ "brit fcnv 32", "xpsr fcam 0", "xpsr fcnv 0", "xpsr fcam 1", "fcus fcam 0", "fcus fcnv 0" }));
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("应用成功：已更新 3 项参数"));

    // The panel is rebuilt from the descriptors as the writes left them.
    const Row brightness = findRow(access, QStringLiteral("亮度"));
    QCOMPARE(brightness.slider->value(), 750);
    QCOMPARE(brightness.spinBox->value(), 750);
    // The initial value is still 500 although the control now stands at 750: applying a preset
    // does not move the snapshot that restoring goes back to.
    QCOMPARE(brightness.spinBox->toolTip(), QStringLiteral("范围：0 ～ 1000，初始值：500"));
    // Rows are looked up again after applying, since the rebuild replaces the widgets found
    // earlier.
    const Row exposure = findRow(access, QStringLiteral("曝光"));
    QVERIFY(exposure.automatic->isChecked());
    QVERIFY(!exposure.slider->isEnabled());
    QCOMPARE(exposure.slider->value(), 500);
    const Row focus = findRow(access, QStringLiteral("对焦"));
    QVERIFY(!focus.automatic->isChecked());
    QVERIFY(focus.slider->isEnabled());
}

void TestControlPresets::applyUsesWhatTheStoreHolds_data()
{
    QTest::addColumn<QVariantMap>("preset");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("status");

    // Adds the key that makes a group count as a preset; applyWithoutSavedControlsChangesNothing()
    // covers a group without it.
    const auto marked = [](QVariantMap entries) {
        entries.insert(QStringLiteral("deviceName"), cameraName);
        return entries;
    };
    // The camera has the controls 0, 10 and 11. An entry for 7 is passed over, neither written nor
    // listed as refused, and the result is still a success with a count of 0.
    QTest::newRow("only controls the camera lacks")
            << marked({ { "7/value", 300 }, { "7/automatic", true } }) << QStringList()
            << QStringLiteral("应用成功：已更新 0 项参数");
    // 5000 is limited to 1000, the native maximum of 64; in the next row -20 is limited to 0, that
    // is -64. Both count as applied.
    QTest::newRow("value above the scale")
            << marked({ { "0/value", 5000 }, { "0/automatic", false } }) << QStringList{ "brit fcnv 64" }
            << QStringLiteral("应用成功：已更新 1 项参数");
    QTest::newRow("value below the scale")
            << marked({ { "0/value", -20 } }) << QStringList{ "brit fcnv -64" }
            << QStringLiteral("应用成功：已更新 1 项参数");
    // Exposure starts in automatic mode, and writing 250, native -32, has to leave it. With no
    // stored mode nothing switches it back, so it ends in manual mode.
    QTest::newRow("no stored mode") << marked({ { "10/value", 250 } })
                                    << QStringList{ "xpsr fcam 0", "xpsr fcnv -32" }
                                    << QStringLiteral("应用成功：已更新 1 项参数");
    // The stored mode is ignored because brightness has none; the value is written and the control
    // counts as a success.
    QTest::newRow("automatic for a control without that mode")
            << marked({ { "0/value", 250 }, { "0/automatic", true } }) << QStringList{ "brit fcnv -32" }
            << QStringLiteral("应用成功：已更新 1 项参数");
    // Writing 0 in place of a value that is not a number would change the
    // camera and still claim success.
    QTest::newRow("value that is not a number")
            << marked({ { "0/value", "bright" }, { "10/value", 500 }, { "10/automatic", true } })
            << QStringList{ "xpsr fcam 0", "xpsr fcnv 0", "xpsr fcam 1" }
            << QStringLiteral("部分参数未应用：亮度（成功 1 项）");
}

void TestControlPresets::applyUsesWhatTheStoreHolds()
{
    QFETCH(QVariantMap, preset);
    QFETCH(QStringList, writes);
    QFETCH(QString, status);

    const Camera camera = addCamera();
    store(cameraGroup, preset);
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);

    clearCalls();
    presetButton(access, applyText)->click();
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(writeLog(camera.names), writes);
    QCOMPARE(access.statusLabel()->text(), status);
}

void TestControlPresets::applyWithoutSavedControlsChangesNothing()
{
    addCamera();
    // Value keys alone do not make a preset; "deviceName" does.
    store(cameraGroup, { { "0/value", 100 }, { "0/automatic", false } });
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    // A QPointer turns null when its widget is deleted. Still being set at the end, it proves that
    // the panel was not rebuilt.
    const QPointer<QWidget> row = findRow(access, QStringLiteral("亮度")).widget;

    clearCalls();
    presetButton(access, applyText)->click();
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("当前摄像头还没有已保存的设置"));
    QCOMPARE(allWrites(), QStringList());
    QVERIFY(row);
}

void TestControlPresets::restoreReturnsToTheInitialState()
{
    const Camera camera = addCamera();
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    // Unlike applying, restoring writes the initial mode even when it is manual: the log for focus
    // ends with a second "fcam 0" after the value write has already left automatic mode.
    const QStringList initialState{ "brit fcnv 0", "xpsr fcam 0", "xpsr fcnv 0", "xpsr fcam 1",
                                    "fcus fcam 0", "fcus fcnv 0", "fcus fcam 0" };

    // The snapshot stays the one read when the session opened: restoring can be repeated.
    for (int round = 0; round < 2; ++round) {
        // The second round relies on the first having really restored the modes, because the
        // clicks in here toggle them.
        moveEveryControl(access);
        clearCalls();
        presetButton(access, restoreText)->click();
        WAIT_FOR_CONTROLS(access);

        QCOMPARE(writeLog(camera.names), initialState);
        QCOMPARE(access.statusLabel()->text(), QStringLiteral("恢复成功：已恢复 3 项初始设置"));
        QCOMPARE(findRow(access, QStringLiteral("亮度")).spinBox->value(), 500);
        const Row exposure = findRow(access, QStringLiteral("曝光"));
        QVERIFY(exposure.automatic->isChecked());
        QVERIFY(!exposure.spinBox->isEnabled());
        // isVisibleTo() asks whether the hint would show within its row, so the answer does not
        // depend on the window being on screen.
        QVERIFY(exposure.hint->isVisibleTo(exposure.widget));
        const Row focus = findRow(access, QStringLiteral("对焦"));
        QVERIFY(!focus.automatic->isChecked());
        QVERIFY(focus.spinBox->isEnabled());
    }
    // Restoring works without any stored preset and does not create one either.
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("cameraPresets")));
}

void TestControlPresets::refusedControlsAreListedOnce_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("status");

    // Each count in brackets is the three controls less the refused ones, here 3 - 1 = 2.
    QTest::newRow("apply, value refused") << false << QStringList{ "brit" }
                                          << QStringLiteral("部分参数未应用：亮度（成功 2 项）");
    // Exposure fails with its value and again with its mode, yet its name may appear just once.
    // Focus does the same in the restore row below.
    QTest::newRow("apply, value and mode refused")
            << false << QStringList{ "xpsr" } << QStringLiteral("部分参数未应用：曝光（成功 2 项）");
    QTest::newRow("apply, everything refused") << false << QStringList{ "brit", "xpsr", "fcus" }
                                               << QStringLiteral("部分参数未应用：亮度、曝光、对焦（成功 0 项）");
    QTest::newRow("restore, value refused") << true << QStringList{ "brit" }
                                            << QStringLiteral("部分参数未恢复：亮度（成功 2 项）");
    QTest::newRow("restore, value and manual mode refused")
            << true << QStringList{ "fcus" } << QStringLiteral("部分参数未恢复：对焦（成功 2 项）");
    QTest::newRow("restore, two refused") << true << QStringList{ "xpsr", "fcus" }
                                          << QStringLiteral("部分参数未恢复：曝光、对焦（成功 1 项）");
}

void TestControlPresets::refusedControlsAreListedOnce()
{
    QFETCH(bool, restore);
    QFETCH(QStringList, refused);
    QFETCH(QString, status);

    const Camera camera = addCamera();
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    presetButton(access, saveText)->click();
    WAIT_FOR_CONTROLS(access);
    const QPointer<QWidget> row = findRow(access, QStringLiteral("亮度")).widget;

    // Refusing automatic mode refuses the value too: a value write leaves it first.
    for (auto it = camera.names.cbegin(); it != camera.names.cend(); ++it) {
        // Brightness has no mode, so its value is refused directly; for the other two refusing the
        // mode is enough.
        if (refused.contains(it.value()))
            refuse(it.key(), it.value() == QLatin1String("brit") ? kCMIOFeatureControlPropertyNativeValue
                                                                  : kCMIOFeatureControlPropertyAutomaticManual);
    }
    clearCalls();
    presetButton(access, restore ? restoreText : applyText)->click();
    WAIT_FOR_CONTROLS(access);

    QCOMPARE(access.statusLabel()->text(), status);
    // The others are still written, and the row, kept, shows what the back end holds.
    for (auto it = camera.names.cbegin(); it != camera.names.cend(); ++it) {
        // Nothing was moved since the save, yet every accepted control gets one value write:
        // values that already match are not skipped.
        if (!refused.contains(it.value()))
            QCOMPARE(writesTo<Float32>(it.key(), kCMIOFeatureControlPropertyNativeValue).size(), 1);
    }
    QVERIFY(row);
    const QList<NativeControlDescriptor> descriptors = access.controlChannel().controls();
    // Brightness is the first descriptor. The slider has to agree with it whether its write was
    // accepted or refused.
    QCOMPARE(findRow(access, QStringLiteral("亮度")).slider->value(), int(descriptors.constFirst().value));
}

void TestControlPresets::presetsNeedACurrentCamera()
{
    addCamera();
    addCamera(otherCameraName);
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);

    // The simulated cameras are set up once for all tests, so they have to return even if a check
    // below ends the function early.
    const auto plugBack = qScopeGuard([] {
        SimulatedCameras::plug(SimulatedCamera{ cameraName, {}, true, false });
        SimulatedCameras::plug(SimulatedCamera{ otherCameraName, {}, false, false });
    });
    QVERIFY(SimulatedCameras::unplug(cameraName));
    QVERIFY(SimulatedCameras::unplug(otherCameraName));
    // The window learns of the unplugging through events, so the badge is polled until it changes
    // or the time runs out.
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  未连接"), sessionTimeoutMs);
    QCOMPARE(access.currentDeviceName(), QString());
    const QString statusText = access.statusLabel()->text();

    clearCalls();
    // Called directly instead of through the buttons, so the methods themselves have to refuse an
    // empty camera name, whatever state the buttons are in. No message, no stored group and no
    // write may result.
    access.saveNativePreset();
    WAIT_FOR_CONTROLS(access);
    access.loadNativePreset();
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(access.statusLabel()->text(), statusText);
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("cameraPresets")));
    QCOMPARE(allWrites(), QStringList());
}

// The class with Q_OBJECT is defined in a source file, so the output of moc has to be included at
// the end; otherwise its meta-object code would be missing when linking.
ORVANTA_TEST_MAIN_PREPARED(TestControlPresets, SmallFileSystem::prepareProcess())
#include "tst_controlpresets.moc"
