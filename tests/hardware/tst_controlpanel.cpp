// The generated hardware-control panel of the real window: a simulated camera
// runs the window's own session, and MacCameraControls binds to a CoreMediaIO
// stand-in device of the same name.

#include "controlpanelharness.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QGroupBox>
#include <QComboBox>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

using namespace PanelHarness;

namespace {
// This label heads the lens group in each expected listing, even when no lens row follows it.
const QString lensLabel = QStringLiteral("label[secondaryText] 仅显示此摄像头支持的镜头参数。");

// The number counts the camera's controls in both groups, although the label stands in the colour
// group. With all twelve present, the colour group has ten rows and the lens group the other two,
// and the label says 12.
QString countLabel(int count)
{
    return QStringLiteral("label[secondaryText] 已识别 %1 项可调参数，仅显示当前摄像头支持的项目。").arg(count);
}

// Turns control names into the lines that describe() gives for rows, so that the expected lists
// can be put together from names in display order.
QStringList rows(const QStringList &names)
{
    QStringList lines;
    for (const QString &name : names)
        lines.append(QStringLiteral("row ") + name);
    return lines;
}
} // namespace

class TestControlPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void panelListsTheCameraControls_data();
    void panelListsTheCameraControls();
    void rowShowsItsControl_data();
    void rowShowsItsControl();
    void rebuildingReplacesTheRows();
    void genericZoomGivesWayToHardwareZoom_data();
    void genericZoomGivesWayToHardwareZoom();
    void panelBelongsToTheChosenOfTwoSameNamedCameras_data();
    void panelBelongsToTheChosenOfTwoSameNamedCameras();

    void valueWidgetsWriteTheControl_data();
    void valueWidgetsWriteTheControl();
    void automaticCheckBoxSwitchesTheMode_data();
    void automaticCheckBoxSwitchesTheMode();
};

void TestControlPanel::initTestCase()
{
    setUpProcess({ SimulatedCamera{ cameraName, {}, true, false } });
    QVERIFY(SimulatedCameras::isAvailable());
}

void TestControlPanel::init()
{
    clearSettings();
    reset();
}

void TestControlPanel::panelListsTheCameraControls_data()
{
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<QStringList>("colour");
    QTest::addColumn<QStringList>("lens");
    QTest::addColumn<bool>("presetsEnabled");

    // The device lists its controls backwards: the rows follow the control table.
    QTest::newRow("every control")
            << cameraName
            << QStringList{ "fcus", "xpsr", "zoom", "gain", "bklt", "whbl", "gmma", "shrp", "satu", "hue ", "ctst", "brit" }
            << (QStringList{ countLabel(12) }
                + rows({ "亮度", "对比度", "色相", "饱和度", "锐度", "Gamma", "白平衡", "背光补偿", "增益", "曝光" }))
            << (QStringList{ lensLabel } + rows({ "变焦", "对焦" })) << true;
    // The count includes the lens controls, so the colour group shows a count of 2 without having
    // a row of its own.
    QTest::newRow("zoom and focus only")
            << cameraName << QStringList{ "zoom", "fcus" } << QStringList{ countLabel(2) }
            << (QStringList{ lensLabel } + rows({ "变焦", "对焦" })) << true;
    QTest::newRow("colour controls only")
            << cameraName << QStringList{ "gain", "brit" } << (QStringList{ countLabel(2) } + rows({ "亮度", "增益" }))
            << QStringList{ lensLabel } << true;
    // The shutter control appears under the same row name as the exposure control in the first
    // case.
    QTest::newRow("shutter standing in for exposure")
            << cameraName << QStringList{ "shtr" } << (QStringList{ countLabel(1) } + rows({ "曝光" }))
            << QStringList{ lensLabel } << true;
    // Without a matching device the reason takes the place of the count in the colour group, and
    // the presets are disabled. The lens group keeps its label.
    QTest::newRow("no device of that name")
            << QStringLiteral("Another Camera") << QStringList{ "brit" }
            << QStringList{ QStringLiteral("label CoreMediaIO 未找到与“Orvanta Panel Camera”匹配的摄像头") }
            << QStringList{ lensLabel } << false;
    // The device is found here, but its only control has a range of zero width. That counts as no
    // control at all and gives a different message from the missing device.
    QTest::newRow("no usable control")
            << cameraName << QStringList{ "flat" }
            << QStringList{ QStringLiteral("label 摄像头驱动没有通过 macOS CoreMediaIO 公布标准可调参数") }
            << QStringList{ lensLabel } << false;
}

