// Camera discovery and hot-plug: which camera opens, and how the window follows
// cameras being plugged in and pulled out.

#include "camerafixture.h"
#include "isolatedenvironment.h"

#include "camera/cameranames.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QVBoxLayout>

#include <functional>

#if defined(ORVANTA_HAVE_V4L2_BACKEND)
#include "hardware/nativecameracontrolsfactory.h"
#include "hardware/v4l2/v4l2cameracontrols.h"
#include "v4l2devicemodel.h"
#endif

namespace {
const QString deskCamera = QStringLiteral("Desk Camera");
const QString sideCamera = QStringLiteral("Side Camera");
const QString thirdCamera = QStringLiteral("Third Camera");
const QString twinModel = QStringLiteral("Twin Camera");
// The window refreshes the cameras once they have not changed for this long.
constexpr qint64 quietPeriodMs = 700;

// A camera whose description it shares with every other twin.
SimulatedCamera twinCamera(const QString &name)
{
    // The name stays unique, since plugging and unplugging go by it; only the description that Qt
    // reports is shared.
    SimulatedCamera camera = liveCamera(name);
    camera.description = twinModel;
    return camera;
}

// Keeps Qt's order, which is also the order the window numbers twins in: the one at index 0 is
// shown with (1), the one at index 1 with (2).
QList<QCameraDevice> twins()
{
    QList<QCameraDevice> found;
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        if (device.description() == twinModel)
            found.append(device);
    }
    return found;
}

QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int row = 0; row < combo->count(); ++row)
        texts.append(combo->itemText(row));
    return texts;
}
} // namespace

// Lets the enum travel as a column of test data through addColumn and QFETCH.
Q_DECLARE_METATYPE(CameraPermission)

class TestDevices : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init and cleanup around every test function and, where there is a data table,
    // around every row of it.
    void init();
    void cleanup();

    void opensTheRememberedElseTheDefaultElseTheFirstCamera_data();
    void opensTheRememberedElseTheDefaultElseTheFirstCamera();
    void choosingACameraRemembersIt();
    void choiceThatCannotBeRememberedSaysSo();
    void burstOfChangesRefreshesOnceAfterTheLast();
    void unpluggingTheOnlyCameraShowsDisconnected();
    void replugOfTheRememberedCameraReturnsToIt();
    void noCameraAtAllShowsDisconnected();

    void sameNamedCamerasAreNumbered_data();
    void sameNamedCamerasAreNumbered();
    void sameNamedCamerasCanEachBeChosen_data();
    void sameNamedCamerasCanEachBeChosen();
#if defined(ORVANTA_HAVE_V4L2_BACKEND)
    void unpluggedCameraNodeIsLetGoAtOnce();
#endif
    void hotPlugWaitsForCameraPermission_data();
    void hotPlugWaitsForCameraPermission();
};

// No remembered camera or preset of an earlier row may decide which camera opens. If the list does
// not empty, the failed check here keeps the test itself from running.
void TestDevices::init()
{
    clearSettings();
    QVERIFY(unplugAllCameras());
}

// Also runs after a failed test, so cameras left plugged by an early return do not reach the next
// one. The window is a local of the test and is already gone by now.
void TestDevices::cleanup()
{
    QVERIFY(unplugAllCameras());
}

