// How MacCameraControls finds the CoreMediaIO device for a Qt camera and which
// of its feature controls it offers, driven against the in-memory stand-in.

#include "standinworld.h"

#include "hardware/coremediaio/maccameracontrols.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QtTest>

#include <functional>
#include <limits>
#include <set>

using namespace StandInWorld;

namespace {

// The placeholder takes the description passed to open(). The tests compare whole messages, so
// these texts must match the back end's word for word.
const QString notFoundPattern = QString::fromUtf8("CoreMediaIO 未找到与“%1”匹配的摄像头");
const QString noUsableControlsText = QString::fromUtf8("摄像头驱动没有通过 macOS CoreMediaIO 公布标准可调参数");
// Left in lastError() by an open() that succeeded: the id was given but matched no device, and the
// name decided. The first placeholder takes the id, the second the name.
const QString boundByNamePattern = QString::fromUtf8("CoreMediaIO 未找到标识为“%1”的摄像头，已按名称“%2”匹配");

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// All but Usable and Absent describe an exposure control that exists but cannot serve, so the
// shutter control has to take its place.
enum class ExposureState { Usable, Absent, FlatRange, InfiniteRange, NotSettable, RangeUnreadable };
// Ways in which a single brightness control can be spoilt: by what it holds, by a query that
// fails, or by a read that delivers fewer bytes than asked for.
enum class Flaw {
    FlatRange,
    InvertedRange,
    NaNMinimum,
    NaNMaximum,
    InfiniteMaximum,
    InfiniteMinimum,
    ValueNotSettable,
    SettableQueryFails,
    RangeReadFails,
    RangeShortRead,
    ValueReadFails,
    ValueShortRead,
    ClassUnreadable,
    ClassShortRead,
};
enum class ModeFault { None, SettableQueryFails, ShortRead };
// Four ways for a device to end up with an empty name, which the back end must treat alike.
enum class Nameless { Unreadable, NullReference, ConversionFails, EmptyName };
enum class NoControls {
    NoOwnedObjects,
    OnlyAStream,
    OwnedListUnreadable,
    OwnedListSizeFails,
    OwnedListOddSize,
    AllUnusable,
};
// Ways for the search to end without a device, although all but the first add a camera of the
// wanted name.
enum class ListProblem { NoDevices, SizeQueryFails, SizeNotMultipleOfFour, ListReadFails, DeviceIdZero };


// The second argument limits how many calls fail; with 9, for example, the tenth succeeds.
Fault failing(OSStatus status = kCMIOHardwareUnspecifiedError, int times = -1)
{
    Fault fault;
    fault.status = status;
    fault.times = times;
    return fault;
}

// Leaves the status alone and changes only the byte count that comes back: the size reported by a
// size query, or the amount delivered by a read.
Fault shortCount(UInt32 bytes)
{
    Fault fault;
    fault.byteCount = bytes;
    return fault;
}

// One control beyond the twelve, added to a camera, and the row it makes
// (describeExtra), or none.
struct ExtraCase
{
    const char *name;
    // Called after the camera already has a brightness control, so the case needs to add only its
    // own.
    std::function<void(CMIOObjectID camera)> add;
    const char *row; // nullptr: not shown
};

// Takes the control by value and returns it, so that it can be wrapped around featureControl()
// within one expression.
FeatureControl withName(FeatureControl control, const char *name)
{
    control.name = name;
    return control;
}

// Both the data function and the test function use this table, the second by the index from the
// first, so both must see the same order. It is built once, at the first call.
const std::vector<ExtraCase> &extraCases()
{
    // The rows show how a range is turned into integers. Whole ends give whole units, so 0.75 in
    // 0..1 becomes 1. Ends with a fraction give hundredths: 0..2.5 becomes 0..250 and 0.25 becomes
    // 25. An end too large for 32 bits makes the type Integer64, and a value outside is limited to
    // the range, 12 in -10..10 becoming 10.
    static const std::vector<ExtraCase> cases{
        { "pan, named by its driver",
          [](CMIOObjectID camera) { addControl(camera, withName(featureControl("pan ", -180.0, 180.0, 30.0f), "Pan")); },
          "cmio-70616e20-676c6f62-0 \"Pan\" [Feature Controls] Integer -180..180 value 30" },
        { "iris without a name of its own",
          [](CMIOObjectID camera) { addControl(camera, featureControl("iris", 0.0, 10.0, 4.0f)); },
          "cmio-69726973-676c6f62-0 \"Iris\" [Feature Controls] Integer 0..10 value 4" },
        { "driver's own class in another scope and element",
          [](CMIOObjectID camera) {
              // The class has no known label and the control no name, so the four-character code
              // itself is shown.
              FeatureControl control = featureControl("abcd", -5.0, 5.0, -5.0f);
              // Scope and element are part of the id: "inpt" appears as 696e7074, followed by the
              // element 2.
              control.scope = fourCharCode("inpt");
              control.element = 2;
              addControl(camera, control);
          },
          "cmio-61626364-696e7074-2 \"abcd\" [Feature Controls] Integer -5..5 value -5" },
        { "power-line frequency that can only be read",
          [](CMIOObjectID camera) {
              FeatureControl control = featureControl("pwfq", 0.0, 2.0, 1.0f);
              // Beyond the twelve, a value that can only be read keeps its row and is marked
              // read-only.
              control.valueSettable = false;
              addControl(camera, control);
          },
          "cmio-70776671-676c6f62-0 \"Power Line Frequency\" [Feature Controls] Integer 0..2 value 1 read-only" },
        { "noise reduction in automatic mode",
          [](CMIOObjectID camera) {
              FeatureControl control = featureControl("s2nr", 0.0, 100.0, 20.0f);
              control.hasAutomaticMode = true;
              control.automaticMode = 1;
              addControl(camera, control);
          },
          "cmio-73326e72-676c6f62-0 \"Noise Reduction\" [Feature Controls] Integer 0..100 value 20 automatic" },
        { "fractional range in hundredths",
          [](CMIOObjectID camera) { addControl(camera, featureControl("whlv", 0.0, 2.5, 0.25f)); },
          "cmio-77686c76-676c6f62-0 \"White Level\" [Feature Controls] Integer 0..250 value 25" },
        { "whole ends: whole units",
          [](CMIOObjectID camera) { addControl(camera, featureControl("bklv", 0.0, 1.0, 0.75f)); },
          "cmio-626b6c76-676c6f62-0 \"Black Level\" [Feature Controls] Integer 0..1 value 1" },
        { "half-unit ends on their hundredths",
          [](CMIOObjectID camera) { addControl(camera, featureControl("rola", -0.5, 0.5, 0.0f)); },
          "cmio-726f6c61-676c6f62-0 \"Roll Absolute\" [Feature Controls] Integer -50..50 value 0" },
        { "range beyond 32 bits",
          [](CMIOObjectID camera) { addControl(camera, featureControl("opft", 0.0, 1e10, 3.0f)); },
          "cmio-6f706674-676c6f62-0 \"Optical Filter\" [Feature Controls] Integer64 0..10000000000 value 3" },
        { "value beyond its range",
          [](CMIOObjectID camera) { addControl(camera, featureControl("tilt", -10.0, 10.0, 12.0f)); },
          "cmio-74696c74-676c6f62-0 \"Tilt\" [Feature Controls] Integer -10..10 value 10" },
        { "flat range", [](CMIOObjectID camera) { addControl(camera, featureControl("tilt", 3.0, 3.0, 3.0f)); },
          nullptr },
        { "class unreadable",
          [](CMIOObjectID camera) {
              // Without its class the control cannot be identified, so it gets no row even though
              // its range and value are fine.
              const CMIOObjectID tilt = addControl(camera, featureControl("tilt", 0.0, 10.0, 3.0f));
              setFault(tilt, kCMIOObjectPropertyClass, Operation::GetData, failing());
          },
          nullptr },
        { "scope unreadable: global",
          [](CMIOObjectID camera) {
              const CMIOObjectID tilt = addControl(camera, featureControl("tilt", 0.0, 10.0, 3.0f));
              // An unreadable scope is taken as "glob" and an element read short as 0. Both appear
              // in the id, and the control is still shown.
              setFault(tilt, kCMIOControlPropertyScope, Operation::GetData, failing());
              setFault(tilt, kCMIOControlPropertyElement, Operation::GetData, shortCount(2));
          },
          "cmio-74696c74-676c6f62-0 \"Tilt\" [Feature Controls] Integer 0..10 value 3" },
        { "data source selector, items by id",
          [](CMIOObjectID camera) {
              // The items are given as 7, 2 and shown as 2, 7: the menu is sorted by item id, and
              // the lowest and highest ids form the range.
              addSelectorControl(camera, selectorControl("dsrc", { { 7, "Composite" }, { 2, "S-Video" } }, 7));
          },
          "cmio-64737263-676c6f62-0 \"Data Source\" [Selector Controls] Menu 2..7 value 7 | 2 S-Video | 7 Composite" },
        { "selector of a driver's own class, an item without a name",
          [](CMIOObjectID camera) {
              SelectorControl control = selectorControl("mode", { { 1, "Wide" }, { 2, "Narrow" } }, 1);
              control.name = "Field of View";
              // An item whose name cannot be read is shown with its id as its name, hence "2 2".
              control.items[1].nameReadable = false;
              addSelectorControl(camera, control);
          },
          "cmio-6d6f6465-676c6f62-0 \"Field of View\" [Selector Controls] Menu 1..2 value 1 | 1 Wide | 2 2" },
        { "selector that can only be read",
          [](CMIOObjectID camera) {
              // With a single item, minimum and maximum are both 1. A flat range rules out a
              // feature control but not a selector.
              SelectorControl control = selectorControl("dsrc", { { 1, "Only" } }, 1);
              control.settable = false;
              addSelectorControl(camera, control);
          },
          "cmio-64737263-676c6f62-0 \"Data Source\" [Selector Controls] Menu 1..1 value 1 read-only | 1 Only" },
        { "selector without items",
          [](CMIOObjectID camera) { addSelectorControl(camera, selectorControl("dsrc", {}, 0)); }, nullptr },
        { "privacy switch",
          [](CMIOObjectID camera) {
              BooleanControl control = booleanControl("prvc", 1);
              control.name = "Privacy";
              addBooleanControl(camera, control);
          },
          "cmio-70727663-676c6f62-0 \"Privacy\" [Boolean Controls] Boolean 0..1 value 1" },
        { "jack that can only be read",
          [](CMIOObjectID camera) {
              // Any value but 0 counts as on, so 3 is shown as 1.
              BooleanControl control = booleanControl("jack", 3);
              control.settable = false;
              addBooleanControl(camera, control);
          },
          "cmio-6a61636b-676c6f62-0 \"Jack\" [Boolean Controls] Boolean 0..1 value 1 read-only" },
        { "switch unreadable",
          [](CMIOObjectID camera) {
              // Unlike a switch that cannot be set, one that cannot be read has no value to show
              // and is left out.
              const CMIOObjectID led = addBooleanControl(camera, booleanControl("led ", 0));
              setFault(led, kCMIOBooleanControlPropertyValue, Operation::GetData, failing());
          },
          nullptr },
    };
    return cases;
}

} // namespace

