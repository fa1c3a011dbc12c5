// Every control a V4L2 camera has, in the real window's panel: a simulated
// camera runs the session, and the V4L2 back end binds a device-model node of
// the same name that offers one control of each type beside a named one.

#include "camera/camerausewatch.h"
#include "controlpanelrows.h"
#include "hardware/nativecameracontrolsfactory.h"
#include "hardware/v4l2/v4l2cameracontrols.h"
#include "isolatedenvironment.h"
#include "mainwindowtestaccess.h"
#include "simulatedcameras.h"
#include "v4l2devicemodel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {
// Given to both the simulated camera and the model node, because the back end finds the node by
// this name. The two uses must stay equal.
const QString cameraName = QStringLiteral("Orvanta Model Camera");
const QString node = QStringLiteral("/dev/video0");
// For waits that span a whole session start or a change of camera state. The other waits use Qt's
// default of five seconds.
constexpr int sessionTimeoutMs = 15000;
// The driver's own class, as vivid has one.
constexpr quint32 testClass = 0x00f00000;
// The class heading's own id, 0x00f00001, below the controls of the class, which start at
// 0x00f00900.
constexpr quint32 testClassControl = testClass | 1;
constexpr quint32 integerId = testClass | 0x900;
constexpr quint32 integer64Id = testClass | 0x901;
constexpr quint32 switchId = testClass | 0x902;
constexpr quint32 menuId = testClass | 0x903;
constexpr quint32 integerMenuId = testClass | 0x904;
constexpr quint32 buttonId = testClass | 0x905;
constexpr quint32 textId = testClass | 0x906;
constexpr quint32 bitmaskId = testClass | 0x907;
constexpr quint32 readOnlyId = testClass | 0x908;

// Starting state of the model camera, which the tests compare against literally, so a changed
// value or range here must be changed there too. The class entry carries the group title for the
// controls of its class. Brightness and the power line control have no such entry here.
QList<ModelControl> everyType()
{
    // A menu's last argument is a V4L2 item index, not a position in the list: 3 selects "Menu
    // Item 3", the second entry. For the integer menu, 1 selects the item whose number is 42.
    return {
        labelled(integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 1, 128), "Brightness"),
        labelled(menuControl("power_line_frequency", V4L2_CID_POWER_LINE_FREQUENCY,
                             { { 0, "Disabled" }, { 1, "50 Hz" }, { 2, "60 Hz" } }, 1),
                 "Power Line Frequency"),
        classControl("Test Controls", testClassControl),
        labelled(integerControl("integer", integerId, -100, 100, 5, 10), "Integer 32 Bits"),
        labelled(integer64Control("integer_64_bits", integer64Id, std::numeric_limits<qint64>::min(),
                                  std::numeric_limits<qint64>::max(), 1, 1LL << 40),
                 "Integer 64 Bits"),
        labelled(booleanControl("boolean", switchId, true), "Boolean"),
        // Item 2 is a hole: the driver answers nothing for it.
        labelled(menuControl("menu", menuId, { { 1, "Menu Item 1" }, { 3, "Menu Item 3" }, { 4, "Menu Item 4" } }, 3),
                 "Menu"),
        labelled(integerMenuControl("integer_menu", integerMenuId, { { 0, 1 }, { 1, 42 }, { 2, -7 } }, 1),
                 "Integer Menu"),
        labelled(buttonControl("button", buttonId), "Button"),
        labelled(stringControl("string", textId, 8, "abc"), "String"),
        labelled(bitmaskControl("bitmask", bitmaskId, 0x8000ffff, 0x8002), "Bitmask"),
        labelled(integerControl("read_only", readOnlyId, 0, 10, 1, 7, V4L2_CTRL_FLAG_READ_ONLY), "Read Only"),
    };
}

// Borrowed pointers into one row of the panel, valid only while the window keeps that row. A
// member stays null when the row has no such widget, which is how the tests tell one kind of row
// from another.
struct OtherRow
{
    QWidget *row = nullptr;
    // Title of the group box directly around the row, empty if the parent is something else.
    QString group;
    QSpinBox *spinBox = nullptr;
    QSlider *slider = nullptr;
    QLineEdit *line = nullptr;
    QCheckBox *check = nullptr;
    QComboBox *combo = nullptr;
    QPushButton *button = nullptr;
    QLabel *value = nullptr; // the value of a control that is only shown
};