void TestDevices::opensTheRememberedElseTheDefaultElseTheFirstCamera_data()
{
    QTest::addColumn<QList<SimulatedCamera>>("cameras");
    QTest::addColumn<QString>("remembered"); // a camera name, "stale" or empty
    QTest::addColumn<QString>("opened");
    // True where the settings must hold the opened camera's id afterwards. Where it is false, the
    // stored value must be just what it was before: nothing, or the stale id. A camera opened for
    // want of a better one does not become the remembered one.
    QTest::addColumn<bool>("storesChoice");

    // Qt's GStreamer back end lists the default camera first.
    QTest::newRow("default, nothing remembered")
            << QList<SimulatedCamera>{ liveCamera(deskCamera), liveCamera(sideCamera, true) } << QString()
            << sideCamera << false;
    QTest::newRow("no default, nothing remembered")
            << QList<SimulatedCamera>{ liveCamera(deskCamera), liveCamera(sideCamera) } << QString() << deskCamera
            << false;
    // The remembered camera is neither the default nor the first in the list, so only its stored
    // id can lead the window to it.
    QTest::newRow("remembered beats default")
            << QList<SimulatedCamera>{ liveCamera(deskCamera, true), liveCamera(sideCamera), liveCamera(thirdCamera) }
            << sideCamera << sideCamera << true;
    QTest::newRow("stale memory opens the first row")
            << QList<SimulatedCamera>{ liveCamera(deskCamera), liveCamera(sideCamera) } << QStringLiteral("stale")
            << deskCamera << false;
    QTest::newRow("stale memory with a default")
            << QList<SimulatedCamera>{ liveCamera(deskCamera), liveCamera(sideCamera, true) } << QStringLiteral("stale")
            << sideCamera << false;
}

void TestDevices::opensTheRememberedElseTheDefaultElseTheFirstCamera()
{
    QFETCH(QList<SimulatedCamera>, cameras);
    QFETCH(QString, remembered);
    QFETCH(QString, opened);
    QFETCH(bool, storesChoice);
    QVERIFY(plugCameras(cameras));
    // Only the id is stored, without a description, so the stale rows give the window nothing else
    // to recognise a camera by. Ids are read from Qt's list, which is why the cameras are plugged
    // before this.
    if (remembered == QStringLiteral("stale"))
        QSettings().setValue(QStringLiteral("device/lastId"), QByteArray("no-such-camera"));
    else if (!remembered.isEmpty())
        QSettings().setValue(QStringLiteral("device/lastId"), cameraNamed(remembered).id());
    // Read before the window is built, because building it already chooses a camera.
    const QByteArray storedBefore = QSettings().value(QStringLiteral("device/lastId")).toByteArray();

    MainWindow window;
    MainWindowTestAccess access{ window };

    // Opening starts at once; the session follows half a second later.
    QCOMPARE(access.currentDeviceName(), opened);
    QCOMPARE(access.cameraCombo()->currentText(), opened);
    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  正在启动"));
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("正在准备：%1").arg(opened));
    // No events have been processed since the window was built, so the delayed session cannot have
    // started yet.
    QVERIFY(!access.camera());
    QVERIFY(access.cameraCombo()->isEnabled());
    QVERIFY(access.previewButton()->isEnabled());

    // The camera object appears before the first picture does, so its existence is awaited first
    // and the working preview after that.
    QTRY_VERIFY_WITH_TIMEOUT(access.camera(), cameraTimeoutMs);
    QCOMPARE(access.camera()->cameraDevice().description(), opened);
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.connectionBadge()->property("state").toString(), QStringLiteral("ready"));
    // The size comes from the one format that liveCamera offers, YUY2 at 640x480.
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("预览正常：640 × 480"));

    const QByteArray storedAfter = QSettings().value(QStringLiteral("device/lastId")).toByteArray();
    if (storesChoice)
        QCOMPARE(storedAfter, cameraNamed(opened).id());
    else
        QCOMPARE(storedAfter, storedBefore);
}

void TestDevices::choosingACameraRemembersIt()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera), liveCamera(sideCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_VERIFY_WITH_TIMEOUT(access.camera(), cameraTimeoutMs);

    // Desk Camera opened by itself as row 0, so this is a real change of row. The combo box
    // signals it within the call, which is why the name, the stored id and the window's own copy
    // are compared without waiting.
    access.cameraCombo()->setCurrentIndex(1);
    QCOMPARE(access.currentDeviceName(), sideCamera);
    QCOMPARE(QSettings().value(QStringLiteral("device/lastId")).toByteArray(), cameraNamed(sideCamera).id());
    QCOMPARE(access.lastDeviceId(), cameraNamed(sideCamera).id());
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.camera()->cameraDevice().description(), sideCamera);

    // Refreshing replaces the session by a new one for the same camera.
    const quint64 generation = access.sessionGeneration();
    // The button is found by its label. Were there none with that label, nothing would be clicked
    // and the generation check after the loop would fail.
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("刷新设备"))
            button->click();
    }
    // The generation tells the sessions apart where the camera's address might not: a new object
    // can be given the address of the one just deleted.
    QVERIFY(access.sessionGeneration() > generation);
    // The badge has to be seen leaving the working preview first, otherwise the wait on the next
    // line would be met by the old session.
    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  正在启动"));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.camera()->cameraDevice().description(), sideCamera);
}