// Each test builds its cameras in the in-memory platform first and then opens one by id or name,
// since devices and controls are read during open(). The checks then look at three things: the
// descriptors offered, the message in lastError(), and the recorded platform calls, which show
// what was asked and in what order. Where a descriptor alone cannot tell which of several controls
// was bound, the test writes a value and looks where it lands.
class TestCoreMediaIODiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void nativeValueIsNormalised_data();
    void nativeValueIsNormalised();
    void descriptorsFollowTheControlTable();

    void namesMatchIgnoringCase_data();
    void namesMatchIgnoringCase();
    void firstOfTwoSameNamedDevicesIsBound();
    void bindsTheDeviceWithTheCamerasUidElseByName_data();
    void bindsTheDeviceWithTheCamerasUidElseByName();
    void emptyDescriptionMatchesNamelessDevice_data();
    void emptyDescriptionMatchesNamelessDevice();
    void deviceListProblemsMeanNoCamera_data();
    void deviceListProblemsMeanNoCamera();
    void shortDeviceListLimitsTheWalk();
    void everyNameStringIsReleased();

    void exposureFallsBackToShutter_data();
    void exposureFallsBackToShutter();
    void unusableControlIsSkipped_data();
    void unusableControlIsSkipped();
    void onlyTheFirstControlOfAClassIsTried();
    void classIsReadAgainForEveryRow();
    void automaticMode_data();
    void automaticMode();
    void deviceWithoutUsableControls_data();
    void deviceWithoutUsableControls();
    void failedOpenForgetsThePreviousCamera_data();
    void failedOpenForgetsThePreviousCamera();
    void closeForgetsTheCameraAndPutsNothingBack();

    void everyOtherControlIsShown_data();
    void everyOtherControlIsShown();
    void controlsBeyondTheTwelveAloneAreEnough();

    void discoveryCallsComeInOrder();
    void readsUseExactSizesAndAddresses();

private:
    // Made anew in init() for each test row, so no binding or error carries over from the row
    // before.
    std::unique_ptr<NativeCameraControls> backend;
};

void TestCoreMediaIODiscovery::init()
{
    // Clears the devices, faults and recorded calls of the previous row before the new back end is
    // made.
    reset();
    backend = createMacCameraControls();
}

// The expected value is (native - minimum) / (maximum - minimum) * 1000, limited to 0..1000 and
// rounded to the nearest integer.
void TestCoreMediaIODiscovery::nativeValueIsNormalised_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<float>("native");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("middle") << -64.0 << 64.0 << 0.0f << qint64(500);
    // (63 + 64) / 128 * 1000 = 992.1875, which rounds to 992.
    QTest::newRow("992.1875 rounds down") << -64.0 << 64.0 << 63.0f << qint64(992);
    QTest::newRow("below the range") << -64.0 << 64.0 << -80.0f << qint64(0);
    QTest::newRow("above the range") << -64.0 << 64.0 << 70.0f << qint64(1000);
    QTest::newRow("at the minimum") << -64.0 << 64.0 << -64.0f << qint64(0);
    QTest::newRow("at the maximum") << -64.0 << 64.0 << 64.0f << qint64(1000);
    // NaN compares false with everything, so ordinary limiting would let it through; it has to
    // come out as the minimum. The infinities simply end up at the limits.
    QTest::newRow("not a number") << -64.0 << 64.0 << notANumber << qint64(0);
    QTest::newRow("plus infinity") << -64.0 << 64.0 << infinity << qint64(1000);
    QTest::newRow("minus infinity") << -64.0 << 64.0 << -infinity << qint64(0);
    // 1 / 16 * 1000 is exactly 62.5. Rounding half to even would give 62, so together with the
    // next row this pins down which way halves go.
    QTest::newRow("62.5 rounds away from zero") << 0.0 << 16.0 << 1.0f << qint64(63);
    QTest::newRow("312.5 rounds away from zero") << 0.0 << 16.0 << 5.0f << qint64(313);
    QTest::newRow("wide range") << 0.0 << 10000.0 << 3333.0f << qint64(333);
    // (0.75 - 0.5) / 1 * 1000 = 250: a fractional range is no special case for the twelve named
    // controls.
    QTest::newRow("fractional range") << 0.5 << 1.5 << 0.75f << qint64(250);
}