// The row of a control beyond the named ones, found by the driver's name.
OtherRow otherRow(QWidget &window, const QString &name)
{
    // Searches the whole widget tree afresh on each call, so rows on a tab that is not in front
    // are found too.
    for (QWidget *row : window.findChildren<QWidget *>(QStringLiteral("otherControlRow"))) {
        // The first label must be the name. The match is exact, so "Menu" does not pick up the
        // "Integer Menu" row.
        const QList<QLabel *> labels = row->findChildren<QLabel *>();
        if (labels.isEmpty() || labels.first()->text() != name)
            continue;
        OtherRow found;
        found.row = row;
        if (auto *group = qobject_cast<QGroupBox *>(row->parentWidget()))
            found.group = group->title();
        found.spinBox = row->findChild<QSpinBox *>();
        found.slider = row->findChild<QSlider *>();
        // A spin box has a line edit inside it, so this is also set for spin box rows. A non-null
        // line alone does not mean a 64-bit control.
        found.line = row->findChild<QLineEdit *>();
        found.check = row->findChild<QCheckBox *>();
        found.combo = row->findChild<QComboBox *>();
        found.button = row->findChild<QPushButton *>();
        // A second label exists where the value is shown as text.
        if (labels.size() > 1)
            found.value = labels.at(1);
        return found;
    }
    // No row of that name: every pointer is null and the group is empty.
    return {};
}

// Texts in the order shown, so one comparison covers missing, extra and misplaced items.
QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int row = 0; row < combo->count(); ++row)
        texts.append(combo->itemText(row));
    return texts;
}
} // namespace

// Qt Test runs initTestCase once, then init and cleanup around each test, so each test gets fresh
// settings, a fresh model and its own window. The simulated camera is set up once and shared by
// all tests.
class TestV4l2ControlPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyTypeHasItsRow();
    void rowsWriteTheCamera();
    void rowsFollowTheCameraInPlace();
    void presetsHoldEveryWritableControl();
    void aCameraStreamedElsewhereComesBackByItself();

private:
    void openWindow();

    // Shared with the back end, so a test can read what was written and change values behind the
    // window's back.
    std::shared_ptr<V4l2DeviceModel> model;
    std::unique_ptr<MainWindow> window;
};

void TestV4l2ControlPanel::initTestCase()
{
    SimulatedCameras::useOwnRegistry();
    SimulatedCameras::setCamerasAtStart({ SimulatedCamera{ cameraName, { QStringLiteral("YUY2:640x480@30") }, true } });
    QVERIFY(SimulatedCameras::isAvailable());
    // Captures this, not the pointer: the model does not exist yet, and init replaces it before
    // each test. The member is read when the factory is called, so each window gets the current
    // model.
    setNativeCameraControlsFactory([this] { return createV4l2CameraControls(model); });
}

void TestV4l2ControlPanel::init()
{
    // Otherwise a preset saved by one test would still be there for the next.
    clearSettings();
    model = std::make_shared<V4l2DeviceModel>();
    model->addDevice(node, cameraName.toUtf8()).controls = everyType();
}

void TestV4l2ControlPanel::cleanup()
{
    // The window goes first, while its model is still the current one. Cleanup also runs after a
    // failed test, so no window is left over.
    window.reset();
    // The camera outlives the test, so a stall left on by a failure would reach the tests that
    // follow.
    SimulatedCameras::setStalled(cameraName, false);
}

void TestV4l2ControlPanel::openWindow()
{
    window = std::make_unique<MainWindow>();
    MainWindowTestAccess access{ *window };
    // The badge text means the preview is running, which the simulated camera must reach first.
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), sessionTimeoutMs);
    // A running preview does not prove that the controls have been read. Waiting for them and for
    // an idle channel lets tests look up rows and change values from a settled state.
    QTRY_VERIFY(access.controlKeeper()->hasControls() && access.controlChannel().isIdle());
}