void TestDevices::choiceThatCannotBeRememberedSaysSo()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera), liveCamera(sideCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    // A folder where the settings file belongs cannot be written, not even by root.
    const QString fileName = QSettings().fileName();
    // A folder cannot be made where a file of the same name stands, so the file goes first.
    // Whether there was one does not matter; the next line checks the outcome.
    QFile::remove(fileName);
    QVERIFY(QDir().mkpath(fileName));
    // Takes the folder away even when a check below fails. Left in place, it would keep later
    // tests in this process from storing their settings.
    const auto removeFolder = qScopeGuard([&fileName] { QDir(fileName).removeRecursively(); });

    access.cameraCombo()->setCurrentIndex(1);
    // The failure is added as a second line under the usual status text, and both are there as
    // soon as the row changes.
    QCOMPARE(access.statusLabel()->text(),
             QStringLiteral("正在准备：%1\n未能记住所选摄像头：无法写入本机设置").arg(sideCamera));
    // The camera opens all the same.
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.camera()->cameraDevice().description(), sideCamera);
}

// Records the window while three changes are made, then sorts each step of the session generation
// into a change or a refresh and compares the times. The number of refreshes is left open and only
// their distance from the changes is checked, so a slow machine does not fail the test.
void TestDevices::burstOfChangesRefreshesOnceAfterTheLast()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    // Taken once the preview works, so the steps of starting up are not counted with those of the
    // burst.
    const quint64 before = access.sessionGeneration();
    // Every step of the session generation, with what the window showed then.
    WindowTimeline timeline(access.connectionBadge(), access.statusLabel(), [&access] {
        const auto shown = [](const QWidget *widget) {
            return widget->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
        };
        // Gives each entry a text such as "5 disabled disabled": generation, format box, preview
        // button. The loop over the entries splits it at the spaces again.
        return QStringLiteral("%1 %2 %3")
                .arg(access.sessionGeneration())
                .arg(shown(access.formatCombo()), shown(access.previewButton()));
    });

    // Three changes about 200 ms apart, each noticed before the next.
    QList<qint64> changedAt;
    // The time is noted before the change is made, so it is never later than the moment the window
    // notices. The gap measured from it to the refresh that follows can therefore only be longer
    // than the window's own quiet period, not shorter.
    const auto change = [&](const std::function<bool()> &act) {
        const quint64 generation = access.sessionGeneration();
        changedAt.append(timeline.elapsedMs());
        return act() && QTest::qWaitFor([&] { return access.sessionGeneration() > generation; }, cameraTimeoutMs);
    };
    QVERIFY(change([] { return SimulatedCameras::plug(liveCamera(sideCamera)); }));
    QTest::qWait(200);
    QVERIFY(change([] { return SimulatedCameras::plug(liveCamera(thirdCamera)); }));
    QTest::qWait(200);
    QVERIFY(change([] { return SimulatedCameras::unplug(thirdCamera); }));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    // Time for a second refresh, should one come.
    QTest::qWait(1000);

    // What each step was: a change drops the session and disables its
    // controls; a refresh opens a camera.
    QList<qint64> refreshedAt;
    int changesSeen = 0;
    // In an undisturbed run that starts at generation 1, the changes make it 2, 3 and 4 and the
    // single refresh makes it 5.
    quint64 generation = before;
    for (const WindowTimeline::Entry &entry : timeline.entries()) {
        const quint64 step = entry.session.section(QLatin1Char(' '), 0, 0).toULongLong();
        // An entry that repeats the generation is no new step. The first entry with a new number
        // carries the status text that tells what the step was.
        if (step == generation)
            continue;
        // A jump of two would mean a step the timeline did not catch, whose kind and time could
        // not be judged.
        QCOMPARE(step, generation + 1);
        generation = step;
        if (entry.status == QStringLiteral("检测到摄像头变化，正在重新连接…")) {
            QCOMPARE(entry.badge, QStringLiteral("●  设备变化"));
            QCOMPARE(entry.session.section(QLatin1Char(' '), 1), QStringLiteral("disabled disabled"));
            ++changesSeen;
        } else {
            QVERIFY2(entry.status.startsWith(QStringLiteral("正在准备：")), qPrintable(entry.status));
            refreshedAt.append(entry.elapsedMs);
        }
    }
    QCOMPARE(changesSeen, changedAt.size());
    // A refresh comes only after a quiet period since the change before it
    // (a loaded machine may stretch the gaps of the burst beyond it), and
    // exactly one after the last.
    QVERIFY(!refreshedAt.isEmpty());
    for (const qint64 refresh : refreshedAt) {
        qint64 lastChange = -1;
        // The times rise, so the last match is the latest change up to this refresh. With changes
        // at 0, 210 and 420 ms and a refresh at 1125 ms, lastChange ends as 420 and the gap is 705
        // ms.
        for (const qint64 changed : changedAt) {
            if (changed <= refresh)
                lastChange = changed;
        }
        // Both times are whole milliseconds of one clock.
        QVERIFY2(refresh - lastChange >= quietPeriodMs - 1, qPrintable(QStringLiteral("refreshed %1 ms after a change")
                                                                 .arg(refresh - lastChange)));
    }
    QVERIFY(refreshedAt.last() > changedAt.last());
    // If there were several refreshes, the last but one must lie before the last change; otherwise
    // two would have followed it. The size is tested first so that the index stays in range.
    QVERIFY(refreshedAt.size() < 2 || refreshedAt.at(refreshedAt.size() - 2) < changedAt.last());
    // Desk Camera and Side Camera: the third one came and went within the burst.
    QCOMPARE(access.cameraCombo()->count(), 2);
}