void TestCoreMediaIODiscovery::nativeValueIsNormalised()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(float, native);
    QFETCH(qint64, expected);

    const CMIOObjectID camera = addDevice("Cam");
    addControl(camera, featureControl("brit", minimum, maximum, native));

    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    const QList<NativeControlDescriptor> descriptors = backend->controls();
    QCOMPARE(descriptors.size(), 1);
    QCOMPARE(descriptors.first().value, expected);
    // The value read at open is also the one that a restore goes back to.
    QCOMPARE(descriptors.first().initialValue, expected);
}

void TestCoreMediaIODiscovery::descriptorsFollowTheControlTable()
{
    const CMIOObjectID camera = addDevice("Cam");
    // Offered in reverse, so only the table can put them in order.
    const char classes[][5] = { "fcus", "shtr", "xpsr", "zoom", "gain", "bklt", "whbl",
                                "gmma", "shrp", "satu", "hue ", "ctst", "brit" };
    // 51 of 0..255 is a fifth of the range, so each named control shows 200. The shutter, shown
    // beyond the twelve, keeps its native 51.
    for (const auto &controlClass : classes)
        addControl(camera, featureControl(controlClass, 0.0, 255.0, 51.0f));

    // The lower-case name also goes through the match that ignores case.
    QVERIFY(backend->open({}, QStringLiteral("cam")));
    QCOMPARE(backend->lastError(), QString());
    const QList<NativeControlDescriptor> descriptors = backend->controls();
    // The position of a label is the key of its control: the first is key 0, brightness, and the
    // last key 11, focus.
    const QStringList labels = QString::fromUtf8("亮度 对比度 色相 饱和度 锐度 Gamma 白平衡 背光补偿 增益 变焦 曝光 对焦")
                                       .split(QLatin1Char(' '));
    QStringList expected;
    for (int key = 0; key < labels.size(); ++key) {
        // The fields not set below keep their defaults, so the comparison also expects no
        // automatic mode for any of the controls.
        NativeControlDescriptor descriptor;
        descriptor.key = key;
        descriptor.label = labels.at(key);
        descriptor.minimum = 0;
        descriptor.maximum = 1000;
        descriptor.step = 1;
        descriptor.value = descriptor.initialValue = 200;
        expected.append(describe(descriptor));
    }
    // The shutter control is not behind the exposure row, so it has a row of its own.
    expected.append(QStringLiteral("key -1 \"Shutter\" 0..255 step 1, value 51 (initially 51), automatic 0/0/0"));
    // Compared as text and in order, so a wrong field or a wrong position shows up readably in the
    // failure message.
    QCOMPARE(describe(descriptors), expected);
}

void TestCoreMediaIODiscovery::namesMatchIgnoringCase_data()
{
    QTest::addColumn<QString>("platformName");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("matches");

    QTest::newRow("same text") << QStringLiteral("USB Camera") << QStringLiteral("USB Camera") << true;
    QTest::newRow("other case") << QStringLiteral("USB Camera") << QStringLiteral("usb CAMERA") << true;
    // Needs case folding of Unicode letters; folding only A to Z would miss the accented ones.
    QTest::newRow("accented letters") << QString::fromUtf8("Caméra Été") << QString::fromUtf8("CAMÉRA ÉTÉ") << true;
    QTest::newRow("Chinese name") << QString::fromUtf8("高清摄像头 HD") << QString::fromUtf8("高清摄像头 hd") << true;
    // The whole name has to match; a name that is merely the beginning of the description is not
    // enough.
    QTest::newRow("longer description") << QStringLiteral("USB Camera") << QStringLiteral("USB Camera 2") << false;
    // Spaces count: neither side is trimmed before the comparison.
    QTest::newRow("extra space") << QStringLiteral(" USB Camera") << QStringLiteral("USB Camera") << false;
}

void TestCoreMediaIODiscovery::namesMatchIgnoringCase()
{
    QFETCH(QString, platformName);
    QFETCH(QString, description);
    QFETCH(bool, matches);

    const CMIOObjectID camera = addDevice(platformName.toStdString());
    addControl(camera, featureControl("brit", 0.0, 10.0, 5.0f));

    // One comparison serves both kinds of row: open() succeeds exactly when the names are expected
    // to match.
    QCOMPARE(backend->open({}, description), matches);
    QCOMPARE(backend->controls().size(), matches ? 1 : 0);
    QCOMPARE(backend->lastError(), matches ? QString() : notFoundPattern.arg(description));
}

void TestCoreMediaIODiscovery::firstOfTwoSameNamedDevicesIsBound()
{
    const CMIOObjectID first = addDevice("Twin");
    addControl(first, featureControl("brit", 0.0, 10.0, 5.0f));
    const CMIOObjectID second = addDevice("Twin");
    // The twins own different controls, so the keys offered tell which of the two was bound.
    addControl(second, featureControl("zoom", 0.0, 10.0, 5.0f));

    QVERIFY(backend->open({}, QStringLiteral("twin")));
    QCOMPARE(keysOf(backend->controls()), QList<int>{ Brightness });
    // The walk stops at the first match: the second name is never read.
    QVERIFY(!trace().contains(QStringLiteral("get %1 'lnam'").arg(second)));
}

void TestCoreMediaIODiscovery::bindsTheDeviceWithTheCamerasUidElseByName_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("uidsReadable");
    // The three devices own brightness, zoom and gain in that order, so a key stands for a device.
    QTest::addColumn<QList<int>>("keys"); // of the bound device; empty: none bound
    QTest::addColumn<bool>("boundByName");

    // Two webcams of one model and a third camera; Qt's id of a camera on
    // Apple platforms is the capture device's unique id.
    const QByteArray firstTwin("0x1400000046d0825");
    const QByteArray secondTwin("0x1410000046d0825");
    QTest::newRow("second twin by its UID") << secondTwin << QStringLiteral("Twin") << true << QList<int>{ Zoom } << false;
    QTest::newRow("first twin by its UID") << firstTwin << QStringLiteral("Twin") << true << QList<int>{ Brightness }
                                           << false;
    // The id belongs to "Desk" while the description names "Twin"; the id is decisive and no
    // message is left.
    QTest::newRow("the UID wins over another name")
            << QByteArray("desk-uid") << QStringLiteral("Twin") << true << QList<int>{ Gain } << false;
    // Binding by name after an id was given is a success with a notice, because with two cameras
    // of one model the wrong one may have been chosen.
    QTest::newRow("no device with that UID: first of the name")
            << QByteArray("gone-uid") << QStringLiteral("twin") << true << QList<int>{ Brightness } << true;
    QTest::newRow("UIDs unreadable: first of the name")
            << secondTwin << QStringLiteral("Twin") << false << QList<int>{ Brightness } << true;
    // With no id there was nothing that could fail to match, so the fall-back to the name leaves
    // no message.
    QTest::newRow("no id: first of the name, nothing to say")
            << QByteArray() << QStringLiteral("Twin") << true << QList<int>{ Brightness } << false;
    QTest::newRow("neither UID nor name") << QByteArray("gone-uid") << QStringLiteral("Absent") << true << QList<int>{}
                                          << false;
}