void TestControlPanel::panelListsTheCameraControls()
{
    QFETCH(QString, deviceName);
    QFETCH(QStringList, classes);
    QFETCH(QStringList, colour);
    QFETCH(QStringList, lens);
    QFETCH(bool, presetsEnabled);

    const CMIOObjectID device = addDevice(deviceName.toStdString());
    for (const QString &controlClass : classes) {
        FeatureControl control = featureControl(controlClass);
        // "flat" is not a class of its own but a marker in the test data. It becomes a brightness
        // control whose maximum equals its minimum, so there is nothing to adjust.
        if (controlClass == QLatin1String("flat")) {
            control.controlClass = classCode(QStringLiteral("brit"));
            control.nativeMaximum = control.nativeMinimum;
        }
        addControl(device, control);
    }

    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);

    QCOMPARE(describe(access.colorControlsLayout()), colour);
    QCOMPARE(describe(access.lensControlsLayout()), lens);
    QCOMPARE(access.presetBar()->isEnabled(), presetsEnabled);
}

void TestControlPanel::rowShowsItsControl_data()
{
    QTest::addColumn<float>("nativeValue");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("hasAutomatic");
    QTest::addColumn<bool>("automatic");

    // 63 on -64..64 lies at 127 / 128 * 1000 = 992.19 and is shown as 992.
    QTest::newRow("manual, no automatic mode") << 63.0f << Mode::None << 992 << false << false;
    QTest::newRow("manual, automatic mode off") << -64.0f << Mode::Manual << 0 << true << false;
    QTest::newRow("automatic") << 0.0f << Mode::Automatic << 500 << true << true;
}

void TestControlPanel::rowShowsItsControl()
{
    QFETCH(float, nativeValue);
    QFETCH(Mode, mode);
    QFETCH(int, value);
    QFETCH(bool, hasAutomatic);
    QFETCH(bool, automatic);

    addControl(addDevice(cameraName.toStdString()), featureControl("gmma", nativeValue, mode));
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);

    const Row row = findRow(access, QStringLiteral("Gamma"));
    QVERIFY(row.widget);
    // Each row has all four widgets, even for a control without automatic mode. What does not
    // apply is hidden and not left out, as the visibility checks below confirm.
    QVERIFY(row.spinBox && row.automatic && row.slider && row.hint);

    QCOMPARE(row.spinBox->minimum(), 0);
    QCOMPARE(row.spinBox->maximum(), 1000);
    QCOMPARE(row.spinBox->singleStep(), 1);
    QCOMPARE(row.spinBox->value(), value);
    QCOMPARE(row.spinBox->maximumWidth(), 92);
    // The initial value in the tool tip is the value just read from the camera, so it matches the
    // spin box in a fresh window.
    QCOMPARE(row.spinBox->toolTip(), QStringLiteral("范围：0 ～ 1000，初始值：%1").arg(value));
    // While the camera adjusts the control itself, both value widgets are locked and the hint
    // explains why. The slider follows the same rule below.
    QCOMPARE(row.spinBox->isEnabled(), !automatic);

    QCOMPARE(row.slider->orientation(), Qt::Horizontal);
    QCOMPARE(row.slider->minimum(), 0);
    QCOMPARE(row.slider->maximum(), 1000);
    QCOMPARE(row.slider->singleStep(), 1);
    QCOMPARE(row.slider->pageStep(), 1);
    QCOMPARE(row.slider->value(), value);
    QCOMPARE(row.slider->isEnabled(), !automatic);

    QCOMPARE(row.automatic->text(), QStringLiteral("自动"));
    // isVisibleTo() asks only whether the widget is hidden within its row, so the answer does not
    // depend on the window being shown.
    QCOMPARE(row.automatic->isVisibleTo(row.widget), hasAutomatic);
    QCOMPARE(row.automatic->isChecked(), automatic);
    QCOMPARE(row.hint->text(), QStringLiteral("自动调节中，关闭自动后可手动修改"));
    QVERIFY(row.hint->wordWrap());
    QCOMPARE(row.hint->isVisibleTo(row.widget), automatic);

    const QMargins margins = row.widget->layout()->contentsMargins();
    QCOMPARE(margins, QMargins(0, 2, 0, 2));

    // Giving the widgets their values must not reach the camera.
    QCOMPARE(allWrites(), QStringList());
}