// An unplug shows in two stages: the change drops the session and its picture at once, and the
// refresh after the quiet period finds no camera and clears the rest of the window.
void TestDevices::unpluggingTheOnlyCameraShowsDisconnected()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    // There must be controls now for the empty layouts at the end to prove that they were removed.
    QVERIFY(access.colorControlsLayout()->count() > 0);

    QVERIFY(SimulatedCameras::unplug(deskCamera));
    // The wait polls the badge, and this state lasts for the whole quiet period, about 700 ms, so
    // it is not missed on the way to the disconnected one.
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  设备变化"), cameraTimeoutMs);
    QCOMPARE(access.connectionBadge()->property("state").toString(), QStringLiteral("waiting"));
    QVERIFY(!access.camera());
    QVERIFY(access.preview()->currentImage().isNull());

    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  未连接"), cameraTimeoutMs);
    QCOMPARE(access.connectionBadge()->property("state").toString(), QStringLiteral("error"));
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("未检测到摄像头，请连接 USB 摄像头后刷新。"));
    QCOMPARE(access.formatCombo()->count(), 0);
    QVERIFY(!access.formatCombo()->isEnabled());
    QVERIFY(!access.cameraCombo()->isEnabled());
    QVERIFY(!access.previewButton()->isEnabled());
    QVERIFY(!access.snapshotButton()->isEnabled());
    QVERIFY(!access.recordButton()->isEnabled());
    QVERIFY(!access.presetBar()->isEnabled());
    QCOMPARE(access.colorControlsLayout()->count(), 0);
    QCOMPARE(access.lensControlsLayout()->count(), 0);
    // The window forgets which camera was current, not just its session.
    QVERIFY(access.currentDeviceName().isNull());
    QVERIFY(access.currentDeviceId().isEmpty());
}