void TestCoreMediaIODiscovery::bindsTheDeviceWithTheCamerasUidElseByName()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, description);
    QFETCH(bool, uidsReadable);
    QFETCH(QList<int>, keys);
    QFETCH(bool, boundByName);

    // Returns the id of the control, not of the camera, so that a write can be checked on it
    // afterwards.
    const auto addCamera = [uidsReadable](const char *name, const char *uid, const char (&controlClass)[5]) {
        Device device;
        device.name = name;
        device.uid = uid;
        device.uidReadable = uidsReadable;
        const CMIOObjectID camera = addDevice(device);
        return addControl(camera, featureControl(controlClass, 0.0, 10.0, 5.0f));
    };
    const CMIOObjectID firstBrightness = addCamera("Twin", "0x1400000046d0825", "brit");
    addCamera("Twin", "0x1410000046d0825", "zoom");
    addCamera("Desk", "desk-uid", "gain");

    const bool opened = backend->open(id, description);

    QCOMPARE(opened, !keys.isEmpty());
    QCOMPARE(keysOf(backend->controls()), keys);
    if (!opened)
        QCOMPARE(backend->lastError(), notFoundPattern.arg(description));
    else if (boundByName)
        QCOMPARE(backend->lastError(), boundByNamePattern.arg(QString::fromUtf8(id), description));
    else
        QCOMPARE(backend->lastError(), QString());
    // Without an id nothing but the names is asked for.
    if (id.isEmpty())
        QVERIFY(callsTo(Function::GetPropertyData, kCMIODevicePropertyDeviceUID).empty());
    // Brightness belongs to the first twin only. The write makes sure the binding leads to that
    // device: 1000 is the top of 0..10, so the control must hold 10.
    if (keys == QList<int>{ Brightness }) {
        QVERIFY(backend->setValue(Brightness, 1000));
        QCOMPARE(control(firstBrightness).nativeValue, 10.0f);
    }
    // Names and UIDs arrive as string references that the back end has to release, whether or not
    // the device matched.
    QCOMPARE(liveStrings(), std::size_t(0));
    QCOMPARE(badStringUses(), std::size_t(0));
}

void TestCoreMediaIODiscovery::emptyDescriptionMatchesNamelessDevice_data()
{
    QTest::addColumn<int>("nameless");

    QTest::newRow("name unreadable") << int(Nameless::Unreadable);
    QTest::newRow("name is a null reference") << int(Nameless::NullReference);
    QTest::newRow("name conversion fails") << int(Nameless::ConversionFails);
    QTest::newRow("name empty") << int(Nameless::EmptyName);
}

void TestCoreMediaIODiscovery::emptyDescriptionMatchesNamelessDevice()
{
    QFETCH(int, nameless);

    // Stands first in the device list, so an empty description must pass over a device with a real
    // name instead of taking whatever comes first.
    const CMIOObjectID named = addDevice("Named");
    addControl(named, featureControl("brit", 0.0, 10.0, 5.0f));
    Device device;
    // Set even where the name cannot be read, so that the later search for "Hidden" would succeed
    // if the text leaked through.
    device.name = "Hidden";
    switch (Nameless(nameless)) {
    case Nameless::Unreadable:
        device.nameReadable = false;
        break;
    case Nameless::NullReference:
        device.nameIsNull = true;
        break;
    case Nameless::ConversionFails:
        device.nameConversionFails = true;
        break;
    case Nameless::EmptyName:
        // Here the name is read properly and simply is empty, with the same outcome as the three
        // failures.
        device.name.clear();
        break;
    }
    const CMIOObjectID hidden = addDevice(device);
    addControl(hidden, featureControl("zoom", 0.0, 10.0, 5.0f));

    QVERIFY(backend->open({}, QString()));
    QCOMPARE(keysOf(backend->controls()), QList<int>{ Zoom });

    // Its name is empty however it is stored, so nothing else reaches it.
    QVERIFY(!backend->open({}, QStringLiteral("Hidden")));
    QCOMPARE(backend->lastError(), notFoundPattern.arg(QStringLiteral("Hidden")));
    // The failed search leaves nothing behind that would keep the next open() from working.
    QVERIFY(backend->open({}, QStringLiteral("Named")));
    QCOMPARE(keysOf(backend->controls()), QList<int>{ Brightness });

    // Covers the difficult cases as well: a null reference must not be used as a string, and a
    // string whose conversion failed must still be released.
    QCOMPARE(liveStrings(), std::size_t(0));
    QCOMPARE(badStringUses(), std::size_t(0));
}

void TestCoreMediaIODiscovery::deviceListProblemsMeanNoCamera_data()
{
    QTest::addColumn<int>("problem");

    QTest::newRow("no devices") << int(ListProblem::NoDevices);
    QTest::newRow("size query fails") << int(ListProblem::SizeQueryFails);
    QTest::newRow("size not a multiple of four") << int(ListProblem::SizeNotMultipleOfFour);
    QTest::newRow("list read fails") << int(ListProblem::ListReadFails);
    QTest::newRow("matching device has id 0") << int(ListProblem::DeviceIdZero);
}

void TestCoreMediaIODiscovery::deviceListProblemsMeanNoCamera()
{
    QFETCH(int, problem);

    // Without an id the platform model picks one; an explicit id is needed only for the device
    // numbered 0.
    const auto addCamera = [](std::optional<CMIOObjectID> id) {
        Device device;
        device.name = "Cam";
        const CMIOObjectID camera = addDevice(device, id);
        addControl(camera, featureControl("brit", 0.0, 10.0, 5.0f));
    };
    const CMIOObjectPropertySelector devices = kCMIOHardwarePropertyDevices;
    switch (ListProblem(problem)) {
    case ListProblem::NoDevices:
        break;
    case ListProblem::SizeQueryFails:
        addCamera(std::nullopt);
        // The camera is there and has the right name, but without the size the list cannot be
        // read.
        setFault(kCMIOObjectSystemObject, devices, Operation::GetDataSize, failing());
        break;
    case ListProblem::SizeNotMultipleOfFour:
        addCamera(std::nullopt);
        // Device ids take four bytes, so six bytes are one and a half ids. Such a size makes the
        // whole list unusable, including the first id.
        setFault(kCMIOObjectSystemObject, devices, Operation::GetDataSize, shortCount(6));
        break;
    case ListProblem::ListReadFails:
        addCamera(std::nullopt);
        setFault(kCMIOObjectSystemObject, devices, Operation::GetData, failing());
        break;
    case ListProblem::DeviceIdZero:
        // 0 is kCMIOObjectUnknown, which names no object; the walk ends there even though another
        // device follows.
        addCamera(kCMIOObjectUnknown);
        addCamera(std::nullopt); // same name, but the walk has stopped before it
        break;
    }

    QVERIFY(!backend->open({}, QStringLiteral("Cam")));
    QCOMPARE(backend->lastError(), QString::fromUtf8("CoreMediaIO 未找到与“Cam”匹配的摄像头"));
    QVERIFY(backend->controls().isEmpty());
    // With no device found, the search must stop before asking for controls.
    QVERIFY(callsTo(Function::GetPropertyData, kCMIOObjectPropertyOwnedObjects).empty());
}

void TestCoreMediaIODiscovery::shortDeviceListLimitsTheWalk()
{
    const CMIOObjectID first = addDevice("First");
    addControl(first, featureControl("brit", 0.0, 10.0, 5.0f));
    const CMIOObjectID second = addDevice("Second");
    addControl(second, featureControl("brit", 0.0, 10.0, 5.0f));
    // The size query still announces two ids, but the read delivers only four bytes. The walk has
    // to go by what was delivered, as the rest of the buffer holds no ids from the platform.
    setFault(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices, Operation::GetData, shortCount(4));

    QVERIFY(!backend->open({}, QStringLiteral("Second")));
    // Only the one id that came back is walked.
    QCOMPARE(callsTo(Function::GetPropertyData, kCMIOObjectPropertyName).size(), std::size_t(1));
    QVERIFY(!trace().contains(QStringLiteral("get %1 'lnam'").arg(second)));
    // The fault is still in place: the one id that does arrive can be bound.
    QVERIFY(backend->open({}, QStringLiteral("First")));
}