void TestControlPanel::rebuildingReplacesTheRows()
{
    const CMIOObjectID device = addDevice(cameraName.toStdString());
    const CMIOObjectID brightness = addControl(device, featureControl("brit"));
    addControl(device, featureControl("fcus"));
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);

    const QStringList colour = describe(access.colorControlsLayout());
    const QStringList lens = describe(access.lensControlsLayout());
    // A QPointer becomes null when its widget is destroyed. That lets the test tell a deleted row
    // from one that was only taken out of the layout and still hangs on the window.
    QPointer<QWidget> firstRow = findRow(access, QStringLiteral("亮度")).widget;
    QVERIFY(firstRow);

    // Rebuilding twice shows that repeated builds do not pile up rows.
    access.rebuildNativeControls();
    access.rebuildNativeControls();

    QVERIFY(!firstRow);
    QCOMPARE(describe(access.colorControlsLayout()), colour);
    QCOMPARE(describe(access.lensControlsLayout()), lens);
    QWidget *colorGroup = access.colorControlsLayout()->parentWidget();
    QWidget *lensGroup = access.lensControlsLayout()->parentWidget();
    // Searching by widget type below each group also finds leftovers that are no longer in the
    // layout. There is one slider for brightness, one for focus, and two spin boxes in the whole
    // window.
    QCOMPARE(colorGroup->findChildren<QSlider *>().size(), 1);
    QCOMPARE(lensGroup->findChildren<QSlider *>().size(), 1);
    QCOMPARE(window.findChildren<QSpinBox *>().size(), 2);

    // The rows of the last build are the ones that write.
    findRow(access, QStringLiteral("亮度")).slider->setValue(250);
    WAIT_FOR_CONTROLS(access);
    // The list must hold a single write. A second one would mean that building the rows wrote to
    // the camera or that an earlier row was still connected.
    QCOMPARE(writesTo<Float32>(brightness, kCMIOFeatureControlPropertyNativeValue), QList<Float32>{ nativeOf(250) });
}

void TestControlPanel::genericZoomGivesWayToHardwareZoom_data()
{
    QTest::addColumn<bool>("hardwareZoom");
    QTest::newRow("camera offers zoom") << true;
    QTest::newRow("camera has no zoom") << false;
}

void TestControlPanel::genericZoomGivesWayToHardwareZoom()
{
    QFETCH(bool, hardwareZoom);

    const CMIOObjectID device = addDevice(cameraName.toStdString());
    addControl(device, featureControl("fcus"));
    if (hardwareZoom)
        addControl(device, featureControl("zoom"));
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);

    // Start from the opposite of what the rebuild has to decide. The generic
    // zoom is shown only where Qt offers a zoom (never with its GStreamer
    // back end, for which the simulated camera is) and the camera's own
    // hardware zoom has no row.
    QWidget *zoomGroup = access.zoomSlider()->parentWidget();
    const bool qtZoom = access.camera()->maximumZoomFactor() > access.camera()->minimumZoomFactor();
    const bool shown = qtZoom && !hardwareZoom;
    // Without this the check could pass merely because the group already was in the expected state
    // before the rebuild.
    zoomGroup->setVisible(!shown);
    access.rebuildNativeControls();
    // isHidden() reports the group's own state, so a parent that is not shown does not affect the
    // result.
    QCOMPARE(zoomGroup->isHidden(), !shown);
    // Whether the slider is enabled depends on Qt's zoom range alone, also when the group is
    // hidden in favour of the hardware zoom.
    QCOMPARE(access.zoomSlider()->isEnabled(), qtZoom);
}