void TestV4l2ControlPanel::everyTypeHasItsRow()
{
    openWindow();
    MainWindowTestAccess access{ *window };

    // The named control keeps its row; the rest are on a tab of their own.
    QVERIFY(PanelRows::findRow(access, QStringLiteral("亮度")).widget);
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("parameterTabs"));
    // The tab for the other controls is the last of three, hence index 2 below.
    QCOMPARE(tabs->count(), 3);
    QVERIFY(tabs->isTabVisible(2));
    QCOMPARE(tabs->tabText(2), QStringLiteral("更多参数"));

    const OtherRow power = otherRow(*window, QStringLiteral("Power Line Frequency"));
    QCOMPARE(power.group, QStringLiteral("User Controls"));
    QCOMPARE(itemTexts(power.combo), (QStringList{ "Disabled", "50 Hz", "60 Hz" }));
    QCOMPARE(power.combo->currentText(), QStringLiteral("50 Hz"));

    const OtherRow integer = otherRow(*window, QStringLiteral("Integer 32 Bits"));
    QCOMPARE(integer.group, QStringLiteral("Test Controls"));
    QCOMPARE(integer.spinBox->minimum(), -100);
    QCOMPARE(integer.spinBox->maximum(), 100);
    QCOMPARE(integer.spinBox->singleStep(), 5);
    QCOMPARE(integer.spinBox->value(), 10);
    QCOMPARE(integer.slider->value(), 10);

    // The value is 1099511627776, beyond the int range of a QSpinBox, so this control is edited as
    // text.
    const OtherRow integer64 = otherRow(*window, QStringLiteral("Integer 64 Bits"));
    QCOMPARE(integer64.line->text(), QString::number(1LL << 40));
    QCOMPARE(otherRow(*window, QStringLiteral("Boolean")).check->isChecked(), true);

    // The hole leaves no blank entry: item 3 sits at row 1, so row and item index differ.
    const OtherRow menu = otherRow(*window, QStringLiteral("Menu"));
    QCOMPARE(itemTexts(menu.combo), (QStringList{ "Menu Item 1", "Menu Item 3", "Menu Item 4" }));
    QCOMPARE(menu.combo->currentText(), QStringLiteral("Menu Item 3"));
    const OtherRow integerMenu = otherRow(*window, QStringLiteral("Integer Menu"));
    QCOMPARE(itemTexts(integerMenu.combo), (QStringList{ "1", "42", "-7" }));
    QCOMPARE(integerMenu.combo->currentText(), QStringLiteral("42"));

    QVERIFY(otherRow(*window, QStringLiteral("Button")).button);
    QCOMPARE(otherRow(*window, QStringLiteral("String")).value->text(), QStringLiteral("abc"));
    // The value 0x8002 is padded to eight hex digits.
    QCOMPARE(otherRow(*window, QStringLiteral("Bitmask")).value->text(), QStringLiteral("0x00008002"));
    const OtherRow readOnly = otherRow(*window, QStringLiteral("Read Only"));
    QCOMPARE(readOnly.value->text(), QStringLiteral("7"));
    QVERIFY(!readOnly.spinBox);
}

void TestV4l2ControlPanel::rowsWriteTheCamera()
{
    openWindow();
    MainWindowTestAccess access{ *window };

    const OtherRow menu = otherRow(*window, QStringLiteral("Menu"));
    // Setting the index from code does not emit activated, which Qt sends only for a user's
    // choice, so the test emits it. Row 2 is "Menu Item 4", and the camera must receive 4, not 2.
    menu.combo->setCurrentIndex(2);
    emit menu.combo->activated(2);
    otherRow(*window, QStringLiteral("Boolean")).check->click();
    // On the control's step grid: -100 plus 13 steps of 5 is -35.
    otherRow(*window, QStringLiteral("Integer 32 Bits")).spinBox->setValue(-35);
    const OtherRow integer64 = otherRow(*window, QStringLiteral("Integer 64 Bits"));
    // Below the 32-bit range, so a value narrowed on the way would not compare equal. setText does
    // not emit editingFinished, so that is sent by hand as well.
    integer64.line->setText(QStringLiteral("-9000000000"));
    emit integer64.line->editingFinished();
    otherRow(*window, QStringLiteral("Button")).button->click();
    // The writes pass through the channel, so the model is read only once it is idle.
    QTRY_VERIFY(access.controlChannel().isIdle());

    QCOMPARE(model->value(node, menuId), 4);
    QCOMPARE(model->value(node, switchId), 0);
    QCOMPARE(model->value(node, integerId), -35);
    QCOMPARE(model->value(node, integer64Id), -9000000000LL);
    // A button has no value to read back, so the log of writes shows the press.
    QVERIFY(model->writes().contains(QStringLiteral("button 1")));
}

void TestV4l2ControlPanel::rowsFollowTheCameraInPlace()
{
    openWindow();
    const OtherRow before = otherRow(*window, QStringLiteral("Menu"));
    // Turns null if the widget is destroyed, which would reveal a rebuilt row.
    const QPointer<QWidget> row = before.row;

    model->changeFromOutside(node, menuId, 1);
    // Read through the pointer taken before the change, so the same combo box must show the new
    // item.
    QTRY_COMPARE(before.combo->currentText(), QStringLiteral("Menu Item 1"));
    model->changeFromOutside(node, integerId, 55);
    QTRY_COMPARE(otherRow(*window, QStringLiteral("Integer 32 Bits")).spinBox->value(), 55);
    // Inactive (another control rules it): shown, not editable, until active again.
    model->changeFlagsFromOutside(node, integerId, V4L2_CTRL_FLAG_INACTIVE);
    QTRY_VERIFY(!otherRow(*window, QStringLiteral("Integer 32 Bits")).row->findChild<QSpinBox *>()->isEnabled());
    model->changeFlagsFromOutside(node, integerId, 0);
    QTRY_VERIFY(otherRow(*window, QStringLiteral("Integer 32 Bits")).spinBox->isEnabled());
    QVERIFY(row); // updated, never rebuilt
    QCOMPARE(otherRow(*window, QStringLiteral("Menu")).row, row.data());
}