void TestCoreMediaIODiscovery::everyNameStringIsReleased()
{
    addDevice("Alpha");
    Device garbled;
    garbled.name = "Beta";
    // The string is handed out but cannot be converted, and it must be released all the same.
    garbled.nameConversionFails = true;
    addDevice(garbled);
    // Added last, so the names of the two devices before it are read as well.
    const CMIOObjectID camera = addDevice(std::string("Gamma \xCE\xB3 \xF0\x9F\x93\xB7")); // γ and a camera emoji
    addControl(camera, featureControl("brit", 0.0, 10.0, 5.0f));

    // Differs from the device's name in the case of a Greek letter too, and the emoji lies outside
    // the 16-bit range of QChar, so it has to survive as a surrogate pair.
    QVERIFY(backend->open({}, QString::fromUtf8("GAMMA Γ \xF0\x9F\x93\xB7")));
    // One string for each device, three altogether; the same number of releases is expected below.
    QCOMPARE(stringsHandedOut(), std::size_t(3));
    QCOMPARE(liveStrings(), std::size_t(0));
    QCOMPARE(badStringUses(), std::size_t(0));
    QCOMPARE(trace().count(QStringLiteral("release")), 3);
}

// The exposure row has two candidates, "xpsr" and then "shtr". The last column is the class
// expected behind the key, or empty if there is none.
void TestCoreMediaIODiscovery::exposureFallsBackToShutter_data()
{
    QTest::addColumn<int>("exposure");
    QTest::addColumn<bool>("shutterPresent");
    QTest::addColumn<QString>("boundClass");

    QTest::newRow("exposure beats shutter") << int(ExposureState::Usable) << true << QStringLiteral("xpsr");
    QTest::newRow("exposure alone") << int(ExposureState::Usable) << false << QStringLiteral("xpsr");
    QTest::newRow("no exposure control") << int(ExposureState::Absent) << true << QStringLiteral("shtr");
    QTest::newRow("flat exposure range") << int(ExposureState::FlatRange) << true << QStringLiteral("shtr");
    QTest::newRow("infinite exposure range") << int(ExposureState::InfiniteRange) << true << QStringLiteral("shtr");
    QTest::newRow("exposure not settable") << int(ExposureState::NotSettable) << true << QStringLiteral("shtr");
    QTest::newRow("exposure range unreadable") << int(ExposureState::RangeUnreadable) << true << QStringLiteral("shtr");
    // Without a usable candidate the exposure key is simply not offered; open() still succeeds
    // thanks to brightness.
    QTest::newRow("neither usable") << int(ExposureState::FlatRange) << false << QString();
}

void TestCoreMediaIODiscovery::exposureFallsBackToShutter()
{
    QFETCH(int, exposure);
    QFETCH(bool, shutterPresent);
    QFETCH(QString, boundClass);

    const CMIOObjectID camera = addDevice("Cam");
    addControl(camera, featureControl("brit", 0.0, 10.0, 5.0f));
    // The shutter comes first among the owned objects: row order, not
    // candidate order, decides.
    const CMIOObjectID shutter =
            shutterPresent ? addControl(camera, featureControl("shtr", 0.0, 10.0, 2.0f)) : kCMIOObjectUnknown;
    CMIOObjectID exposureControl = kCMIOObjectUnknown;
    if (ExposureState(exposure) != ExposureState::Absent) {
        // 20 in 0..100 gives 200, the same as the shutter's 2 in 0..10. The value check below
        // therefore holds for both, and only the write can tell them apart.
        FeatureControl control = featureControl("xpsr", 0.0, 100.0, 20.0f);
        switch (ExposureState(exposure)) {
        case ExposureState::FlatRange:
            control.nativeMaximum = control.nativeMinimum;
            break;
        case ExposureState::InfiniteRange:
            control.nativeMaximum = std::numeric_limits<double>::infinity();
            break;
        case ExposureState::NotSettable:
            control.valueSettable = false;
            break;
        default:
            break;
        }
        exposureControl = addControl(camera, control);
        // A fault is attached to an object id, so unlike the other states it can be set only once
        // the control has been added.
        if (ExposureState(exposure) == ExposureState::RangeUnreadable)
            setFault(exposureControl, kCMIOFeatureControlPropertyNativeRange, Operation::GetData, failing());
    }

    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    const QList<NativeControlDescriptor> descriptors = backend->controls();
    QCOMPARE(int(keysOf(descriptors).count(Exposure)), boundClass.isEmpty() ? 0 : 1);
    // With no exposure descriptor, descriptorFor() would return null and the checks below could
    // not run.
    if (boundClass.isEmpty())
        return;
    QCOMPARE(descriptorFor(descriptors, Exposure)->label, QString::fromUtf8("曝光"));
    QCOMPARE(descriptorFor(descriptors, Exposure)->value, qint64(200));

    // The write shows which control is behind the key.
    clearCalls();
    QVERIFY(backend->setValue(Exposure, 1000));
    const CMIOObjectID expected = boundClass == QLatin1String("xpsr") ? exposureControl : shutter;
    // The first recorded write must go to the control that is expected to be bound.
    QCOMPARE(callsTo(Function::SetPropertyData, kCMIOFeatureControlPropertyNativeValue).at(0).object, expected);
}

void TestCoreMediaIODiscovery::unusableControlIsSkipped_data()
{
    QTest::addColumn<int>("flaw");
    // True for the two flaws that leave range and value readable and only put setting in doubt.
    // Such a control is lost as one of the twelve but still has something to show.
    QTest::addColumn<bool>("shownReadOnly"); // as a control beyond the twelve

    QTest::newRow("maximum equals minimum") << int(Flaw::FlatRange) << false;
    QTest::newRow("maximum below minimum") << int(Flaw::InvertedRange) << false;
    QTest::newRow("minimum not a number") << int(Flaw::NaNMinimum) << false;
    QTest::newRow("maximum not a number") << int(Flaw::NaNMaximum) << false;
    QTest::newRow("maximum infinite") << int(Flaw::InfiniteMaximum) << false;
    QTest::newRow("minimum infinite") << int(Flaw::InfiniteMinimum) << false;
    QTest::newRow("value not settable") << int(Flaw::ValueNotSettable) << true;
    // A failed query counts as "not settable", so the control is offered for reading only.
    QTest::newRow("settable query fails") << int(Flaw::SettableQueryFails) << true;
    QTest::newRow("range read fails") << int(Flaw::RangeReadFails) << false;
    QTest::newRow("range read short") << int(Flaw::RangeShortRead) << false;
    QTest::newRow("value read fails") << int(Flaw::ValueReadFails) << false;
    QTest::newRow("value read short") << int(Flaw::ValueShortRead) << false;
    QTest::newRow("class unreadable") << int(Flaw::ClassUnreadable) << false;
    QTest::newRow("class read short") << int(Flaw::ClassShortRead) << false;
}