void TestDevices::replugOfTheRememberedCameraReturnsToIt()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera), liveCamera(sideCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_VERIFY_WITH_TIMEOUT(access.camera(), cameraTimeoutMs);
    // Choosing by hand is what makes Side Camera the remembered one; Desk Camera had opened by
    // itself.
    access.cameraCombo()->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.currentDeviceName(), sideCamera);

    // The other camera takes over while the remembered one is away...
    QVERIFY(SimulatedCameras::unplug(sideCamera));
    // The name is awaited before the badge, which may still show the working preview of the camera
    // just pulled out and would then match too early.
    QTRY_COMPARE_WITH_TIMEOUT(access.currentDeviceName(), deskCamera, cameraTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(QSettings().value(QStringLiteral("device/lastDescription")).toString(), sideCamera);

    // ...and the remembered one is chosen again when it returns, although the
    // back end gives it a new id.
    QVERIFY(SimulatedCameras::plug(liveCamera(sideCamera)));
    QTRY_COMPARE_WITH_TIMEOUT(access.currentDeviceName(), sideCamera, cameraTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.camera()->cameraDevice().description(), sideCamera);
    QCOMPARE(access.cameraCombo()->currentText(), sideCamera);
}

void TestDevices::noCameraAtAllShowsDisconnected()
{
    MainWindow window;
    MainWindowTestAccess access{ window };
    // An empty list is known while the window is being built, so this state is there at once, with
    // no delayed session to wait for.
    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  未连接"));
    QCOMPARE(access.connectionBadge()->property("state").toString(), QStringLiteral("error"));
    QCOMPARE(access.cameraCombo()->count(), 0);
    QVERIFY(!access.previewButton()->isEnabled());

    // Plugging a camera in is followed without any action of the user.
    QVERIFY(SimulatedCameras::plug(liveCamera(deskCamera)));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.cameraCombo()->count(), 1);
    QVERIFY(access.previewButton()->isEnabled());
    QVERIFY(access.formatCombo()->isEnabled());
}

void TestDevices::sameNamedCamerasAreNumbered_data()
{
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("all different") << QStringList{ "Desk", "Side" } << QStringList{ "Desk", "Side" };
    QTest::newRow("two of one model")
            << QStringList{ "vivid", "vivid" } << QStringList{ "vivid (1)", "vivid (2)" };
    QTest::newRow("twins apart, among others")
            << QStringList{ "HD Webcam", "Integrated", "HD Webcam", "Side" }
            << QStringList{ "HD Webcam (1)", "Integrated", "HD Webcam (2)", "Side" };
    // Each name has a count of its own that follows the list: A at places 0 and 3 becomes (1) and
    // (2), and so does B at places 1 and 2.
    QTest::newRow("two pairs") << QStringList{ "A", "B", "B", "A" }
                               << QStringList{ "A (1)", "B (1)", "B (2)", "A (2)" };
    // Names are compared with their case, so these two are not twins and get no number.
    QTest::newRow("case makes another name") << QStringList{ "Cam", "cam" } << QStringList{ "Cam", "cam" };
    // A number is added only when a name occurs more than once.
    QTest::newRow("one camera") << QStringList{ "vivid" } << QStringList{ "vivid" };
    QTest::newRow("none") << QStringList{} << QStringList{};
}

// Tests the naming function on plain strings, without a window or cameras. The result has one name
// per description, in the same order.
void TestDevices::sameNamedCamerasAreNumbered()
{
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, names);

    QCOMPARE(distinguishableCameraNames(descriptions), names);
}

void TestDevices::sameNamedCamerasCanEachBeChosen_data()
{
    // An index into twins(), counted from 0, so the number in the displayed name is one higher.
    QTest::addColumn<int>("twin");

    QTest::newRow("first twin") << 0;
    QTest::newRow("second twin") << 1;
}