void TestControlPanel::panelBelongsToTheChosenOfTwoSameNamedCameras_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("uidsKnown");
    QTest::addColumn<int>("bound"); // the twin whose controls the panel shows

    QTest::newRow("first twin") << 0 << true << 0;
    QTest::newRow("second twin") << 1 << true << 1;
    // Without a device of the camera's id, only the name is left to go by.
    QTest::newRow("second twin, no device of its id") << 1 << false << 0;
}

void TestControlPanel::panelBelongsToTheChosenOfTwoSameNamedCameras()
{
    QFETCH(int, chosen);
    QFETCH(bool, uidsKnown);
    QFETCH(int, bound);

    // Two webcams of one model beside the panel camera.
    const QString model = QStringLiteral("Orvanta Twin Camera");
    const QStringList handles{ QStringLiteral("Twin A"), QStringLiteral("Twin B") };
    // Asks Qt for the current list at each call, because the twins come and go during the test.
    // They are picked by description, as both carry the same one.
    const auto twins = [&model] {
        QList<QCameraDevice> found;
        for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
            if (device.description() == model)
                found.append(device);
        }
        return found;
    };
    // The guard is created before the first twin is plugged in, so it also cleans up when a check
    // in between ends the test early. The window is declared later and is therefore destroyed
    // first, before the cameras are unplugged.
    const auto unplugTwins = qScopeGuard([&] {
        for (const QString &handle : handles)
            SimulatedCameras::unplug(handle);
        // The next case counts on seeing its own twins only.
        if (!QTest::qWaitFor([&] { return twins().isEmpty(); }, sessionTimeoutMs))
            qWarning("the twin cameras are still listed");
    });
    for (const QString &handle : handles) {
        SimulatedCamera twin{ handle, { QStringLiteral("YUY2:640x480@30") }, false, false };
        twin.description = model;
        QVERIFY(SimulatedCameras::plug(twin));
    }
    // Plugging in takes effect with a delay. The ids read below exist only once both twins are
    // listed.
    QTRY_COMPARE_WITH_TIMEOUT(twins().size(), 2, sessionTimeoutMs);

    // The platform's devices carry Qt's ids as their UIDs; their brightness
    // tells them apart: 250 on the first, 750 on the second.
    QList<CMIOObjectID> brightness;
    for (int i = 0; i < 2; ++i) {
        Device device;
        device.name = model.toStdString();
        // An empty UID matches neither camera, which leaves only the shared name to match by.
        device.uid = uidsKnown ? twins().at(i).id().toStdString() : std::string();
        brightness.append(addControl(addDevice(device), featureControl(QStringLiteral("brit"), i == 0 ? -32.0f : 32.0f)));
    }

    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    // The cameras are told apart by id, since the texts of their entries come from the same model
    // name. The preview is awaited before and after: first for the camera the window starts with,
    // then for the chosen twin.
    access.cameraCombo()->setCurrentIndex(access.cameraCombo()->findData(twins().at(chosen).id()));
    WAIT_FOR_PREVIEW(access);
    QCOMPARE(access.currentDeviceName(), model);

    const Row row = findRow(access, QStringLiteral("亮度"));
    QVERIFY(row.widget);
    // The device name is the same for both twins, so the brightness shown is what reveals whose
    // controls were bound.
    QCOMPARE(row.slider->value(), bound == 0 ? 250 : 750);
    const QString note = QStringLiteral("CoreMediaIO 未找到标识为“%1”的摄像头，已按名称“%2”匹配")
                                 .arg(QString::fromUtf8(twins().at(chosen).id()), model);
    // Falling back to the name still binds a device, and the panel works, but the error text keeps
    // a note about it. A match by id leaves no note.
    QCOMPARE(access.controlChannel().lastError(), uidsKnown ? QString() : note);

    clearCalls();
    row.slider->setValue(1000);
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(writesTo<Float32>(brightness.at(bound), kCMIOFeatureControlPropertyNativeValue),
             QList<Float32>{ 64.0f });
    // The other twin must not receive anything; a write to the wrong device would go unnoticed if
    // only the bound one were checked.
    QCOMPARE(writesTo<Float32>(brightness.at(1 - bound), kCMIOFeatureControlPropertyNativeValue),
             QList<Float32>{});
}