void TestCoreMediaIODiscovery::unusableControlIsSkipped()
{
    QFETCH(int, flaw);
    QFETCH(bool, shownReadOnly);

    const CMIOObjectID camera = addDevice("Cam");
    const CMIOObjectID brightness = addControl(camera, featureControl("brit", 0.0, 10.0, 5.0f));
    addControl(camera, featureControl("ctst", 0.0, 10.0, 5.0f));
    addControl(camera, featureControl("fcus", 0.0, 10.0, 5.0f));

    // A reference to the control inside the platform model, so the assignments below change what
    // open() will read. The name is qualified because the local variable hides the function.
    FeatureControl &control = CoreMediaIOStandIn::control(brightness);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    switch (Flaw(flaw)) {
    case Flaw::FlatRange:
        control.nativeMaximum = control.nativeMinimum;
        break;
    case Flaw::InvertedRange:
        // The minimum is 0, so the range now runs backwards.
        control.nativeMaximum = -10.0;
        break;
    case Flaw::NaNMinimum:
        control.nativeMinimum = nan;
        break;
    case Flaw::NaNMaximum:
        control.nativeMaximum = nan;
        break;
    case Flaw::InfiniteMaximum:
        control.nativeMaximum = inf;
        break;
    case Flaw::InfiniteMinimum:
        control.nativeMinimum = -inf;
        break;
    case Flaw::ValueNotSettable:
        control.valueSettable = false;
        break;
    case Flaw::SettableQueryFails:
        setFault(brightness, kCMIOFeatureControlPropertyNativeValue, Operation::IsSettable, failing());
        break;
    case Flaw::RangeReadFails:
        setFault(brightness, kCMIOFeatureControlPropertyNativeRange, Operation::GetData, failing());
        break;
    case Flaw::RangeShortRead:
        // The range is 16 bytes, two doubles, so with 8 bytes the maximum would never have
        // arrived. The status alone does not tell, the count must be checked as well.
        setFault(brightness, kCMIOFeatureControlPropertyNativeRange, Operation::GetData, shortCount(8));
        break;
    case Flaw::ValueReadFails:
        setFault(brightness, kCMIOFeatureControlPropertyNativeValue, Operation::GetData, failing());
        break;
    case Flaw::ValueShortRead:
        // Half of a four-byte float: using it would mean taking over bytes that were not
        // delivered.
        setFault(brightness, kCMIOFeatureControlPropertyNativeValue, Operation::GetData, shortCount(2));
        break;
    case Flaw::ClassUnreadable:
        setFault(brightness, kCMIOObjectPropertyClass, Operation::GetData, failing());
        break;
    case Flaw::ClassShortRead:
        setFault(brightness, kCMIOObjectPropertyClass, Operation::GetData, shortCount(2));
        break;
    }

    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    // Contrast and focus lie on either side in the table, so one bad control must neither end the
    // walk nor disturb its neighbours.
    QCOMPARE(namedKeysOf(backend->controls()), (QList<int>{ Contrast, Focus }));
    // A value that can only be read is still shown, though not as a slider of the twelve.
    const QStringList readOnly{ QStringLiteral(
            "cmio-62726974-676c6f62-0 \"Brightness\" [Feature Controls] Integer 0..10 value 5 read-only") };
    QCOMPARE(describeExtras(backend->controls()), shownReadOnly ? readOnly : QStringList());
    // A skipped control is not an error as long as others can be used.
    QCOMPARE(backend->lastError(), QString());
    // Finding out whether a value can be set must not be done by trying to set it.
    QVERIFY(callsTo(Function::SetPropertyData, kCMIOFeatureControlPropertyNativeValue).empty());
}

void TestCoreMediaIODiscovery::onlyTheFirstControlOfAClassIsTried()
{
    const CMIOObjectID camera = addDevice("Cam");
    // First of its class, with an unreadable range. The intact second one does not take over the
    // brightness row.
    const CMIOObjectID broken = addControl(camera, featureControl("brit", 0.0, 10.0, 5.0f));
    addControl(camera, featureControl("brit", 0.0, 10.0, 5.0f));
    // The two contrast controls sit at opposite ends of the range, so the value shown, 0 or 1000,
    // tells which one was bound.
    const CMIOObjectID first = addControl(camera, featureControl("ctst", -64.0, 64.0, -64.0f));
    addControl(camera, featureControl("ctst", -64.0, 64.0, 64.0f));
    setFault(broken, kCMIOFeatureControlPropertyNativeRange, Operation::GetData, failing());

    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    const QList<NativeControlDescriptor> descriptors = backend->controls();
    QCOMPARE(namedKeysOf(descriptors), QList<int>{ Contrast });
    QCOMPARE(descriptors.first().value, qint64(0));
    // The others that can be used are shown beyond the twelve.
    QCOMPARE(describeExtras(descriptors),
             (QStringList{ QStringLiteral("cmio-62726974-676c6f62-0 \"Brightness\" [Feature Controls] Integer 0..10 value 5"),
                           QStringLiteral("cmio-63747374-676c6f62-0 \"Contrast\" [Feature Controls] Integer -64..64 value 64") }));
    // 500 is the middle of the range; the write must reach the first contrast control, which
    // confirms what the value suggested.
    QVERIFY(backend->setValue(Contrast, 500));
    QCOMPARE(callsTo(Function::SetPropertyData, kCMIOFeatureControlPropertyNativeValue).at(0).object, first);
}

void TestCoreMediaIODiscovery::classIsReadAgainForEveryRow()
{
    const CMIOObjectID camera = addDevice("Cam");
    const CMIOObjectID zoom = addControl(camera, featureControl("zoom", 0.0, 10.0, 5.0f));
    // Unreadable while the nine rows before zoom's are walked.
    setFault(zoom, kCMIOObjectPropertyClass, Operation::GetData, failing(kCMIOHardwareUnspecifiedError, 9));

    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    QCOMPARE(keysOf(backend->controls()), QList<int>{ Zoom });
}

// Automatic mode is offered only if the property exists, can be read in full and can be set. If
// one of these fails, both result columns are false, whatever mode the camera is in.
void TestCoreMediaIODiscovery::automaticMode_data()
{
    QTest::addColumn<bool>("hasMode");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("settable");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("supports");
    QTest::addColumn<bool>("automatic");

    const int none = int(ModeFault::None);
    QTest::newRow("no automatic mode") << false << true << true << 1u << none << false << false;
    QTest::newRow("automatic") << true << true << true << 1u << none << true << true;
    QTest::newRow("manual") << true << true << true << 0u << none << true << false;
    // Only 0 means manual; 3 is reported as automatic just like 1.
    QTest::newRow("any other value is automatic") << true << true << true << 3u << none << true << true;
    // The camera is in automatic mode here, but a mode that cannot be switched is not offered and
    // also not reported.
    QTest::newRow("readable, not settable") << true << true << false << 1u << none << false << false;
    QTest::newRow("settable, not readable") << true << false << true << 1u << none << false << false;
    QTest::newRow("settable query fails") << true << true << true << 1u << int(ModeFault::SettableQueryFails)
                                          << false << false;
    QTest::newRow("mode read short") << true << true << true << 1u << int(ModeFault::ShortRead) << false << false;
}

void TestCoreMediaIODiscovery::automaticMode()
{
    QFETCH(bool, hasMode);
    QFETCH(bool, readable);
    QFETCH(bool, settable);
    QFETCH(uint, mode);
    QFETCH(int, fault);
    QFETCH(bool, supports);
    QFETCH(bool, automatic);

    const CMIOObjectID camera = addDevice("Cam");
    // The value is the maximum of the range, so the descriptor shows 1000.
    FeatureControl control = featureControl("whbl", 2800.0, 6500.0, 6500.0f);
    control.hasAutomaticMode = hasMode;
    control.automaticReadable = readable;
    control.automaticSettable = settable;
    control.automaticMode = mode;
    const CMIOObjectID whiteBalance = addControl(camera, control);
    if (ModeFault(fault) == ModeFault::SettableQueryFails)
        setFault(whiteBalance, kCMIOFeatureControlPropertyAutomaticManual, Operation::IsSettable, failing());
    // One of the four bytes of the mode; the read counts as failed even though its status reports
    // no error.
    if (ModeFault(fault) == ModeFault::ShortRead)
        setFault(whiteBalance, kCMIOFeatureControlPropertyAutomaticManual, Operation::GetData, shortCount(1));

    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    const QList<NativeControlDescriptor> descriptors = backend->controls();
    QCOMPARE(descriptors.size(), 1);
    const NativeControlDescriptor &descriptor = descriptors.first();
    QCOMPARE(descriptor.supportsAutomatic, supports);
    QCOMPARE(descriptor.automatic, automatic);
    QCOMPARE(descriptor.initialAutomatic, automatic);
    // Trouble with the automatic mode costs only that mode; the control and its value stay usable.
    QCOMPARE(descriptor.value, qint64(1000));
}