void TestDevices::sameNamedCamerasCanEachBeChosen()
{
    QFETCH(int, twin);
    // The default camera is listed first and opens by itself, so neither twin is current yet and
    // picking either one is a real change.
    QVERIFY(plugCameras({ liveCamera(deskCamera, true) }));
    // The twins are plugged directly because plugCameras waits for a description equal to the
    // name. Qt lists both under the shared description, so that wait would time out; they are
    // counted instead.
    QVERIFY(SimulatedCameras::plug(twinCamera(QStringLiteral("Twin A"))));
    QVERIFY(SimulatedCameras::plug(twinCamera(QStringLiteral("Twin B"))));
    QTRY_COMPARE_WITH_TIMEOUT(twins().size(), 2, cameraTimeoutMs);
    const QCameraDevice chosen = twins().at(twin);

    MainWindow window;
    MainWindowTestAccess access{ window };
    // The extra parentheses keep the commas in the list from being taken for separators of the
    // macro's arguments.
    QCOMPARE(comboTexts(access.cameraCombo()),
             (QStringList{ deskCamera, QStringLiteral("Twin Camera (1)"), QStringLiteral("Twin Camera (2)") }));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);

    // The row is found by the id stored as its data, which ties it to the very device picked from
    // twins() and not to a displayed number.
    access.cameraCombo()->setCurrentIndex(access.cameraCombo()->findData(chosen.id()));
    QCOMPARE(access.cameraCombo()->currentText(), QStringLiteral("Twin Camera (%1)").arg(twin + 1));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    // Both twins have the same description, so only the id proves that the right one was opened.
    QCOMPARE(access.camera()->cameraDevice().id(), chosen.id());

    // Everything kept for the camera still goes by its description.
    QCOMPARE(access.currentDeviceName(), twinModel);
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("预览正常：640 × 480"));
    // The same group is expected in both rows of the table, so the twins share their presets.
    QCOMPARE(access.presetGroup(), QStringLiteral("cameraPresets/VHdpbiBDYW1lcmE"));
    QCOMPARE(QSettings().value(QStringLiteral("device/lastId")).toByteArray(), chosen.id());
    QCOMPARE(QSettings().value(QStringLiteral("device/lastDescription")).toString(), twinModel);

    // A single camera of a name keeps its plain name.
    QVERIFY(SimulatedCameras::unplug(twin == 0 ? QStringLiteral("Twin B") : QStringLiteral("Twin A")));
    // The list is awaited first: its new texts show that the refresh has run, whereas the badge
    // might still be that of the session before the unplug.
    QTRY_COMPARE_WITH_TIMEOUT(comboTexts(access.cameraCombo()), (QStringList{ deskCamera, twinModel }),
                              cameraTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.cameraCombo()->currentText(), twinModel);
    // Whichever twin was pulled out, the chosen one stays chosen by its id, although its displayed
    // name has lost the number.
    QCOMPARE(access.camera()->cameraDevice().id(), chosen.id());
}