void TestControlPanel::valueWidgetsWriteTheControl_data()
{
    QTest::addColumn<QString>("controlClass");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("useSlider");
    QTest::addColumn<bool>("refused");

    QTest::newRow("slider, accepted") << "brit" << "亮度" << true << false;
    QTest::newRow("slider, refused") << "brit" << "亮度" << true << true;
    QTest::newRow("spin box, accepted") << "gmma" << "Gamma" << false << false;
    QTest::newRow("spin box, refused") << "gmma" << "Gamma" << false << true;
    // Writing a value also leaves automatic mode first; refusing that is a refusal too.
    QTest::newRow("slider, manual mode refused") << "gain" << "增益" << true << true;
}

void TestControlPanel::valueWidgetsWriteTheControl()
{
    QFETCH(QString, controlClass);
    QFETCH(QString, name);
    QFETCH(bool, useSlider);
    QFETCH(bool, refused);

    // Only the gain rows get an automatic mode. It decides below which write is refused: the
    // switch to manual for gain, the value itself for the others.
    const bool hasAutomatic = controlClass == QLatin1String("gain");
    const CMIOObjectID control = addControl(addDevice(cameraName.toStdString()),
                                            featureControl(controlClass, 0.0f, hasAutomatic ? Mode::Manual : Mode::None));
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    const QString statusBefore = access.statusLabel()->text();
    const Row row = findRow(access, name);
    QVERIFY(row.widget);
    const auto change = [&row, useSlider](int value) {
        if (useSlider)
            row.slider->setValue(value);
        else
            row.spinBox->setValue(value);
    };

    // The refusal starts only after the window has bound the control, so the row is built normally
    // and the first change meets the refusal.
    if (refused)
        refuse(control, hasAutomatic ? kCMIOFeatureControlPropertyAutomaticManual
                                     : kCMIOFeatureControlPropertyNativeValue);
    clearCalls();
    change(750);
    // The change reaches the camera asynchronously, so the results can be checked only after the
    // pending control work is done.
    WAIT_FOR_CONTROLS(access);

    // A refused value leaves the row showing what the camera holds.
    QCOMPARE(row.slider->value(), refused ? 500 : 750);
    QCOMPARE(row.spinBox->value(), refused ? 500 : 750);
    const qint64 descriptorValue = access.controlChannel().controls().constFirst().value;
    if (!refused) {
        QCOMPARE(access.statusLabel()->text(), statusBefore);
        // The sibling follows silently: exactly one value reached the camera.
        QCOMPARE(writesTo<Float32>(control, kCMIOFeatureControlPropertyNativeValue), QList<Float32>{ nativeOf(750) });
        QCOMPARE(descriptorValue, qint64(750));
        return;
    }

    QCOMPARE(access.statusLabel()->text(), QStringLiteral("%1设置失败，摄像头未接受该数值").arg(name));
    QCOMPARE(CoreMediaIOStandIn::control(control).nativeValue, 0.0f);
    QCOMPARE(descriptorValue, qint64(500));

    // The next accepted change brings both widgets together again.
    setFault(control, kCMIOFeatureControlPropertyNativeValue, Operation::SetData, Fault{});
    setFault(control, kCMIOFeatureControlPropertyAutomaticManual, Operation::SetData, Fault{});
    // The new value must differ from the one shown, because the Qt widgets emit no change signal
    // when they are set to the value they already have.
    change(760);
    WAIT_FOR_CONTROLS(access);
    QCOMPARE(row.slider->value(), 760);
    QCOMPARE(row.spinBox->value(), 760);
    QCOMPARE(CoreMediaIOStandIn::control(control).nativeValue, nativeOf(760));
}