void TestCoreMediaIODiscovery::deviceWithoutUsableControls_data()
{
    QTest::addColumn<int>("situation");

    QTest::newRow("owns nothing") << int(NoControls::NoOwnedObjects);
    QTest::newRow("owns only a stream") << int(NoControls::OnlyAStream);
    QTest::newRow("owned list unreadable") << int(NoControls::OwnedListUnreadable);
    QTest::newRow("owned list size fails") << int(NoControls::OwnedListSizeFails);
    QTest::newRow("owned list size odd") << int(NoControls::OwnedListOddSize);
    // Controls are present and are examined, but none of them passes, which must lead to the same
    // message as having none.
    QTest::newRow("every control unusable") << int(NoControls::AllUnusable);
}

void TestCoreMediaIODiscovery::deviceWithoutUsableControls()
{
    QFETCH(int, situation);

    const CMIOObjectID camera = addDevice("Cam");
    // Gives the camera a good control, so that in the three list cases the broken list alone is to
    // blame for the failure.
    const auto addBrightness = [camera] { addControl(camera, featureControl("brit", 0.0, 10.0, 5.0f)); };
    const CMIOObjectPropertySelector owned = kCMIOObjectPropertyOwnedObjects;
    switch (NoControls(situation)) {
    case NoControls::NoOwnedObjects:
        break;
    case NoControls::OnlyAStream:
        // A stream whose class happens to be a control class: it is not a
        // feature control, so it is not among the candidates.
        addOwnedObject(camera, fourCharCode("brit"));
        break;
    case NoControls::OwnedListUnreadable:
        addBrightness();
        setFault(camera, owned, Operation::GetData, failing());
        break;
    case NoControls::OwnedListSizeFails:
        addBrightness();
        setFault(camera, owned, Operation::GetDataSize, failing());
        break;
    case NoControls::OwnedListOddSize:
        addBrightness();
        // Six bytes are not a whole number of four-byte object ids, so the list is rejected, as
        // with the device list.
        setFault(camera, owned, Operation::GetDataSize, shortCount(6));
        break;
    case NoControls::AllUnusable:
        // A flat range and a NaN maximum: neither passes as one of the twelve, nor as a control
        // beyond them.
        addControl(camera, featureControl("brit", 1.0, 1.0, 1.0f));
        addControl(camera, featureControl("zoom", 0.0, std::numeric_limits<double>::quiet_NaN(), 1.0f));
        break;
    }

    // The device itself was found, so the message says that it has no usable controls and not that
    // there is no such camera.
    QVERIFY(!backend->open({}, QStringLiteral("Cam")));
    QCOMPARE(backend->lastError(), noUsableControlsText);
    QVERIFY(backend->controls().isEmpty());
}

// The two rows fail at different stages: before a device is found, and after it was found but
// turned out to own nothing.
void TestCoreMediaIODiscovery::failedOpenForgetsThePreviousCamera_data()
{
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<QString>("message");

    QTest::newRow("no such camera") << QStringLiteral("Gone") << notFoundPattern.arg(QStringLiteral("Gone"));
    QTest::newRow("camera without controls") << QStringLiteral("Bare") << noUsableControlsText;
}

void TestCoreMediaIODiscovery::failedOpenForgetsThePreviousCamera()
{
    QFETCH(QString, secondName);
    QFETCH(QString, message);

    const CMIOObjectID camera = addDevice("Cam");
    // Has an automatic mode, so that both a value and a mode could be written if the binding
    // survived.
    addControl(camera, automaticControl("brit", 1));
    addDevice("Bare");
    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    // Makes sure that there is a binding to be forgotten.
    QCOMPARE(backend->controls().size(), 1);

    // A failed open() does not fall back to the camera that was open before; it ends with none.
    QVERIFY(!backend->open({}, secondName));
    QCOMPARE(backend->lastError(), message);
    QVERIFY(backend->controls().isEmpty());

    // From here on the trace must stay empty: both writes below have to be refused before the
    // platform is asked anything.
    clearCalls();
    QVERIFY(!backend->setValue(Brightness, 10));
    QCOMPARE(backend->lastError(), QString::fromUtf8("找不到该摄像头参数"));
    // With no controls bound the mode is refused with a message of its own, different from the one
    // for an unknown value key.
    QVERIFY(!backend->setAutomatic(Brightness, false));
    QCOMPARE(backend->lastError(), QString::fromUtf8("摄像头不支持该参数的自动模式"));
    QCOMPARE(trace(), QStringList());
}

void TestCoreMediaIODiscovery::closeForgetsTheCameraAndPutsNothingBack()
{
    Device device;
    device.name = "Cam";
    device.uid = "cam-uid";
    const CMIOObjectID camera = addDevice(device);
    const CMIOObjectID brightness = addControl(camera, automaticControl("brit", 1));
    // The camera is found by its UID, so no notice is left in lastError().
    QVERIFY(backend->open(QByteArray("cam-uid"), QStringLiteral("Cam")));
    QVERIFY(!backend->setValue(Zoom, 10)); // leaves an error for close() to clear
    clearCalls();

    // Must clear the descriptors, the error and the listeners, yet leave the camera as it stands.
    backend->close();

    QVERIFY(backend->controls().isEmpty());
    QCOMPARE(backend->lastError(), QString());
    QCOMPARE(trace(), QStringList()); // nothing is put back
    QVERIFY(listeners().empty());
    QVERIFY(!backend->setValue(Brightness, 10));
    QCOMPARE(backend->lastError(), QString::fromUtf8("找不到该摄像头参数"));
    QVERIFY(!backend->setAutomatic(Brightness, false));
    QCOMPARE(backend->lastError(), QString::fromUtf8("摄像头不支持该参数的自动模式"));
    QCOMPARE(trace(), QStringList());
    // Read from the platform model: the refused setAutomatic() did not reach the camera, which is
    // still in automatic mode.
    QCOMPARE(control(brightness).automaticMode, UInt32(1));
}

void TestCoreMediaIODiscovery::everyOtherControlIsShown_data()
{
    addCaseRows(extraCases());
}

void TestCoreMediaIODiscovery::everyOtherControlIsShown()
{
    QFETCH(int, index);
    // The same static table that supplied the row names, so the index leads to the case of this
    // row.
    const ExtraCase &extra = extraCases()[std::size_t(index)];

    const CMIOObjectID camera = addDevice("Cam");
    // One of the twelve is present in each row, so open() succeeds even where the extra control is
    // left out and an empty list is the expected result.
    addControl(camera, featureControl("brit", 0.0, 10.0, 5.0f));
    extra.add(camera);

    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    const QList<NativeControlDescriptor> descriptors = backend->controls();
    // The extra control must not take a named key or push brightness out.
    QCOMPARE(namedKeysOf(descriptors), QList<int>{ Brightness });
    // A null row stands for a control that must not be shown at all.
    QCOMPARE(describeExtras(descriptors), extra.row ? QStringList{ QString::fromUtf8(extra.row) } : QStringList());
    // What was read at open is where a restore goes back to.
    for (const NativeControlDescriptor &descriptor : descriptors) {
        QCOMPARE(descriptor.initialValue, descriptor.value);
        QCOMPARE(descriptor.initialAutomatic, descriptor.automatic);
    }
    // Control and item names are strings that have to be released as well, also when a name could
    // not be read.
    QCOMPARE(liveStrings(), std::size_t(0));
    QCOMPARE(badStringUses(), std::size_t(0));
}