#if defined(ORVANTA_HAVE_V4L2_BACKEND)
void TestDevices::unpluggedCameraNodeIsLetGoAtOnce()
{
    // The V4L2 back end over a node that carries the simulated camera's name.
    const QString node = QStringLiteral("/dev/video0");
    auto model = std::make_shared<V4l2DeviceModel>();
    // One control is enough: its count at the end shows that the controls were read from the node
    // again.
    model->addDevice(node, deskCamera.toUtf8()).controls = {
        integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 1, 128)
    };
    // The lambda keeps a shared pointer to the same model, so what the test changes on it is what
    // the window's back end meets.
    setNativeCameraControlsFactory([model] { return createV4l2CameraControls(model); });
    // Clears the factory again even after a failed check, so that windows of later tests do not
    // get this model.
    const auto platformBackEnd = qScopeGuard([] { setNativeCameraControlsFactory({}); });
    QVERIFY(plugCameras({ liveCamera(deskCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QTRY_COMPARE(model->openNodes(), QStringList{ node });

    // Held open, a removed node keeps its driver from unloading and its
    // number from the camera when it comes back.
    model->unplug(node);
    // The model and Qt's camera list know nothing of each other, so one unplug has to be played on
    // both.
    QVERIFY(SimulatedCameras::unplug(deskCamera));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  设备变化"), cameraTimeoutMs);
    QTRY_COMPARE(model->openNodes(), QStringList{});
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  未连接"), cameraTimeoutMs);

    // Brings the node back under its old path before Qt lists the camera, so that the window finds
    // it as soon as it looks for the controls.
    model->device(node).present = true;
    QVERIFY(SimulatedCameras::plug(liveCamera(deskCamera)));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QTRY_COMPARE(model->openNodes(), QStringList{ node });
    QTRY_COMPARE(access.controlChannel().controls().size(), 1);
}
#endif

void TestDevices::hotPlugWaitsForCameraPermission_data()
{
    QTest::addColumn<CameraPermission>("permission");
    // The status text expected after a click on the refresh button while access is not granted.
    QTest::addColumn<QString>("refreshText");
    QTest::newRow("prompt still open") << CameraPermission::Undetermined << QStringLiteral("正在请求摄像头权限…");
    QTest::newRow("refused") << CameraPermission::Denied
                             << QStringLiteral("未获得摄像头权限，请允许访问后重新启动软件。");
}

void TestDevices::hotPlugWaitsForCameraPermission()
{
    QFETCH(CameraPermission, permission);
    QFETCH(QString, refreshText);
    MainWindow window;
    MainWindowTestAccess access{ window };
    // This Qt (or platform) grants at once; the window is put back to where
    // the system's answer leaves it.
    access.setCameraPermission(permission);
    // These are only noted, to show afterwards that nothing moved; the test does not depend on
    // what they say.
    const QString badge = access.connectionBadge()->text();
    const QString status = access.statusLabel()->text();
    const quint64 generation = access.sessionGeneration();

    // Cameras come and go: nothing is listed, enabled or opened.
    QVERIFY(SimulatedCameras::plug(liveCamera(deskCamera)));
    QVERIFY(SimulatedCameras::plug(liveCamera(sideCamera)));
    // Qt itself does list the camera, so the empty combo box below is the window holding back and
    // not a camera that failed to appear.
    QTRY_VERIFY_WITH_TIMEOUT(!cameraNamed(sideCamera).isNull(), cameraTimeoutMs);
    QVERIFY(SimulatedCameras::unplug(deskCamera));
    // 700 ms for the quiet period and about 500 ms for the session's delay make 1200 ms, which
    // leaves half a second to spare.
    QTest::qWait(1700); // a quiet period and a session's delay
    QCOMPARE(access.connectionBadge()->text(), badge);
    QCOMPARE(access.statusLabel()->text(), status);
    // With permission, each change and each refresh would have moved the generation on.
    QCOMPARE(access.sessionGeneration(), generation);
    QVERIFY(!access.camera());
    QCOMPARE(access.cameraCombo()->count(), 0);
    QVERIFY(!access.cameraCombo()->isEnabled());
    QVERIFY(!access.previewButton()->isEnabled());

    // The refresh button says why nothing happens.
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("刷新设备"))
            button->click();
    }
    // Asking by hand does not get past the missing permission either: the click changes the status
    // text and nothing else.
    QCOMPARE(access.statusLabel()->text(), refreshText);
    QCOMPARE(access.cameraCombo()->count(), 0);
    QCOMPARE(access.sessionGeneration(), generation);
    QVERIFY(!access.camera());

    // A grant that comes later lists the cameras there are then.
    if (permission == CameraPermission::Undetermined) {
        // The permission has to be set before the refresh, which would otherwise only repeat the
        // message above. The refused row ends before this, as its text asks for a restart.
        access.setCameraPermission(CameraPermission::Granted);
        access.refreshDevices();
        // Only Side Camera is left, since Desk Camera was pulled out while the answer was pending.
        QCOMPARE(access.cameraCombo()->count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
        QCOMPARE(access.camera()->cameraDevice().description(), sideCamera);
    }
}

// The process begins with no camera plugged, and init and cleanup bring it back to that state
// around each test.
ORVANTA_TEST_MAIN_PREPARED(TestDevices, startWithoutCameras())
#include "tst_devices.moc"