void TestControlPanel::automaticCheckBoxSwitchesTheMode_data()
{
    QTest::addColumn<bool>("startsAutomatic");
    QTest::addColumn<bool>("refused");

    QTest::newRow("automatic off, accepted") << true << false;
    QTest::newRow("automatic on, accepted") << false << false;
    QTest::newRow("automatic off, refused") << true << true;
    QTest::newRow("automatic on, refused") << false << true;
}

// The mode is switched through the check box, and the rest of the row has to follow the mode the
// camera ends up in. After a refusal the check box, the value widgets and the hint all have to be
// back where they started.
void TestControlPanel::automaticCheckBoxSwitchesTheMode()
{
    QFETCH(bool, startsAutomatic);
    QFETCH(bool, refused);

    const CMIOObjectID control = addControl(addDevice(cameraName.toStdString()),
                                            featureControl("xpsr", 0.0f, startsAutomatic ? Mode::Automatic : Mode::Manual));
    MainWindow window;
    MainWindowTestAccess access{ window };
    WAIT_FOR_PREVIEW(access);
    const QString statusBefore = access.statusLabel()->text();
    const Row row = findRow(access, QStringLiteral("曝光"));
    QVERIFY(row.widget);
    QCOMPARE(row.automatic->isChecked(), startsAutomatic);

    // The camera drifts while automatic, unseen until it reports a change: an
    // accepted switch of the mode is one.
    CoreMediaIOStandIn::control(control).nativeValue = 40.0f;
    if (refused)
        refuse(control, kCMIOFeatureControlPropertyAutomaticManual);
    clearCalls();
    // click() toggles the box and emits its signals as a user's click would, so the row's own
    // handler runs.
    row.automatic->click();
    WAIT_FOR_CONTROLS(access);

    const bool automaticNow = refused ? startsAutomatic : !startsAutomatic;
    QCOMPARE(row.automatic->isChecked(), automaticNow);
    QCOMPARE(row.slider->isEnabled(), !automaticNow);
    QCOMPARE(row.spinBox->isEnabled(), !automaticNow);
    QCOMPARE(row.hint->isVisibleTo(row.widget), automaticNow);
    // The new value arrives through the camera's change report, possibly after the control work is
    // done, so it is waited for. Native 40 lies at 812.5 and is shown as 813. After a refusal
    // there is no report, and the row stays at 500.
    QTRY_COMPARE(row.slider->value(), refused ? 500 : 813);
    QCOMPARE(row.spinBox->value(), refused ? 500 : 813);
    QCOMPARE(CoreMediaIOStandIn::control(control).automaticMode, UInt32(automaticNow ? 1 : 0));
    // Putting the check box back does not try again.
    QCOMPARE(writesTo<UInt32>(control, kCMIOFeatureControlPropertyAutomaticManual),
             QList<UInt32>{ UInt32(startsAutomatic ? 0 : 1) });
    // Only a refusal may touch the status text; it names the control whose mode could not be
    // switched.
    QCOMPARE(access.statusLabel()->text(),
             refused ? QStringLiteral("曝光的自动模式切换失败") : statusBefore);
}

ORVANTA_TEST_MAIN(TestControlPanel)
#include "tst_controlpanel.moc"