void TestV4l2ControlPanel::presetsHoldEveryWritableControl()
{
    openWindow();
    MainWindowTestAccess access{ *window };
    access.saveNativePreset();
    const QString group = access.presetGroup() + QLatin1Char('/');
    QSettings settings;
    // Reads one entry of a control's stored preset. The id is written as eight hex digits, so the
    // menu's value is under "v4l2-00f00903/value" within the preset group.
    const auto stored = [&](quint32 id, const char *entry) {
        return settings.value(group + QStringLiteral("v4l2-%1/").arg(id, 8, 16, QLatin1Char('0')) + QLatin1String(entry));
    };
    // The item index is stored, not the row. A missing entry would convert to 0, so the non-zero
    // values expected here also prove that the entries exist.
    QCOMPARE(stored(menuId, "value").toLongLong(), 3);
    QCOMPARE(stored(menuId, "name").toString(), QStringLiteral("Menu"));
    QCOMPARE(stored(integer64Id, "value").toLongLong(), 1LL << 40);
    QCOMPARE(stored(switchId, "value").toLongLong(), 1);
    QCOMPARE(stored(V4L2_CID_POWER_LINE_FREQUENCY, "value").toLongLong(), 1);
    // Nothing to keep of what can only be read or pressed.
    for (const quint32 id : { buttonId, textId, bitmaskId, readOnlyId })
        QVERIFY2(!stored(id, "value").isValid(), qPrintable(QString::number(id, 16)));

    // Changed by another program, then the preset applied: back as saved.
    model->changeFromOutside(node, menuId, 1);
    model->changeFromOutside(node, integer64Id, 5);
    model->changeFromOutside(node, V4L2_CID_POWER_LINE_FREQUENCY, 2);
    // Waits until the panel has taken in the outside change, so that loading the preset starts
    // from values known to differ.
    QTRY_COMPARE(otherRow(*window, QStringLiteral("Menu")).combo->currentText(), QStringLiteral("Menu Item 1"));
    access.loadNativePreset();
    QTRY_VERIFY(access.controlChannel().isIdle());
    QCOMPARE(model->value(node, menuId), 3);
    QCOMPARE(model->value(node, integer64Id), 1LL << 40);
    QCOMPARE(model->value(node, V4L2_CID_POWER_LINE_FREQUENCY), 1);
    QTRY_COMPARE(otherRow(*window, QStringLiteral("Menu")).combo->currentText(), QStringLiteral("Menu Item 3"));

    // Restore goes back to what was found at open, all of it.
    otherRow(*window, QStringLiteral("Integer 32 Bits")).spinBox->setValue(90);
    // The 90 must have reached the camera before the reset, or the check for 10 would prove
    // nothing.
    QTRY_VERIFY(access.controlChannel().isIdle());
    access.resetNativeControls();
    QTRY_VERIFY(access.controlChannel().isIdle());
    QCOMPARE(model->value(node, integerId), 10);
    QCOMPARE(model->value(node, switchId), 1);
}

// Another program streams from the camera and Qt's back end says nothing: the
// camera runs and no picture comes. The window says who has the camera, gives
// no replugging advice, and the picture comes back by itself once the other
// program lets go.
void TestV4l2ControlPanel::aCameraStreamedElsewhereComesBackByItself()
{
    // Both are set before the window exists, so it meets the busy camera at its first start.
    // openWindow cannot be used, as it waits for a preview that will not come.
    model->setStreamedElsewhere(node, true);
    QVERIFY(SimulatedCameras::setStalled(cameraName, true));
    window = std::make_unique<MainWindow>();
    MainWindowTestAccess access{ *window };

    const QString inUse = QStringLiteral("摄像头正被其他程序使用。关闭那个程序后会自动恢复。");
    QTRY_COMPARE_WITH_TIMEOUT(access.statusLabel()->text(), inUse, sessionTimeoutMs);
    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  摄像头错误"));
    // Said for as long as it lasts: no retries that give up, no session that
    // would hold the camera once the other program lets go.
    QTest::qWait(2 * CameraUseWatch::lookIntervalMs + 2000);
    QCOMPARE(access.statusLabel()->text(), inUse);
    // No camera object may exist while the other program streams.
    QVERIFY(!access.camera());

    // Both conditions are lifted and nothing in the window is touched, so the preview can only
    // return through the window's own watching.
    model->setStreamedElsewhere(node, false);
    QVERIFY(SimulatedCameras::setStalled(cameraName, false));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), sessionTimeoutMs);
}

ORVANTA_TEST_MAIN(TestV4l2ControlPanel)
#include "tst_v4l2controlpanel.moc"