// Kinds in the driver's order each, features first; the twelve before them all.
void TestCoreMediaIODiscovery::controlsBeyondTheTwelveAloneAreEnough()
{
    const CMIOObjectID camera = addDevice("Cam");
    // The four are added with their kinds mixed: switch, feature, selector, feature. None of them
    // belongs to the twelve.
    addBooleanControl(camera, booleanControl("prvc", 0));
    addControl(camera, featureControl("tilt", 0.0, 10.0, 5.0f));
    addSelectorControl(camera, selectorControl("dsrc", { { 1, "One" } }, 1));
    addControl(camera, featureControl("pan ", 0.0, 10.0, 5.0f));

    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    // Controls beyond the twelve are enough for a camera to count as usable.
    QCOMPARE(backend->lastError(), QString());
    QStringList labels;
    for (const NativeControlDescriptor &descriptor : backend->controls())
        labels.append(descriptor.label);
    // Tilt comes before pan because it was added first, and the switch added first of all comes
    // last. With neither a name nor a known label it is shown by its code, "prvc".
    QCOMPARE(labels, (QStringList{ QStringLiteral("Tilt"), QStringLiteral("Pan"), QStringLiteral("Data Source"),
                                   QStringLiteral("prvc") }));
}

void TestCoreMediaIODiscovery::discoveryCallsComeInOrder()
{
    const CMIOObjectID camera = addDevice("Cam");
    // The only control, and one with an automatic mode, so its row shows the longest sequence of
    // calls a feature control can cause here.
    const CMIOObjectID brightness = addControl(camera, automaticControl("brit", 1));

    QVERIFY(backend->open({}, QStringLiteral("Cam")));

    const QString d = QString::number(camera);
    const QString c = QString::number(brightness);
    // The complete list of calls for one camera. The device is found before its controls are
    // listed, and for each control the class comes first, then range, value, whether the value can
    // be set, and last the automatic mode, whose existence is checked before it is queried.
    QStringList expected{
        QStringLiteral("size 1 'dev#'"),
        QStringLiteral("get 1 'dev#'"),
        QStringLiteral("get %1 'lnam'").arg(d),
        QStringLiteral("length"),
        QStringLiteral("maxsize"),
        QStringLiteral("cstring"),
        QStringLiteral("release"),
        QStringLiteral("size %1 'ownd'").arg(d),
        QStringLiteral("get %1 'ownd'").arg(d),
        // row 0, brightness
        QStringLiteral("get %1 'clas'").arg(c),
        QStringLiteral("get %1 'fcnr'").arg(c),
        QStringLiteral("get %1 'fcnv'").arg(c),
        QStringLiteral("settable %1 'fcnv'").arg(c),
        QStringLiteral("has %1 'fcam'").arg(c),
        QStringLiteral("settable %1 'fcam'").arg(c),
        QStringLiteral("get %1 'fcam'").arg(c),
    };
    // Rows 1 to 12 each read the class again; nothing is cached.
    for (int row = 1; row < 13; ++row)
        expected.append(QStringLiteral("get %1 'clas'").arg(c));
    // The selector and boolean controls: none.
    expected.append(QStringLiteral("size %1 'ownd'").arg(d));
    // One size query each for selectors and switches. As there are none, no list is read
    // afterwards.
    expected.append(QStringLiteral("size %1 'ownd'").arg(d));
    QCOMPARE(trace(), expected);
}

void TestCoreMediaIODiscovery::readsUseExactSizesAndAddresses()
{
    // A second device, so that the device list holds two ids of four bytes, the 8 expected below.
    addDevice("Other");
    const CMIOObjectID camera = addDevice("Cam");
    addControl(camera, automaticControl("brit", 0));
    addControl(camera, featureControl("zoom", 100.0, 500.0, 100.0f));
    // A stream is owned by the camera too, but the owned list is requested by control class, so it
    // must not add to the list size: three feature controls make 12 bytes.
    addOwnedObject(camera, fourCharCode("strm"));
    addControl(camera, featureControl("fcus", 0.0, 255.0, 0.0f));

    // An id that matches no UID: the UIDs and then the names are read.
    QVERIFY(backend->open(QByteArray("no-such-uid"), QStringLiteral("Cam")));
    QCOMPARE(keysOf(backend->controls()), (QList<int>{ Brightness, Zoom, Focus }));
    QVERIFY(!callsTo(Function::GetPropertyData, kCMIODevicePropertyDeviceUID).empty());

    // The selectors discovery may use for these cameras; a call with another one fails the test
    // and prints its line.
    const std::set<QString> allowed{ QStringLiteral("dev#"), QStringLiteral("uid "), QStringLiteral("lnam"),
                                     QStringLiteral("ownd"), QStringLiteral("clas"), QStringLiteral("fcnr"),
                                     QStringLiteral("fcnv"), QStringLiteral("fcam") };
    // The owned objects are asked for once per base class: feature, selector and boolean controls.
    // The class travels as the four-byte qualifier of the call.
    const std::set<UInt32> controlBaseClasses{ fourCharCode("ftct"), fourCharCode("slct"), fourCharCode("togl") };
    UInt32 reportedListSize = 0;
    for (const Call &call : calls()) {
        // Calls on strings carry no property address, so the checks below do not apply to them.
        if (call.function >= Function::StringGetLength)
            continue;
        const QString line = describe(call);
        const QString selector = codeText(call.address.mSelector);
        // Opening a camera must not change it.
        QVERIFY2(call.function != Function::SetPropertyData, qPrintable(line));
        QVERIFY2(allowed.count(selector) == 1, qPrintable(line));
        // The address is checked in full: global scope and element 0, for the device list as well
        // as for the controls.
        QCOMPARE(codeText(call.address.mScope), QStringLiteral("glob"));
        QCOMPARE(call.address.mElement, UInt32(0));

        if (selector == QLatin1String("ownd")) {
            QCOMPARE(call.qualifier.size(), std::size_t(4));
            // Copied out with memcpy because the qualifier is recorded as plain bytes.
            UInt32 qualifyingClass = 0;
            std::memcpy(&qualifyingClass, call.qualifier.data(), sizeof(qualifyingClass));
            QVERIFY2(controlBaseClasses.count(qualifyingClass) == 1, qPrintable(line));
        } else {
            QVERIFY2(call.qualifier.empty(), qPrintable(line));
        }

        if (call.function == Function::GetPropertyDataSize) {
            // Remembered for the read that follows its size query: two devices make 8 bytes, three
            // feature controls 12.
            reportedListSize = selector == QLatin1String("dev#") ? 8 : 12;
            continue;
        }
        if (call.function != Function::GetPropertyData)
            continue;
        // The count of bytes used is an output of the call; it must be 0 on entry, so that a
        // failed read cannot leave an old count behind.
        QVERIFY2(call.dataUsedOnEntry == 0, qPrintable(line));
        // Four bytes fit a class code, a float value and a mode. Names and UIDs are string
        // references of 8 bytes, and a range is two doubles, 16 bytes.
        UInt32 expectedSize = 4;
        if (selector == QLatin1String("lnam") || selector == QLatin1String("uid "))
            expectedSize = 8;
        else if (selector == QLatin1String("fcnr"))
            expectedSize = 16;
        else if (selector == QLatin1String("dev#") || selector == QLatin1String("ownd"))
            expectedSize = reportedListSize;
        // The buffer offered has to be exactly as large as the property; the size is added to the
        // line so that a failure shows what was passed.
        QVERIFY2(call.dataSize == expectedSize, qPrintable(line + QStringLiteral(" size %1").arg(call.dataSize)));
    }
}

ORVANTA_TEST_MAIN(TestCoreMediaIODiscovery)

#include "tst_coremediaiodiscovery.moc"
