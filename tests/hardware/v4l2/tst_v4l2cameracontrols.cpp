/*
 * Checks the V4L2 back end of the camera controls against a device model held in memory; one test
 * alone asks the system's own devices. Small builders make controls and nodes, the test and the
 * back end share one model, and after open() the test acts through the back end or changes the
 * model as another program would. It then compares three things: the descriptors, the last message
 * and the model's record of calls and writes. Outside changes arrive as events, so a test must run
 * the event loop before it looks for them. The last two tests go through ControlKeeper and its
 * channel, whose requests run on a worker thread.
 */
#include "hardware/v4l2/v4l2cameracontrols.h"

#include "hardware/controlkeeper.h"
#include "hardware/nativescale.h"
#include "isolatedenvironment.h"
#include "v4l2devicemodel.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QtTest/QtTest>

#include <cerrno>
#include <limits>
#include <optional>

// QFETCH_GLOBAL and addColumn<ModelDriver>() need the enum as a metatype. The macro specializes a
// Qt template, so it has to stand at global scope, before the anonymous namespace whose first
// function fetches the value.
Q_DECLARE_METATYPE(ModelDriver)

namespace {

// Every test runs once for each driver's rules (initTestCase_data).
ModelDriver driverUnderTest()
{
    // Reads the row of the global table that is current, the one initTestCase_data() fills. The
    // name and the type must match its column "driver", and there is a value only while Qt Test
    // runs a test for such a row.
    QFETCH_GLOBAL(ModelDriver, driver);
    return driver;
}

// Adds a device and gives it the rules of the current driver row. A camera added directly with
// addDevice() would keep the model's default driver, and the test would no longer cover both. The
// returned reference points at the model's own device; callers finish setting it up before they
// add another one.
ModelDevice &addCamera(V4l2DeviceModel &model, const QString &path, const QByteArray &card)
{
    ModelDevice &camera = model.addDevice(path, card);
    camera.driver = driverUnderTest();
    return camera;
}

// One node of a data row, turned into a model device by the test that fetches the row. The
// defaults describe an ordinary capture node that opens, so a row sets just what makes it special,
// and the default constructor is what the metatype system needs.
struct NodeSetup
{
    QString path;
    QByteArray card;
    // V4L2_CAP_DEVICE_CAPS says that deviceCaps below is filled in and describes this node alone,
    // while capabilities describes the whole device. A row for a driver without per-node
    // capabilities has to drop this flag, not merely clear deviceCaps.
    quint32 capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    quint32 deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // The errno that opening the node answers; 0 lets it open.
    int openError = 0;
};

using ControlList = QList<ModelControl>;
using NodeList = QList<NodeSetup>;

// What a UVC webcam typically offers; metadata capture sits on a second node.
constexpr quint32 uvcCaptureCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
// The second node of a UVC camera: it streams, but metadata and no pictures, so a search for the
// camera's controls has to pass it over.
constexpr quint32 uvcMetadataCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
// The union both nodes of one camera report as their capabilities. It contains the capture bit on
// the metadata node as well, so the two can be told apart by their device caps alone.
constexpr quint32 uvcDriverCaps = uvcCaptureCaps | uvcMetadataCaps | V4L2_CAP_DEVICE_CAPS;

// The default 128 of 0..255 is 501.96 on the scale of 0..1000 and reads as 502. Many tests add
// this control merely so that open() finds something usable and succeeds.
ModelControl brightness(qint32 value = 128)
{
    return integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 1, value);
}
// The default 100 of 0..255 is 392.2 on the scale and reads as 392, the number the rows about gain
// and autogain expect.
ModelControl gain(qint32 value = 100)
{
    return integerControl("gain", V4L2_CID_GAIN, 0, 255, 1, value);
}
ModelControl autogain(bool on)
{
    return booleanControl("autogain", V4L2_CID_AUTOGAIN, on);
}
// Found at 4600 K: (4600 - 2800) / 3700 is 0.4865, so it reads as 486. The step of 10 applies to
// native values; a test that needs single kelvins narrows it with withRange().
ModelControl whiteBalance()
{
    return integerControl("white_balance_temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800,
                          6500, 10, 4600);
}
ModelControl autoWhiteBalance(bool on)
{
    return booleanControl("white_balance_automatic", V4L2_CID_AUTO_WHITE_BALANCE, on);
}
// Steps of 5 up to 250. The top of the scale falls exactly on a step, so a write of 1000 is held
// as 250 and reads back as 1000.
ModelControl focus()
{
    return integerControl("focus_absolute", V4L2_CID_FOCUS_ABSOLUTE, 0, 250, 5, 0);
}
ModelControl autoFocus(bool on)
{
    return booleanControl("focus_automatic_continuous", V4L2_CID_FOCUS_AUTO, on);
}
// 156 of 3..2047 is 153 / 2044, or 0.0749, and reads as 75. The minimum of 3 matters: a conversion
// that left it out would give 76.
ModelControl exposureAbsolute()
{
    return integerControl("exposure_absolute", V4L2_CID_EXPOSURE_ABSOLUTE, 3, 2047, 1, 156);
}
// The older exposure control in the user class. The back end turns to it for the exposure row when
// exposure_absolute is absent or unusable, and the differing range (top 500, not 2047) shows in
// the writes which of the two was used.
ModelControl plainExposure()
{
    return integerControl("exposure", V4L2_CID_EXPOSURE, 0, 500, 1, 250);
}

// Replaces the flags and does not add to them, so flags set by the builder are lost. The control
// is taken by value, which leaves the caller's copy alone and lets these helpers be nested.
ModelControl withFlags(ModelControl control, quint32 flags)
{
    control.flags = flags;
    return control;
}
// Changes the type and nothing else: range, step, value and any menu items stay as built. That
// gives a control with a familiar id but a type the back end must not accept for it.
ModelControl withType(ModelControl control, quint32 type)
{
    control.type = type;
    return control;
}
// Sets the errno the model answers when the value is read. The control is still listed with its
// range, so the back end finds out only when it asks for the value.
ModelControl withReadError(ModelControl control, int error)
{
    control.readError = error;
    return control;
}
// Does not move the value into the new range. brightness(5) with 10..20 therefore stands below its
// minimum on purpose, and whiteBalance() with step 1 keeps its 4600.
ModelControl withRange(ModelControl control, qint32 minimum, qint32 maximum, qint32 step)
{
    control.minimum = minimum;
    control.maximum = maximum;
    control.step = step;
    return control;
}

// The controls of a UVC webcam, in the driver's order rather than the table's,
// with some that have no key.
ControlList webcamControls()
{
    // The states that readsControlsInTableOrder() relies on: focus, exposure and white balance are
    // automatic, autogain is off, and brightness stands at 0 of -64..64, the middle. Pan and power
    // line frequency are the two without a row among the twelve. Adding a control here also
    // changes the list expected by subscribesToBoundControlsAndTheirPartners().
    return {
        autoFocus(true),
        focus(),
        exposureAutoControl(V4L2_EXPOSURE_APERTURE_PRIORITY,
                            { V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY }),
        exposureAbsolute(),
        integerControl("zoom_absolute", V4L2_CID_ZOOM_ABSOLUTE, 100, 500, 1, 100),
        integerControl("pan_absolute", V4L2_CID_PAN_ABSOLUTE, -36000, 36000, 3600, 0),
        autogain(false),
        gain(0),
        integerControl("backlight_compensation", V4L2_CID_BACKLIGHT_COMPENSATION, 0, 2, 1, 1),
        autoWhiteBalance(true),
        whiteBalance(),
        integerControl("gamma", V4L2_CID_GAMMA, 72, 500, 1, 100),
        integerControl("sharpness", V4L2_CID_SHARPNESS, 0, 6, 1, 3),
        integerControl("saturation", V4L2_CID_SATURATION, 0, 128, 1, 64),
        integerControl("hue", V4L2_CID_HUE, -40, 40, 1, 0),
        integerControl("contrast", V4L2_CID_CONTRAST, 0, 64, 1, 32),
        integerControl("brightness", V4L2_CID_BRIGHTNESS, -64, 64, 1, 0),
        menuControl("power_line_frequency", V4L2_CID_POWER_LINE_FREQUENCY,
                    { { 0, "Disabled" }, { 1, "50 Hz" }, { 2, "60 Hz" } }, 1),
    };
}

// Returns a copy of the first descriptor with the key, or nothing. It suits the twelve alone: the
// other controls all carry extraControlKey, so for them this would give whichever comes first; use
// findControl() with extraId() there.
std::optional<NativeControlDescriptor> descriptorFor(const QList<NativeControlDescriptor> &list,
                                                     int key)
{
    for (const NativeControlDescriptor &descriptor : list) {
        if (descriptor.key == key)
            return descriptor;
    }
    return std::nullopt;
}

// The message constants are UTF-8 text, which a Latin-1 conversion would garble. Placeholders such
// as %1 are left in place, and callers fill them with arg() in the order the back end does.
QString message(const char *text)
{
    return QString::fromUtf8(text);
}

// The id of a control beyond the twelve.
ControlId extraId(quint32 v4l2Id)
{
    // Eight hexadecimal digits, padded with zeros: the power line frequency, 0x00980918, becomes
    // "v4l2-00980918". The same text names the control's entry in a stored preset, so a change of
    // width or case would cut saved presets off from their controls.
    return ControlId(QStringLiteral("v4l2-%1").arg(v4l2Id, 8, 16, QLatin1Char('0')));
}

// Keeps the back end's order, so a caller can compare positions as well as contents.
QList<NativeControlDescriptor> extrasOf(const QList<NativeControlDescriptor> &controls)
{
    QList<NativeControlDescriptor> extras;
    for (const NativeControlDescriptor &descriptor : controls) {
        if (descriptor.key == extraControlKey)
            extras.append(descriptor);
    }
    return extras;
}

// Until every event the driver queued on the node was dequeued and taken in.
bool eventsTakenIn(const V4l2DeviceModel &model, const QString &node = QStringLiteral("/dev/video0"))
{
    // Runs the event loop until the queue is empty, for at most qWaitFor's default of five
    // seconds, and tells whether it became so. A check that nothing was reported means something
    // only after this; without it the events might still be waiting. With nothing queued it
    // returns at once.
    return QTest::qWaitFor([&] { return model.pendingEvents(node) == 0; });
}

// Controls as vivid lists them in its user class, beside the twelve.
constexpr quint32 vividButton = V4L2_CID_USER_BASE | 0xf000;
// These ids lie in the user class, so the back end is expected to list them under "User Controls"
// even though the vivid driver makes them. They differ from the ids of the twelve, which makes
// every one of them an extra control.
constexpr quint32 vividBoolean = V4L2_CID_USER_BASE | 0xf001;
constexpr quint32 vividInteger = V4L2_CID_USER_BASE | 0xf002;
constexpr quint32 vividInteger64 = V4L2_CID_USER_BASE | 0xf003;
constexpr quint32 vividMenu = V4L2_CID_USER_BASE | 0xf004;
constexpr quint32 vividString = V4L2_CID_USER_BASE | 0xf005;
constexpr quint32 vividBitmask = V4L2_CID_USER_BASE | 0xf006;
constexpr quint32 vividIntegerMenu = V4L2_CID_USER_BASE | 0xf007;
constexpr quint32 vividArray = V4L2_CID_USER_BASE | 0xf008;
// vivid's own class and a control in it.
constexpr quint32 vividClass = 0x00f00001;
// V4L2 takes the class of a control from the bits 0x0fff0000 of its id. Here they give 0x00f00000,
// the same as for the class control above, whose label therefore becomes the group this control is
// shown under.
constexpr quint32 vividTestPattern = 0x00f0f000;

// The bounds run from 1 to 4, so the hole at 2 lies inside the range. A check against minimum and
// maximum would let 2 through; the list of items has to be asked.
ModelControl vividMenuControl(qint32 value = 3)
{
    // Item 2 is skipped by the driver: a hole.
    return labelled(menuControl("menu", vividMenu, { { 1, "Menu Item 1" }, { 3, "Menu Item 3" }, { 4, "Menu Item 4" } },
                                value),
                    "Menu");
}
// Pairs of index and value. The control's value is the index: at 4 the camera uses the entry 5,
// and a descriptor has to hold 4, not 5. The two start out equal, so a test with 2 or 3 would not
// notice a mix-up.
ModelControl vividIntegerMenuControl(qint32 value = 4)
{
    return labelled(integerMenuControl("integer_menu", vividIntegerMenu,
                                       { { 2, 2 }, { 3, 3 }, { 4, 5 }, { 5, 8 }, { 6, 13 }, { 7, 21 }, { 8, 42 } }, value),
                    "Integer Menu");
}
ModelControl vividBooleanControl(bool value = true)
{
    return labelled(booleanControl("boolean", vividBoolean, value), "Boolean");
}
// Covers the whole range of 32 bits. Its width, 4294967295, does not fit a signed 32-bit number,
// so arithmetic on the range in that type would overflow.
ModelControl vividIntegerControl(qint64 value = 0)
{
    return labelled(integerControl("integer_32_bits", vividInteger, std::numeric_limits<qint32>::min(),
                                   std::numeric_limits<qint32>::max(), 1, value),
                    "Integer 32 Bits");
}
// Covers the whole range of 64 bits, where even maximum minus minimum overflows qint64. Clamping
// must therefore compare with the bounds and not compute the width.
ModelControl vividInteger64Control(qint64 value = 0)
{
    return labelled(integer64Control("integer_64_bits", vividInteger64, std::numeric_limits<qint64>::min(),
                                     std::numeric_limits<qint64>::max(), 1, value),
                    "Integer 64 Bits");
}
// Both signs and a wide step: the values the camera can hold are multiples of 3600, from -36000 to
// 36000. This tells a written value apart from the one held after rounding.
ModelControl panControl(qint64 value = 0)
{
    return labelled(integerControl("pan_absolute", V4L2_CID_PAN_ABSOLUTE, -36000, 36000, 3600, value),
                    "Pan, Absolute");
}

} // namespace

// The data columns hold these types by value. ControlList and NodeList are named inside the
// anonymous namespace, so their declarations have to wait until it closes; the macro works at
// global scope only.
Q_DECLARE_METATYPE(ModelControl)
Q_DECLARE_METATYPE(ControlList)
Q_DECLARE_METATYPE(NodeList)

Q_DECLARE_METATYPE(NativeCameraControls::StreamUse)

class TestV4l2CameraControls : public QObject
{
    Q_OBJECT

private:
    // A model with one camera "Cam" at /dev/video0 offering controls.
    std::shared_ptr<V4l2DeviceModel> modelWith(const ControlList &controls,
                                               int refuseWhileAutomatic = 0)
    {
        // Shared ownership: the test keeps one pointer and hands the other to the back end, and so
        // can look at calls, writes and values while the back end is bound and after it is gone.
        auto model = std::make_shared<V4l2DeviceModel>();
        ModelDevice &camera = addCamera(*model, QStringLiteral("/dev/video0"), "Cam");
        camera.controls = controls;
        // The errno for writing a value while its automatic control is on. With 0 the driver's own
        // rule decides: the control core's model takes the value, uvcvideo's refuses it.
        camera.refuseWhileAutomatic = refuseWhileAutomatic;
        return model;
    }

private slots:
    // Fills the global table. Qt Test repeats the tests for each of its rows, so a test with five
    // rows of its own runs ten times here.
    void initTestCase_data();

    // Qt Test finds the rows of a test by name: the function with "_data" appended. Renaming one
    // of such a pair without the other leaves the test without its rows, and its QFETCH then
    // fails.
    void ordersVideoNodesNumerically_data();
    void ordersVideoNodesNumerically();

    void bindsFirstCaptureNodeWithCardName_data();
    void bindsFirstCaptureNodeWithCardName();
    void bindsTheNodeOfTheCamerasIdElseByName_data();
    void bindsTheNodeOfTheCamerasIdElseByName();
    void readsControlsInTableOrder();
    void offersUsableControlsOnly_data();
    void offersUsableControlsOnly();
    void exposureFallsBackToPlainExposure_data();
    void exposureFallsBackToPlainExposure();
    void reportsCameraWithoutUsableControls_data();
    void reportsCameraWithoutUsableControls();
    void secondOpenForgetsFirstCamera();
    void tellsAStreamOfAnotherProgram_data();
    void tellsAStreamOfAnotherProgram();

    void setValueWritesValueOnTheStep_data();
    void setValueWritesValueOnTheStep();
    void restoreWritesTheNativeValueFoundAtOpen_data();
    // The pairs about writing, from setValue to the refusals, check the exact sequence of device
    // writes and not merely the final value, since a driver may refuse a value that arrives before
    // its automatic mode is off.
    void restoreWritesTheNativeValueFoundAtOpen();
    void setValueLeavesAutomaticModeFirst_data();
    void setValueLeavesAutomaticModeFirst();
    void setAutomaticWritesPartnerMode_data();
    void setAutomaticWritesPartnerMode();
    void refusalsReportMessages_data();
    void refusalsReportMessages();
    void writesToAbsentControlsMakeNoDeviceCall();
    void unpluggedCameraRefusesWrites();
    void cameraUnpluggedWhileOpening();
    void destroyingBackEndReleasesNode();
    void closeReleasesNodeAndForgetsCamera();
    void systemDevicesWithoutMatchingCard();

    void subscribesToBoundControlsAndTheirPartners();
    void outsideChangesReachTheDescriptors_data();
    void outsideChangesReachTheDescriptors();
    void ownWritesAreNotReported();
    // Both directions of following are covered: what another program does must reach the
    // descriptors, and what the back end wrote itself must not come back as a change, even when
    // the driver sends it an event.
    void ownWritesEchoedByTheDriverAreNotReported_data();
    void ownWritesEchoedByTheDriverAreNotReported();
    void flagsOnlyEventChangesOnlyTheMode();
    void unbindingStopsFollowing_data();
    void unbindingStopsFollowing();

    void openFailuresSayWhy_data();
    void openFailuresSayWhy();

    void describesEveryOtherControl_data();
    void describesEveryOtherControl();
    void listsOtherControlsAfterTheTwelve();
    void writesOtherControls_data();
    void writesOtherControls();
    void otherControlsFollowTheCamera_data();
    void otherControlsFollowTheCamera();
    void presetKeepsOtherControls();
    void slowCameraNeverHoldsTheEventLoop();
};

void TestV4l2CameraControls::initTestCase_data()
{
    // Two models of the same device. They differ in what the tests below depend on: whether a
    // value governed by an automatic control is refused, and which events a writer receives about
    // its own writes.
    QTest::addColumn<ModelDriver>("driver");
    QTest::newRow("control core") << ModelDriver::ControlCore;
    QTest::newRow("uvcvideo") << ModelDriver::Uvcvideo;
}

void TestV4l2CameraControls::ordersVideoNodesNumerically_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("expected");

    // Sorted as text, video10 would come before video2. The number has to be compared, since the
    // first node that fits is the one bound.
    QTest::newRow("ten after two")
            << QStringList{ "/dev/video10", "/dev/video2", "/dev/video1", "/dev/video0" }
            << QStringList{ "/dev/video0", "/dev/video1", "/dev/video2", "/dev/video10" };
    // A name counts only when digits and nothing else follow "/dev/video". "-1" is the tricky one:
    // a plain conversion to a number would accept it. "video3x" shows that trailing letters are
    // not ignored either.
    QTest::newRow("other names dropped")
            << QStringList{ "/dev/video", "/dev/video-1", "/dev/videofoo", "/dev/video3x",
                            "/dev/vbi0", "/dev/video3" }
            << QStringList{ "/dev/video3" };
    QTest::newRow("nothing listed") << QStringList{} << QStringList{};
}

void TestV4l2CameraControls::ordersVideoNodesNumerically()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, expected);
    QCOMPARE(videoNodesInNumericOrder(listed), expected);
}

// An empty expectedNode stands for a failing open(). The rows combine three rules: the card name
// must match as a whole but in any case, the node must capture video, and among several that fit
// the lowest number wins.
void TestV4l2CameraControls::bindsFirstCaptureNodeWithCardName_data()
{
    QTest::addColumn<NodeList>("nodes");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("expectedNode");

    const auto node = [](const char *path, const char *card) {
        NodeSetup setup;
        setup.path = QString::fromLatin1(path);
        setup.card = card;
        return setup;
    };
    // Its capabilities claim video capture because they speak for the whole camera, and its device
    // caps do not. A back end that looked at the first field would bind this node and find no
    // controls of the picture there.
    NodeSetup metadata = node("/dev/video0", "HD Webcam");
    metadata.capabilities = uvcDriverCaps;
    metadata.deviceCaps = uvcMetadataCaps;
    NodeSetup capture = node("/dev/video1", "HD Webcam");
    capture.capabilities = uvcDriverCaps;
    capture.deviceCaps = uvcCaptureCaps;
    // Without V4L2_CAP_DEVICE_CAPS in the capabilities the second field means nothing, so the
    // first one has to decide. With deviceCaps read all the same, this usable node would be passed
    // over.
    NodeSetup oldDriver = node("/dev/video0", "HD Webcam");
    oldDriver.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    oldDriver.deviceCaps = 0;
    // The reverse of the row above: the device caps claim capture, but no flag makes them valid,
    // and the capabilities offer output alone. The node must not be bound.
    NodeSetup oldOutputDriver = oldDriver;
    oldOutputDriver.capabilities = V4L2_CAP_VIDEO_OUTPUT;
    oldOutputDriver.deviceCaps = V4L2_CAP_VIDEO_CAPTURE; // ignored without V4L2_CAP_DEVICE_CAPS
    NodeSetup locked = node("/dev/video0", "HD Webcam");
    locked.openError = EACCES;

    QTest::newRow("same name") << NodeList{ node("/dev/video0", "HD Webcam") }
                               << QStringLiteral("HD Webcam") << QStringLiteral("/dev/video0");
    QTest::newRow("case differs") << NodeList{ node("/dev/video0", "HD Webcam") }
                                  << QStringLiteral("hd WEBCAM") << QStringLiteral("/dev/video0");
    QTest::newRow("first of two same-named")
            << NodeList{ node("/dev/video0", "USB Camera"), node("/dev/video1", "USB Camera") }
            << QStringLiteral("USB Camera") << QStringLiteral("/dev/video0");
    // The list starts with video10, so a back end that took the nodes as listed would bind the
    // wrong one of two cameras with the same name.
    QTest::newRow("numeric order, not listing order")
            << NodeList{ node("/dev/video10", "USB Camera"), node("/dev/video2", "USB Camera") }
            << QStringLiteral("USB Camera") << QStringLiteral("/dev/video2");
    QTest::newRow("other cameras passed over")
            << NodeList{ node("/dev/video0", "Integrated Camera"), node("/dev/video2", "HD Webcam") }
            << QStringLiteral("HD Webcam") << QStringLiteral("/dev/video2");
    QTest::newRow("metadata node passed over") << NodeList{ metadata, capture }
                                               << QStringLiteral("HD Webcam")
                                               << QStringLiteral("/dev/video1");
    QTest::newRow("metadata node only") << NodeList{ metadata } << QStringLiteral("HD Webcam")
                                        << QString();
    QTest::newRow("driver without device caps") << NodeList{ oldDriver }
                                                << QStringLiteral("HD Webcam")
                                                << QStringLiteral("/dev/video0");
    QTest::newRow("driver without device caps, no capture")
            << NodeList{ oldOutputDriver } << QStringLiteral("HD Webcam") << QString();
    // In a search by name a node that refuses to open is no reason to stop while a later one fits.
    // When the camera is asked for by its path, the rule is the opposite; see the next test.
    QTest::newRow("node that cannot be opened passed over")
            << NodeList{ locked, capture } << QStringLiteral("HD Webcam")
            << QStringLiteral("/dev/video1");
    QTest::newRow("no camera of that name")
            << NodeList{ node("/dev/video0", "Integrated Camera") } << QStringLiteral("HD Webcam")
            << QString();
    // The whole name has to match. A search for a prefix would bind the camera "HD Webcam 2" when
    // "HD Webcam" was asked for, and write to the wrong device.
    QTest::newRow("name is only a prefix") << NodeList{ node("/dev/video0", "HD Webcam 2") }
                                           << QStringLiteral("HD Webcam") << QString();
    QTest::newRow("no video nodes") << NodeList{} << QStringLiteral("HD Webcam") << QString();
}

void TestV4l2CameraControls::bindsFirstCaptureNodeWithCardName()
{
    QFETCH(NodeList, nodes);
    QFETCH(QString, requested);
    QFETCH(QString, expectedNode);

    auto model = std::make_shared<V4l2DeviceModel>();
    for (const NodeSetup &setup : nodes) {
        // addCamera() supplies the driver, and the fields after it come from the row. Each node
        // gets one brightness control: without it, a node correctly chosen would still make open()
        // fail for lack of usable controls.
        ModelDevice &device = addCamera(*model, setup.path, setup.card);
        device.capabilities = setup.capabilities;
        device.deviceCaps = setup.deviceCaps;
        device.openError = setup.openError;
        device.controls = { brightness() };
    }
    const auto controls = createV4l2CameraControls(model);

    // The empty id leaves the name as the only thing to go by. What an id changes is the subject
    // of the next pair.
    const bool opened = controls->open({}, requested);

    QCOMPARE(opened, !expectedNode.isEmpty());
    // The bound node stays open; every node looked at and passed over is closed again.
    QCOMPARE(model->openNodes(), expectedNode.isEmpty() ? QStringList{} : QStringList{ expectedNode });
    // A match by name without an id is the ordinary case and leaves no message, while a failure
    // names the camera asked for, not a node.
    if (opened) {
        QVERIFY(controls->lastError().isEmpty());
        QCOMPARE(controls->controls().size(), 1);
    } else {
        QCOMPARE(controls->lastError(),
                 message(V4l2Messages::deviceNotFound).arg(requested));
        QVERIFY(controls->controls().isEmpty());
    }
}

// An id that is the path of a present node wins, whatever the name says. If no node has that path,
// or the id is no path, the first node of the name is taken and a message tells so. With an empty
// id the name decides and nothing is said.
void TestV4l2CameraControls::bindsTheNodeOfTheCamerasIdElseByName_data()
{
    QTest::addColumn<NodeList>("nodes");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("expectedNode");
    QTest::addColumn<bool>("boundByName");

    const auto node = [](const char *path, const char *card) {
        NodeSetup setup;
        setup.path = QString::fromLatin1(path);
        setup.card = card;
        return setup;
    };
    // Two nodes of one card name, as two vivid devices give them. The name alone always leads to
    // the first, so binding the second proves that the path was used.
    const NodeList twins{ node("/dev/video0", "vivid"), node("/dev/video1", "vivid") };
    NodeSetup locked = node("/dev/video0", "vivid");
    locked.openError = EACCES;

    QTest::newRow("second of two same-named, by its path")
            << twins << QByteArray("/dev/video1") << QStringLiteral("vivid") << QStringLiteral("/dev/video1")
            << false;
    QTest::newRow("first of two same-named, by its path")
            << twins << QByteArray("/dev/video0") << QStringLiteral("vivid") << QStringLiteral("/dev/video0")
            << false;
    // The name asked for belongs to video0 and the path to video2. Were the name checked as well,
    // open() would fail here or bind the wrong camera.
    QTest::newRow("the path wins over another name")
            << NodeList{ node("/dev/video0", "Integrated Camera"), node("/dev/video2", "HD Webcam") }
            << QByteArray("/dev/video2") << QStringLiteral("Integrated Camera") << QStringLiteral("/dev/video2")
            << false;
    QTest::newRow("node of the path is gone: first of the name")
            << twins << QByteArray("/dev/video5") << QStringLiteral("vivid") << QStringLiteral("/dev/video0") << true;
    QTest::newRow("id that is no path (GStreamer's number)")
            << twins << QByteArray("1") << QStringLiteral("vivid") << QStringLiteral("/dev/video0") << true;
    QTest::newRow("no id: first of the name, nothing to say")
            << twins << QByteArray() << QStringLiteral("vivid") << QStringLiteral("/dev/video0") << false;
    // The twin at video1 has the same name and would open. Binding it would change settings of a
    // camera the user did not choose, so open() fails instead.
    QTest::newRow("node of the path cannot be opened: not the other one instead")
            << NodeList{ locked, node("/dev/video1", "vivid") } << QByteArray("/dev/video0")
            << QStringLiteral("vivid") << QString() << false;
    QTest::newRow("neither path nor name")
            << twins << QByteArray("/dev/video7") << QStringLiteral("HD Webcam") << QString() << false;
}

void TestV4l2CameraControls::bindsTheNodeOfTheCamerasIdElseByName()
{
    QFETCH(NodeList, nodes);
    QFETCH(QByteArray, id);
    QFETCH(QString, requested);
    QFETCH(QString, expectedNode);
    QFETCH(bool, boundByName);

    auto model = std::make_shared<V4l2DeviceModel>();
    for (const NodeSetup &setup : nodes) {
        ModelDevice &device = addCamera(*model, setup.path, setup.card);
        device.openError = setup.openError;
        device.controls = { brightness() };
    }
    const auto controls = createV4l2CameraControls(model);

    // The result and the message are separate here: with boundByName the open succeeds and still
    // leaves a message. A caller must not take a non-empty lastError() for a failure.
    const bool opened = controls->open(id, requested);

    QCOMPARE(opened, !expectedNode.isEmpty());
    QCOMPARE(model->openNodes(), expectedNode.isEmpty() ? QStringList{} : QStringList{ expectedNode });
    if (!opened) {
        // A node that is there but cannot be opened says why (openFailuresSayWhy).
        const bool locked = std::any_of(nodes.cbegin(), nodes.cend(), [&id](const NodeSetup &setup) {
            // Finds out whether the row's id names a node that is there but locked. In that case
            // the message names the path; otherwise the camera was not found and the message gives
            // its name.
            return setup.openError && QFile::encodeName(setup.path) == id;
        });
        QCOMPARE(controls->lastError(), locked ? message(V4l2Messages::nodeAccessDenied).arg(QString::fromUtf8(id))
                                               : message(V4l2Messages::deviceNotFound).arg(requested));
        return;
    }
    QCOMPARE(controls->lastError(),
             boundByName ? message(V4l2Messages::boundByName).arg(QString::fromUtf8(id), requested)
                         : QString());
    // The controls written are those of the bound node, and of no other.
    QVERIFY(controls->setValue(Brightness, 1000));
    // 1000 on the scale is native 255, and every node starts at 128. One node at 255 and the rest
    // at 128 shows that the write went to the node bound and did not touch its twin.
    for (const NodeSetup &setup : nodes) {
        if (setup.openError == 0)
            QCOMPARE(model->value(setup.path, V4L2_CID_BRIGHTNESS), setup.path == expectedNode ? 255 : 128);
    }
}

void TestV4l2CameraControls::tellsAStreamOfAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("streamedElsewhere");
    QTest::addColumn<bool>("present");
    QTest::addColumn<NativeCameraControls::StreamUse>("expected");

    using Use = NativeCameraControls::StreamUse;
    // The rows by id pass an empty name, so the answer cannot come from a search by name.
    QTest::newRow("free, by id") << QByteArray("/dev/video2") << QString() << false << true << Use::Free;
    QTest::newRow("streamed elsewhere, by id") << QByteArray("/dev/video2") << QString() << true << true
                                               << Use::InUseElsewhere;
    // The id names no node: the node of the name is asked, not the first one.
    QTest::newRow("streamed elsewhere, by name") << QByteArray("/dev/video9") << QStringLiteral("Second Camera")
                                                 << true << true << Use::InUseElsewhere;
    // Neither an id nor a matching name: there is no node to ask, and the answer is Unknown, not
    // Free. A caller can so tell "nobody streams" from "could not find out".
    QTest::newRow("no node of the name") << QByteArray() << QStringLiteral("Nobody") << true << true << Use::Unknown;
    QTest::newRow("unplugged") << QByteArray("/dev/video2") << QString() << true << false << Use::Unknown;
}

// Asking must never take the stream from its owner: only a request for no
// buffers is made, on a descriptor that is closed again.
void TestV4l2CameraControls::tellsAStreamOfAnotherProgram()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, name);
    QFETCH(bool, streamedElsewhere);
    QFETCH(bool, present);
    QFETCH(NativeCameraControls::StreamUse, expected);

    auto model = std::make_shared<V4l2DeviceModel>();
    addCamera(*model, QStringLiteral("/dev/video0"), "First Camera").controls = { brightness() };
    addCamera(*model, QStringLiteral("/dev/video2"), "Second Camera").controls = { brightness() };
    model->setStreamedElsewhere(QStringLiteral("/dev/video2"), streamedElsewhere);
    // Unplugging comes before the question, so the row tests a node that is already gone, not one
    // that disappears half way.
    if (!present)
        model->unplug(QStringLiteral("/dev/video2"));
    const auto controls = createV4l2CameraControls(model);
    // Drops what was recorded so far. The calls looked at below then belong to streamUse() alone.
    model->clearCalls();

    QCOMPARE(controls->streamUse(id, name), expected);
    // Nothing was opened before, so a node still open here would be one the question left behind.
    // streamUse() needs no open() first and binds nothing.
    QVERIFY(model->openNodes().isEmpty());
    // In V4L2 a request for buffers with a count above 0 makes the asking descriptor the owner of
    // the queue. A count of 0 is refused as busy when someone else owns it, which is enough to
    // tell. Rows that never reach a node have no such call, and the loop then checks nothing.
    for (const QString &call : model->calls()) {
        if (call.contains(QLatin1String("reqbufs")))
            QCOMPARE(call, QStringLiteral("video2: reqbufs 0"));
    }
}

void TestV4l2CameraControls::readsControlsInTableOrder()
{
    const auto model = modelWith(webcamControls());
    const auto controls = createV4l2CameraControls(model);

    QVERIFY(controls->open({}, QStringLiteral("Cam")));

    const QList<NativeControlDescriptor> found = controls->controls();
    QList<int> keys;
    // Goes through the twelve and leaves the others for the end. Whatever the native range, every
    // one of them is presented on the same scale with a step of 1, and at open the initial state
    // equals the current one.
    for (const NativeControlDescriptor &descriptor : found) {
        if (descriptor.key == extraControlKey)
            continue;
        keys.append(descriptor.key);
        QCOMPARE(descriptor.label, controlLabel(descriptor.key));
        QCOMPARE(descriptor.minimum, normalizedMinimum);
        QCOMPARE(descriptor.maximum, normalizedMaximum);
        QCOMPARE(descriptor.step, qint64(1));
        QCOMPARE(descriptor.initialValue, descriptor.value);
        QCOMPARE(descriptor.initialAutomatic, descriptor.automatic);
    }
    // The order of the panel's rows, not that of the driver or of webcamControls(), which lists
    // focus first. The check covers completeness too: a control missing or listed twice changes
    // the list.
    QCOMPARE(keys, (QList<int>{ Brightness, Contrast, Hue, Saturation, Sharpness, Gamma, WhiteBalance,
                                BacklightCompensation, Gain, Zoom, Exposure, Focus }));
    // 0 of -64..64 is the middle, 500. White balance is (4600 - 2800) / 3700, which gives 486, and
    // exposure (156 - 3) / 2044, which gives 75.
    QCOMPARE(descriptorFor(found, Brightness)->value, qint64(500));
    QCOMPARE(descriptorFor(found, WhiteBalance)->value, qint64(486));
    QCOMPARE(descriptorFor(found, Exposure)->value, qint64(75));
    QVERIFY(descriptorFor(found, Exposure)->automatic);
    QVERIFY(descriptorFor(found, Focus)->automatic);
    QVERIFY(!descriptorFor(found, Gain)->automatic);
    // Gain is manual and can be switched, and zoom has no automatic partner at all: "not
    // automatic" and "cannot be automatic" are two different states.
    QVERIFY(descriptorFor(found, Gain)->supportsAutomatic);
    QVERIFY(!descriptorFor(found, Zoom)->supportsAutomatic);
    QVERIFY(controls->lastError().isEmpty());
    // The controls without a row of their own follow, in the driver's order.
    QStringList extras;
    // Skips as many entries as there were keys. This is right only because the others come after
    // the twelve without mixing, so the comparison below would fail if one stood between them.
    for (const NativeControlDescriptor &descriptor : found.mid(keys.size()))
        extras.append(descriptor.id.text());
    // The driver enumerates by rising id: 0x00980918 for the power line frequency comes before pan
    // in the camera class, although webcamControls() names pan first.
    QCOMPARE(extras, (QStringList{ extraId(V4L2_CID_POWER_LINE_FREQUENCY).text(), extraId(V4L2_CID_PAN_ABSOLUTE).text() }));
}

// Two questions for each control: is it offered at all, and does it have a usable automatic
// switch. In a row with offered false the columns after it are placeholders, since the test
// returns before it compares them.
void TestV4l2CameraControls::offersUsableControlsOnly_data()
{
    QTest::addColumn<ControlList>("controls");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("supportsAutomatic");
    QTest::addColumn<bool>("automatic");

    // All four modes of the V4L2 menu. The second list is what most UVC cameras have, where
    // aperture priority is the one automatic mode.
    const QList<qint32> allExposureModes{ V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL,
                                          V4L2_EXPOSURE_SHUTTER_PRIORITY,
                                          V4L2_EXPOSURE_APERTURE_PRIORITY };
    const QList<qint32> uvcExposureModes{ V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY };

    QTest::newRow("integer control") << ControlList{ brightness(128) } << int(Brightness) << true
                                     << qint64(502) << false << false;
    QTest::newRow("negative range")
            << ControlList{ integerControl("hue", V4L2_CID_HUE, -128, 128, 1, 0) } << int(Hue)
            << true << qint64(500) << false << false;
    // A driver may report a value outside its own range. It is held to the ends of the scale: 300
    // of 0..255 reads as 1000 and not as 1176.
    QTest::newRow("value above its range") << ControlList{ brightness(300) } << int(Brightness)
                                           << true << qint64(1000) << false << false;
    // The other end: 5 with a range of 10..20 would come out as -500 and is shown as 0.
    QTest::newRow("value below its range")
            << ControlList{ withRange(brightness(5), 10, 20, 1) } << int(Brightness) << true
            << qint64(0) << false << false;
    QTest::newRow("disabled") << ControlList{ withFlags(brightness(), V4L2_CTRL_FLAG_DISABLED) }
                              << int(Brightness) << false << qint64(0) << false << false;
    QTest::newRow("read-only") << ControlList{ withFlags(brightness(), V4L2_CTRL_FLAG_READ_ONLY) }
                               << int(Brightness) << false << qint64(0) << false << false;
    QTest::newRow("write-only") << ControlList{ withFlags(brightness(), V4L2_CTRL_FLAG_WRITE_ONLY) }
                                << int(Brightness) << false << qint64(0) << false << false;
    QTest::newRow("boolean") << ControlList{ withType(brightness(1), V4L2_CTRL_TYPE_BOOLEAN) }
                             << int(Brightness) << false << qint64(0) << false << false;
    QTest::newRow("menu") << ControlList{ withType(brightness(1), V4L2_CTRL_TYPE_MENU) }
                          << int(Brightness) << false << qint64(0) << false << false;
    QTest::newRow("64-bit integer")
            << ControlList{ withType(brightness(), V4L2_CTRL_TYPE_INTEGER64) } << int(Brightness)
            << false << qint64(0) << false << false;
    // With minimum equal to maximum there is nothing to set, and converting to the scale would
    // divide by zero.
    QTest::newRow("empty range") << ControlList{ withRange(brightness(7), 7, 7, 1) }
                                 << int(Brightness) << false << qint64(0) << false << false;
    QTest::newRow("value cannot be read") << ControlList{ withReadError(brightness(), EIO) }
                                          << int(Brightness) << false << qint64(0) << false
                                          << false;
    // Busy is treated like any other failed read: without a first value there is nothing to show
    // and nothing to restore later.
    QTest::newRow("value busy") << ControlList{ withReadError(brightness(), EBUSY) }
                                << int(Brightness) << false << qint64(0) << false << false;

    // The driver marks a governed value inactive. It must be offered all the same, because a write
    // first switches the automatic mode off and the value then becomes active.
    QTest::newRow("inactive while autogain is on")
            << ControlList{ autogain(true), gain(100) } << int(Gain) << true << qint64(392) << true
            << true;
    QTest::newRow("autogain off") << ControlList{ gain(100), autogain(false) } << int(Gain) << true
                                  << qint64(392) << true << false;
    // The flag alone does not make a control automatic. That state comes from the partner, and
    // here there is none.
    QTest::newRow("inactive without a partner")
            << ControlList{ withFlags(gain(100), V4L2_CTRL_FLAG_INACTIVE) } << int(Gain) << true
            << qint64(392) << false << false;
    // In this and the next three rows the partner exists but cannot be used. The gain is still
    // offered, with supportsAutomatic false: a broken switch must not cost the user the value.
    QTest::newRow("autogain disabled")
            << ControlList{ gain(), withFlags(autogain(true), V4L2_CTRL_FLAG_DISABLED) } << int(Gain)
            << true << qint64(392) << false << false;
    QTest::newRow("autogain read-only")
            << ControlList{ gain(), withFlags(autogain(true), V4L2_CTRL_FLAG_READ_ONLY) }
            << int(Gain) << true << qint64(392) << false << false;
    QTest::newRow("autogain cannot be read")
            << ControlList{ gain(), withReadError(autogain(true), EIO) } << int(Gain) << true
            << qint64(392) << false << false;
    QTest::newRow("autogain not boolean")
            << ControlList{ gain(), withType(autogain(true), V4L2_CTRL_TYPE_INTEGER) } << int(Gain)
            << true << qint64(392) << false << false;
    QTest::newRow("white balance automatic")
            << ControlList{ whiteBalance(), autoWhiteBalance(true) } << int(WhiteBalance) << true
            << qint64(486) << true << true;
    QTest::newRow("focus manual") << ControlList{ focus(), autoFocus(false) } << int(Focus) << true
                                  << qint64(0) << true << false;
    QTest::newRow("focus automatic") << ControlList{ focus(), autoFocus(true) } << int(Focus)
                                     << true << qint64(0) << true << true;

    QTest::newRow("exposure auto")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_AUTO, allExposureModes) }
            << int(Exposure) << true << qint64(75) << true << true;
    QTest::newRow("exposure aperture priority")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_APERTURE_PRIORITY, uvcExposureModes) }
            << int(Exposure) << true << qint64(75) << true << true;
    QTest::newRow("exposure manual")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_MANUAL, uvcExposureModes) }
            << int(Exposure) << true << qint64(75) << true << false;
    // In shutter priority the exposure time is set by hand and the aperture is automatic, so the
    // mode counts as manual when it is read. A write still moves to full manual first; see the
    // rows of setValueLeavesAutomaticModeFirst().
    QTest::newRow("exposure shutter priority")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_SHUTTER_PRIORITY, allExposureModes) }
            << int(Exposure) << true << qint64(75) << true << false;
    // A switch needs a mode for both positions. Without manual in the menu it could not be turned
    // off, so none is offered.
    QTest::newRow("exposure menu without manual")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_AUTO,
                                                { V4L2_EXPOSURE_AUTO,
                                                  V4L2_EXPOSURE_APERTURE_PRIORITY }) }
            << int(Exposure) << true << qint64(75) << false << false;
    // The counterpart: shutter priority does not count as automatic, so this menu has nothing to
    // switch on.
    QTest::newRow("exposure menu without an automatic mode")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_MANUAL,
                                                { V4L2_EXPOSURE_MANUAL,
                                                  V4L2_EXPOSURE_SHUTTER_PRIORITY }) }
            << int(Exposure) << true << qint64(75) << false << false;
    QTest::newRow("exposure mode not a menu")
            << ControlList{ exposureAbsolute(),
                            withType(exposureAutoControl(V4L2_EXPOSURE_AUTO, allExposureModes),
                                     V4L2_CTRL_TYPE_INTEGER) }
            << int(Exposure) << true << qint64(75) << false << false;
    QTest::newRow("exposure mode read-only")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_AUTO, allExposureModes,
                                                V4L2_CTRL_FLAG_READ_ONLY) }
            << int(Exposure) << true << qint64(75) << false << false;
    QTest::newRow("exposure mode cannot be read")
            << ControlList{ exposureAbsolute(),
                            withReadError(exposureAutoControl(V4L2_EXPOSURE_AUTO, allExposureModes),
                                          EIO) }
            << int(Exposure) << true << qint64(75) << false << false;
}

void TestV4l2CameraControls::offersUsableControlsOnly()
{
    QFETCH(ControlList, controls);
    QFETCH(int, key);
    QFETCH(bool, offered);
    QFETCH(qint64, value);
    QFETCH(bool, supportsAutomatic);
    QFETCH(bool, automatic);

    // A usable contrast control keeps open() succeeding, so each row shows only its own key.
    controls.append(integerControl("contrast", V4L2_CID_CONTRAST, 0, 100, 1, 50));
    // The model is handed over without keeping a pointer, since this test looks at descriptors and
    // never at the device.
    const auto backEnd = createV4l2CameraControls(modelWith(controls));
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));

    const std::optional<NativeControlDescriptor> descriptor =
            descriptorFor(backEnd->controls(), key);
    // Whether the control is listed is checked before the optional is read; the early return below
    // keeps the placeholder columns of absent controls from being compared.
    QCOMPARE(descriptor.has_value(), offered);
    if (!offered)
        return;
    QCOMPARE(descriptor->value, value);
    QCOMPARE(descriptor->initialValue, value);
    QCOMPARE(descriptor->supportsAutomatic, supportsAutomatic);
    QCOMPARE(descriptor->automatic, automatic);
    QCOMPARE(descriptor->initialAutomatic, automatic);
}

void TestV4l2CameraControls::exposureFallsBackToPlainExposure_data()
{
    QTest::addColumn<ControlList>("controls");
    QTest::addColumn<QStringList>("expectedWrites");

    // Starts in an automatic mode, so the row using it shows that the fallback control is governed
    // by the same exposure menu as the absolute one.
    const ModelControl apertureMode = exposureAutoControl(
            V4L2_EXPOSURE_APERTURE_PRIORITY,
            { V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY });

    QTest::newRow("absolute only") << ControlList{ exposureAbsolute() }
                                   << QStringList{ "exposure_absolute 2047" };
    QTest::newRow("plain only") << ControlList{ plainExposure() } << QStringList{ "exposure 500" };
    // Plain exposure stands first in the list and absolute is still taken, so the preference does
    // not depend on the order in which the driver lists them.
    QTest::newRow("both, absolute wins") << ControlList{ plainExposure(), exposureAbsolute() }
                                         << QStringList{ "exposure_absolute 2047" };
    // The better control is there but not writable. Choosing by presence alone would leave the
    // camera without an exposure row although the other control works.
    QTest::newRow("absolute read-only")
            << ControlList{ withFlags(exposureAbsolute(), V4L2_CTRL_FLAG_READ_ONLY),
                            plainExposure() }
            << QStringList{ "exposure 500" };
    QTest::newRow("absolute cannot be read")
            << ControlList{ withReadError(exposureAbsolute(), EIO), plainExposure() }
            << QStringList{ "exposure 500" };
    // The mode is written first, 1 for manual, and then the value, as for exposure_absolute.
    QTest::newRow("plain exposure under the exposure mode")
            << ControlList{ plainExposure(), apertureMode }
            << QStringList{ "exposure_auto 1", "exposure 500" };
    // The empty list of writes also tells the test that no exposure control is expected.
    QTest::newRow("neither") << ControlList{} << QStringList{};
}

void TestV4l2CameraControls::exposureFallsBackToPlainExposure()
{
    QFETCH(ControlList, controls);
    QFETCH(QStringList, expectedWrites);

    // Keeps open() successful in the row without any exposure control.
    controls.append(brightness());
    const auto model = modelWith(controls);
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));

    const std::optional<NativeControlDescriptor> exposure =
            descriptorFor(backEnd->controls(), Exposure);
    QCOMPARE(exposure.has_value(), !expectedWrites.isEmpty());
    if (!exposure)
        return;
    QCOMPARE(exposure->label, controlLabel(Exposure));
    // 1000 is the top of either range, so the record shows both which control was chosen (2047 or
    // 500) and that the mode went before the value.
    QVERIFY(backEnd->setValue(Exposure, 1000));
    QCOMPARE(model->writes(), expectedWrites);
}

void TestV4l2CameraControls::reportsCameraWithoutUsableControls_data()
{
    QTest::addColumn<ControlList>("controls");

    // An array has one id but several values, and a descriptor holds a single number. The dims
    // make the difference: the type still says integer.
    ModelControl array = integerControl("array", vividArray, 0, 255, 1, 0);
    array.dims = { 4 };
    // An area is a compound of width and height, again nothing a single value can stand for.
    ModelControl area = integerControl("area", V4L2_CID_USER_BASE | 0xf00b, 0, 0, 0, 0);
    area.type = V4L2_CTRL_TYPE_AREA;

    QTest::newRow("no controls") << ControlList{};
    // One of each kind that is left out. The write-only integer would have been an extra control,
    // the empty menu has no item to choose, and the class control is a heading for the driver's
    // groups, not a setting.
    QTest::newRow("only ones that cannot be shown")
            << ControlList{ withFlags(brightness(), V4L2_CTRL_FLAG_DISABLED), withReadError(gain(), EIO),
                            withFlags(vividIntegerControl(), V4L2_CTRL_FLAG_WRITE_ONLY), array, area,
                            menuControl("empty_menu", vividMenu, {}, 0), classControl("Vivid Controls", vividClass) };
}

void TestV4l2CameraControls::reportsCameraWithoutUsableControls()
{
    QFETCH(ControlList, controls);

    const auto model = modelWith(controls);
    const auto backEnd = createV4l2CameraControls(model);

    // The camera is found and opened, and open() fails all the same. The message differs from that
    // of a missing camera, and the node must be closed again, as no close() will follow.
    QVERIFY(!backEnd->open({}, QStringLiteral("Cam")));
    QCOMPARE(backEnd->lastError(), message(V4l2Messages::noUsableControls));
    QVERIFY(backEnd->controls().isEmpty());
    QCOMPARE(model->openNodes(), QStringList{});
}

// A bound back end may be opened again without close(). Whether the second open succeeds or fails,
// the first camera has to be gone completely: its descriptors, its message, its partner controls
// and its node.
void TestV4l2CameraControls::secondOpenForgetsFirstCamera()
{
    auto model = std::make_shared<V4l2DeviceModel>();
    addCamera(*model, QStringLiteral("/dev/video0"), "Cam A").controls = { brightness(),
                                                                           autogain(true), gain() };
    addCamera(*model, QStringLiteral("/dev/video2"), "Cam B").controls = {
        integerControl("contrast", V4L2_CID_CONTRAST, 0, 100, 1, 50)
    };
    const auto backEnd = createV4l2CameraControls(model);

    QVERIFY(backEnd->open({}, QStringLiteral("Cam A")));
    QVERIFY(!backEnd->setValue(Zoom, 10)); // leaves an error for open() to clear

    QVERIFY(backEnd->open({}, QStringLiteral("Cam B")));
    QVERIFY(backEnd->lastError().isEmpty());
    QCOMPARE(backEnd->controls().size(), 1);
    QCOMPARE(backEnd->controls().constFirst().key, int(Contrast));
    QCOMPARE(model->openNodes(), QStringList{ "/dev/video2" });
    model->clearCalls();
    // Brightness and the gain's switch belong to Cam A. Had anything of its table survived, these
    // writes would go to Cam B's node under Cam A's ids; instead they are refused and no device
    // call is made.
    QVERIFY(!backEnd->setValue(Brightness, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::unknownControl));
    QVERIFY(!backEnd->setAutomatic(Gain, false));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::noAutomaticMode));
    QCOMPARE(model->calls(), QStringList{});
    QVERIFY(backEnd->setValue(Contrast, 1000));
    QCOMPARE(model->value(QStringLiteral("/dev/video2"), V4L2_CID_CONTRAST), 100);

    // The failing open drops Cam B as well. The back end does not fall back to the camera bound
    // before, so a caller whose open() failed has no controls to work with.
    QVERIFY(!backEnd->open({}, QStringLiteral("Cam C")));
    QCOMPARE(backEnd->lastError(),
             message(V4l2Messages::deviceNotFound).arg(QStringLiteral("Cam C")));
    QVERIFY(backEnd->controls().isEmpty());
    QCOMPARE(model->openNodes(), QStringList{});
    model->clearCalls();
    QVERIFY(!backEnd->setValue(Contrast, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::unknownControl));
    QCOMPARE(model->calls(), QStringList{});
}

// A value is clamped to the scale, turned into a native one, put on the control's step, and read
// back as what the camera then holds. The last column therefore often differs from the value asked
// for: 500 becomes 127.5, then 128, which is 502.
void TestV4l2CameraControls::setValueWritesValueOnTheStep_data()
{
    QTest::addColumn<ModelControl>("control");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qint32>("expectedNative");
    QTest::addColumn<qint64>("expectedValue");

    // The descriptor holds what the camera holds, on the scale: 128 of 0..255 is 502.
    QTest::newRow("middle") << brightness() << qint64(500) << 128 << qint64(502);
    // Values outside 0..1000 are moved to the nearer end and written. They are not refused, so no
    // message is left.
    QTest::newRow("below the scale") << brightness() << qint64(-5) << 0 << qint64(0);
    QTest::newRow("above the scale") << brightness() << qint64(2000) << 255 << qint64(1000);
    // -64 + 0.992 * 128 is 62.98, rounded to 63. Back on the scale, 127 / 128 gives 992 again.
    QTest::newRow("symmetric range")
            << integerControl("brightness", V4L2_CID_BRIGHTNESS, -64, 64, 1, 0) << qint64(992) << 63
            << qint64(992);
    // 2800 + 0.333 * 3700 is 4032.1, and the nearest step is 4030. That is 1230 / 3700 of the
    // range, so the descriptor goes to 332, one less than asked for.
    QTest::newRow("on the control's step")
            << integerControl("brightness", V4L2_CID_BRIGHTNESS, 2800, 6500, 10, 4600)
            << qint64(333) << 4030 << qint64(332);
    // 255 is no multiple of 10 away from 0. The last value on a step is 250, and so the top of the
    // scale comes back as 980.
    QTest::newRow("last step short of the maximum")
            << integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 10, 0) << qint64(1000)
            << 250 << qint64(980);
}

void TestV4l2CameraControls::setValueWritesValueOnTheStep()
{
    QFETCH(ModelControl, control);
    QFETCH(qint64, value);
    QFETCH(qint32, expectedNative);
    QFETCH(qint64, expectedValue);

    const auto model = modelWith({ control });
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    // Remembered for the check below: a write moves the value and leaves the initial one, on which
    // a later restore depends.
    const qint64 initialValue = backEnd->controls().constFirst().initialValue;

    QVERIFY(backEnd->setValue(Brightness, value));

    QCOMPARE(model->value(QStringLiteral("/dev/video0"), V4L2_CID_BRIGHTNESS), expectedNative);
    const NativeControlDescriptor descriptor = backEnd->controls().constFirst();
    QCOMPARE(descriptor.value, expectedValue);
    QCOMPARE(descriptor.initialValue, initialValue);
    QVERIFY(backEnd->lastError().isEmpty());
}

void TestV4l2CameraControls::restoreWritesTheNativeValueFoundAtOpen_data()
{
    QTest::addColumn<ControlList>("controls");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<qint32>("held"); // what the camera holds afterwards

    // 4600 K reads as 486, which the scale alone would turn into 4598 K.
    QTest::newRow("white balance in kelvin")
            << ControlList{ withRange(whiteBalance(), 2800, 6500, 1) } << int(WhiteBalance)
            << QStringList{ "white_balance_temperature 2800", "white_balance_temperature 4600" } << 4600;
    // Reads as 188, which the scale would turn back into 12321. The exact 12345 can be written
    // only because the native value found at open was kept beside the scaled one.
    QTest::newRow("fine range")
            << ControlList{ integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 65535, 1, 12345) }
            << int(Brightness) << QStringList{ "brightness 0", "brightness 12345" } << 12345;
    // Found between the steps (set by another program, or before a range
    // change), written exactly, held as the driver rounds it.
    QTest::newRow("value between the steps")
            << ControlList{ integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 10, 123) }
            << int(Brightness) << QStringList{ "brightness 0", "brightness 123" } << 120;
    // "white_balance_automatic 0" appears twice, once for each write: the back end switches the
    // mode off before every value and does not look whether it is off already. Restoring the value
    // does not bring the automatic mode back.
    QTest::newRow("leaves automatic mode like a value write")
            << ControlList{ withRange(whiteBalance(), 2800, 6500, 1), autoWhiteBalance(true) }
            << int(WhiteBalance)
            << QStringList{ "white_balance_automatic 0", "white_balance_temperature 2800",
                            "white_balance_automatic 0", "white_balance_temperature 4600" }
            << 4600;
}

void TestV4l2CameraControls::restoreWritesTheNativeValueFoundAtOpen()
{
    QFETCH(ControlList, controls);
    QFETCH(int, key);
    QFETCH(QStringList, writes);
    QFETCH(qint32, held);

    const auto model = modelWith(controls);
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    const NativeControlDescriptor before = *descriptorFor(backEnd->controls(), key);

    // Moves the control to the bottom of its range first, so the restore has something to undo;
    // this is the first half of the writes expected.
    QVERIFY(backEnd->setValue(NativeControlKey(key), 0));
    QVERIFY(backEnd->restoreInitialValue(NativeControlKey(key)));

    QCOMPARE(model->writes(), writes);
    // Takes the first control of the row as the one under test. In every row the value control has
    // to stand before its automatic partner.
    QCOMPARE(model->value(QStringLiteral("/dev/video0"), controls.constFirst().id), held);
    // The descriptor holds what the camera holds.
    const NativeControlDescriptor descriptor = *descriptorFor(backEnd->controls(), key);
    // The native value is compared as well, since two native values may share one place on a scale
    // of 1000.
    QCOMPARE(descriptor.nativeValue, double(held));
    // Where the camera holds exactly what was found, the first reading returns. Otherwise the
    // driver rounded it: 120 of 0..255 gives 471. The range 0..255 is that of the one rounding
    // row, so another such row with a different range would need its own.
    QCOMPARE(descriptor.value, held == before.nativeValue ? before.initialValue
                                                          : normalizedFromNative(held, 0, 255));
    QVERIFY(!descriptor.automatic);
    QVERIFY(backEnd->lastError().isEmpty());
}

// The order is the point. With refuseWhileAutomatic set, the model answers a value written too
// early with that errno, so the write succeeds only if the mode is switched off first. The two
// errnos stand for drivers that answer differently.
void TestV4l2CameraControls::setValueLeavesAutomaticModeFirst_data()
{
    QTest::addColumn<ControlList>("controls");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("refuseWhileAutomatic");
    QTest::addColumn<QStringList>("expectedWrites");

    const QList<qint32> allExposureModes{ V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL,
                                          V4L2_EXPOSURE_SHUTTER_PRIORITY,
                                          V4L2_EXPOSURE_APERTURE_PRIORITY };

    QTest::newRow("gain under autogain, busy while automatic")
            << ControlList{ autogain(true), gain() } << int(Gain) << EBUSY
            << QStringList{ "autogain 0", "gain 255" };
    // The mode is written although it is off already. Another program may have switched it on
    // since it was last read, and writing it again costs little.
    QTest::newRow("gain already manual") << ControlList{ autogain(false), gain() } << int(Gain)
                                         << EBUSY << QStringList{ "autogain 0", "gain 255" };
    QTest::newRow("white balance, invalid while automatic")
            << ControlList{ autoWhiteBalance(true), whiteBalance() } << int(WhiteBalance) << EINVAL
            << QStringList{ "white_balance_automatic 0", "white_balance_temperature 6500" };
    QTest::newRow("focus") << ControlList{ autoFocus(true), focus() } << int(Focus) << EBUSY
                           << QStringList{ "focus_automatic_continuous 0", "focus_absolute 250" };
    QTest::newRow("exposure from auto")
            << ControlList{ exposureAutoControl(V4L2_EXPOSURE_AUTO, allExposureModes),
                            exposureAbsolute() }
            << int(Exposure) << EBUSY << QStringList{ "exposure_auto 1", "exposure_absolute 2047" };
    QTest::newRow("exposure from aperture priority")
            << ControlList{ exposureAutoControl(V4L2_EXPOSURE_APERTURE_PRIORITY,
                                                { V4L2_EXPOSURE_MANUAL,
                                                  V4L2_EXPOSURE_APERTURE_PRIORITY }),
                            exposureAbsolute() }
            << int(Exposure) << EINVAL << QStringList{ "exposure_auto 1", "exposure_absolute 2047" };
    // uvcvideo governs the exposure time in every mode but manual (uvc_ctrl_is_accessible).
    QTest::newRow("exposure from shutter priority")
            << ControlList{ exposureAutoControl(V4L2_EXPOSURE_SHUTTER_PRIORITY, allExposureModes), exposureAbsolute() }
            << int(Exposure) << EBUSY << QStringList{ "exposure_auto 1", "exposure_absolute 2047" };
    QTest::newRow("no automatic partner") << ControlList{ gain() } << int(Gain) << EBUSY
                                          << QStringList{ "gain 255" };
    // A read-only autogain cannot be switched, so the value is tried directly. The model must not
    // refuse it, hence the 0.
    QTest::newRow("unusable partner left alone")
            << ControlList{ withFlags(autogain(true), V4L2_CTRL_FLAG_READ_ONLY), gain() }
            << int(Gain) << 0 << QStringList{ "gain 255" };
}

void TestV4l2CameraControls::setValueLeavesAutomaticModeFirst()
{
    QFETCH(ControlList, controls);
    QFETCH(int, key);
    QFETCH(int, refuseWhileAutomatic);
    QFETCH(QStringList, expectedWrites);

    // The row is picked out by its tag, so renaming it there requires the same change here;
    // otherwise it would run under uvcvideo and fail, because that model refuses the governed
    // gain.
    if (driverUnderTest() == ModelDriver::Uvcvideo && QTest::currentDataTag() == QLatin1String("unusable partner left alone"))
        QSKIP("uvcvideo refuses every value its automatic control governs (uvc_ctrl_is_accessible)");
    const auto model = modelWith(controls, refuseWhileAutomatic);
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    const NativeControlDescriptor before = *descriptorFor(backEnd->controls(), key);

    // 1000 is the top of the range and lies on a step in every row (255, 6500, 250, 2047), so the
    // value checked below comes back without rounding.
    QVERIFY(backEnd->setValue(NativeControlKey(key), 1000));

    QCOMPARE(model->writes(), expectedWrites);
    const NativeControlDescriptor after = *descriptorFor(backEnd->controls(), key);
    QCOMPARE(after.value, qint64(1000));
    // The descriptor follows the mode write at once, with no event needed, while the initial mode
    // stays as found so that it can be restored.
    QVERIFY(!after.automatic);
    QCOMPARE(after.initialAutomatic, before.initialAutomatic);
    QCOMPARE(after.initialValue, before.initialValue);
    QVERIFY(backEnd->lastError().isEmpty());
}

// Switching the mode writes the partner and nothing else. For a boolean partner that is 1 or 0;
// for the exposure menu it is one of the modes the camera offers.
void TestV4l2CameraControls::setAutomaticWritesPartnerMode_data()
{
    QTest::addColumn<ControlList>("controls");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("expectedWrites");

    const QList<qint32> allExposureModes{ V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL,
                                          V4L2_EXPOSURE_SHUTTER_PRIORITY,
                                          V4L2_EXPOSURE_APERTURE_PRIORITY };
    const QList<qint32> uvcExposureModes{ V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY };

    QTest::newRow("autogain on") << ControlList{ gain(), autogain(false) } << int(Gain) << true
                                 << QStringList{ "autogain 1" };
    QTest::newRow("autogain off") << ControlList{ gain(), autogain(true) } << int(Gain) << false
                                  << QStringList{ "autogain 0" };
    QTest::newRow("white balance on")
            << ControlList{ whiteBalance(), autoWhiteBalance(false) } << int(WhiteBalance) << true
            << QStringList{ "white_balance_automatic 1" };
    QTest::newRow("focus off") << ControlList{ focus(), autoFocus(true) } << int(Focus) << false
                               << QStringList{ "focus_automatic_continuous 0" };
    // When the menu offers both automatic modes, the fully automatic one, 0, is preferred to
    // aperture priority.
    QTest::newRow("exposure on, fully automatic offered")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_MANUAL, allExposureModes) }
            << int(Exposure) << true << QStringList{ "exposure_auto 0" };
    // This camera has no item 0. Writing it regardless would be refused, so the automatic mode it
    // does offer, 3, is used.
    QTest::newRow("exposure on, aperture priority only")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_MANUAL, uvcExposureModes) }
            << int(Exposure) << true << QStringList{ "exposure_auto 3" };
    QTest::newRow("exposure off")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_APERTURE_PRIORITY, uvcExposureModes) }
            << int(Exposure) << false << QStringList{ "exposure_auto 1" };
}

void TestV4l2CameraControls::setAutomaticWritesPartnerMode()
{
    QFETCH(ControlList, controls);
    QFETCH(int, key);
    QFETCH(bool, enabled);
    QFETCH(QStringList, expectedWrites);

    const auto model = modelWith(controls);
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    const NativeControlDescriptor before = *descriptorFor(backEnd->controls(), key);

    QVERIFY(backEnd->setAutomatic(NativeControlKey(key), enabled));

    QCOMPARE(model->writes(), expectedWrites);
    const NativeControlDescriptor after = *descriptorFor(backEnd->controls(), key);
    QCOMPARE(after.automatic, enabled);
    QCOMPARE(after.initialAutomatic, before.initialAutomatic);
    // The switch leaves the value known so far in place; the driver's later news about it would
    // come as an event.
    QCOMPARE(after.value, before.value);
    QVERIFY(backEnd->lastError().isEmpty());
}

void TestV4l2CameraControls::refusalsReportMessages_data()
{
    QTest::addColumn<ControlList>("controls");
    QTest::addColumn<int>("refuseWhileAutomatic");
    QTest::addColumn<QByteArray>("refusingControl");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("writesAutomaticMode");
    QTest::addColumn<QString>("expectedMessage");
    QTest::addColumn<qint32>("expectedAutogain");

    const ControlList automaticGain{ autogain(true), gain() };
    const QString valueRefused = message(NativeControlMessages::valueRefused);
    const QString manualRefused = message(NativeControlMessages::manualModeRefused);
    const QString automaticRefused = message(NativeControlMessages::automaticModeRefused);

    // A refused value after autogain was switched off leaves the camera manual.
    for (int error : { EBUSY, EACCES, EINVAL, EIO }) {
        // Switching autogain off succeeds and the gain is then refused. The mode is not put back,
        // so autogain ends at 0.
        QTest::addRow("value refused, errno %d", error)
                << automaticGain << 0 << QByteArray("gain") << error << false << valueRefused << 0;
        // Here the first of the two writes fails. The value is not tried, autogain stays on, and
        // the message speaks of the manual mode.
        QTest::addRow("manual mode refused, errno %d", error)
                << automaticGain << 0 << QByteArray("autogain") << error << false << manualRefused
                << 1;
        // The same refusing control, but reached through setAutomatic(). The user asked for the
        // mode and not for a value, and so gets another message than in the row above.
        QTest::addRow("automatic mode refused, errno %d", error)
                << automaticGain << 0 << QByteArray("autogain") << error << true
                << automaticRefused << 1;
    }
    // No control is made to refuse by name; the model refuses the gain by itself because the
    // read-only autogain is on. The empty name matches no control in the loop of the test.
    QTest::newRow("busy while automatic, partner unusable")
            << ControlList{ withFlags(autogain(true), V4L2_CTRL_FLAG_READ_ONLY), gain() } << EBUSY
            << QByteArray() << 0 << false << valueRefused << 1;
}

void TestV4l2CameraControls::refusalsReportMessages()
{
    QFETCH(ControlList, controls);
    QFETCH(int, refuseWhileAutomatic);
    QFETCH(QByteArray, refusingControl);
    QFETCH(int, error);
    QFETCH(bool, writesAutomaticMode);
    QFETCH(QString, expectedMessage);
    QFETCH(qint32, expectedAutogain);

    controls.append(brightness());
    const auto model = modelWith(controls, refuseWhileAutomatic);
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    const QList<NativeControlDescriptor> before = backEnd->controls();
    // The errors are set after open(), so opening and the first reading go through undisturbed and
    // only the write under test meets the refusal.
    ModelDevice &camera = model->device(QStringLiteral("/dev/video0"));
    for (ModelControl &control : camera.controls) {
        if (control.name == refusingControl)
            control.writeError = error;
    }

    // Always asks for manual: autogain is on in these rows, and a refused switch has to leave it
    // on.
    const bool written = writesAutomaticMode ? backEnd->setAutomatic(Gain, false)
                                             : backEnd->setValue(Gain, 500);

    QVERIFY(!written);
    QCOMPARE(backEnd->lastError(), expectedMessage);
    QCOMPARE(model->value(QStringLiteral("/dev/video0"), V4L2_CID_AUTOGAIN), expectedAutogain);
    // Nothing changed but the mode the camera was left in.
    const QList<NativeControlDescriptor> after = backEnd->controls();
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        // Both lists have the same size and order, so the same index means the same control. A
        // value refused must leave the descriptor at the old one, not at the value tried.
        QCOMPARE(after.at(i).value, before.at(i).value);
        // Gain counts as automatic only if it has a usable switch and autogain is still 1. In the
        // row with the read-only partner autogain is 1 too, but supportsAutomatic is false, and so
        // automatic has to be false.
        QCOMPARE(after.at(i).automatic,
                 after.at(i).key == Gain ? before.at(i).supportsAutomatic && expectedAutogain == 1 : before.at(i).automatic);
    }

    // The next write that goes through clears the message.
    QVERIFY(backEnd->setValue(Brightness, 0));
    QVERIFY(backEnd->lastError().isEmpty());
}

void TestV4l2CameraControls::writesToAbsentControlsMakeNoDeviceCall()
{
    const auto model = modelWith({ brightness(), gain(), autogain(false) });
    const auto backEnd = createV4l2CameraControls(model);

    // Before the first open() the back end is empty and holds no message. Requests are then
    // refused from its own table, without looking for a device.
    QVERIFY(backEnd->controls().isEmpty());
    QVERIFY(backEnd->lastError().isEmpty());
    QVERIFY(!backEnd->setValue(Brightness, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::unknownControl));
    QVERIFY(!backEnd->setAutomatic(Gain, true));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::noAutomaticMode));
    QCOMPARE(model->calls(), QStringList{});

    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    model->clearCalls();
    QVERIFY(!backEnd->setValue(Zoom, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::unknownControl));
    // One message covers two cases: brightness is there but has no automatic partner, and focus,
    // asked next, is not there at all.
    QVERIFY(!backEnd->setAutomatic(Brightness, true));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::noAutomaticMode));
    QVERIFY(!backEnd->setAutomatic(Focus, true));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::noAutomaticMode));
    QCOMPARE(model->calls(), QStringList{});
}

// The loss is noticed through a failing write, as no event loop runs here. After that the back end
// refuses by itself, and what it knew of the controls stays until the next open() or close().
void TestV4l2CameraControls::unpluggedCameraRefusesWrites()
{
    const auto model = modelWith({ brightness(), gain(), autogain(true) });
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    const QList<NativeControlDescriptor> before = backEnd->controls();

    model->unplug(QStringLiteral("/dev/video0"));

    // This write reaches the node and learns that the device is gone. The message is the one of
    // any refused value.
    QVERIFY(!backEnd->setValue(Brightness, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::valueRefused));
    QCOMPARE(model->openNodes(), QStringList{}); // the dead node is let go at once
    model->clearCalls();
    // With autogain as partner the mode would be written first, so that step's message is given,
    // although no call is made any more.
    QVERIFY(!backEnd->setValue(Gain, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::manualModeRefused));
    QVERIFY(!backEnd->setAutomatic(Gain, false));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::automaticModeRefused));
    QCOMPARE(model->calls(), QStringList{});
    // The descriptors survive the loss, so a panel can keep showing the rows of a camera that was
    // pulled out.
    QCOMPARE(backEnd->controls().size(), before.size());

    // Opening again while the camera is away now gives the message of a missing one. It does not
    // return to the dead binding.
    QVERIFY(!backEnd->open({}, QStringLiteral("Cam")));
    QCOMPARE(backEnd->lastError(),
             message(V4l2Messages::deviceNotFound).arg(QStringLiteral("Cam")));

    // Plugged in again under the same path. Being gone once leaves no mark: the same back end
    // binds it and writes as before.
    model->device(QStringLiteral("/dev/video0")).present = true;
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    QVERIFY(backEnd->setValue(Brightness, 1000));
    QCOMPARE(model->value(QStringLiteral("/dev/video0"), V4L2_CID_BRIGHTNESS), 255);
}

void TestV4l2CameraControls::cameraUnpluggedWhileOpening()
{
    // Only the read of brightness answers ENODEV; gain and autogain would still answer. So it is
    // the back end that must stop, and the failure is told as a missing camera, not as one without
    // usable controls.
    const auto model = modelWith({ withReadError(brightness(), ENODEV), gain(), autogain(true) });
    const auto backEnd = createV4l2CameraControls(model);

    QVERIFY(!backEnd->open({}, QStringLiteral("Cam")));

    QCOMPARE(backEnd->lastError(),
             message(V4l2Messages::deviceNotFound).arg(QStringLiteral("Cam")));
    QVERIFY(backEnd->controls().isEmpty());
    QCOMPARE(model->openNodes(), QStringList{});
    // Nothing is asked of the node after it answered ENODEV.
    QCOMPARE(model->calls().mid(model->calls().indexOf("video0: get brightness") + 1),
             QStringList{ "video0: close" });
}

void TestV4l2CameraControls::destroyingBackEndReleasesNode()
{
    const auto model = modelWith({ brightness() });
    auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    QCOMPARE(model->openNodes(), QStringList{ "/dev/video0" });
    const qint32 valueBefore = model->value(QStringLiteral("/dev/video0"), V4L2_CID_BRIGHTNESS);

    // The destructor has to release the node just as close() does. The settings stay as they are,
    // because a camera keeps them for the next program.
    backEnd.reset();

    QCOMPARE(model->openNodes(), QStringList{});
    QCOMPARE(model->writes(), QStringList{}); // nothing is put back
    QCOMPARE(model->value(QStringLiteral("/dev/video0"), V4L2_CID_BRIGHTNESS), valueBefore);
}

void TestV4l2CameraControls::closeReleasesNodeAndForgetsCamera()
{
    const auto model = modelWith({ brightness(), gain(), autogain(true) });
    const auto backEnd = createV4l2CameraControls(model);
    // Bound by its path this time, so closing is covered for that way of opening too.
    QVERIFY(backEnd->open(QByteArray("/dev/video0"), QStringLiteral("Cam")));
    QVERIFY(!backEnd->setValue(Zoom, 10)); // leaves an error for close() to clear

    backEnd->close();

    QCOMPARE(model->openNodes(), QStringList{});
    QVERIFY(backEnd->controls().isEmpty());
    QVERIFY(backEnd->lastError().isEmpty());
    QCOMPARE(model->writes(), QStringList{}); // nothing is put back
    model->clearCalls();
    // Refused from the emptied table. The message is that of an unknown control, which is how a
    // closed back end differs from one whose camera was unplugged.
    QVERIFY(!backEnd->setValue(Brightness, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::unknownControl));
    QVERIFY(!backEnd->setAutomatic(Gain, false));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::noAutomaticMode));
    QCOMPARE(model->calls(), QStringList{});
    backEnd->close(); // twice is harmless

    // Closing is no end: the same object can be opened again and works on a fresh descriptor.
    QVERIFY(backEnd->open(QByteArray("/dev/video0"), QStringLiteral("Cam")));
    QVERIFY(backEnd->setValue(Brightness, 1000));
    QCOMPARE(model->value(QStringLiteral("/dev/video0"), V4L2_CID_BRIGHTNESS), 255);
}

void TestV4l2CameraControls::systemDevicesWithoutMatchingCard()
{
    const QString name = QStringLiteral("Orvanta camera that is not plugged in");
    // Without a model the back end looks at the system's real devices. The name is one that no
    // camera carries, so the result is the same on a machine with cameras and on one without.
    const auto backEnd = createV4l2CameraControls();

    QVERIFY(!backEnd->open({}, name));
    QCOMPARE(backEnd->lastError(), message(V4l2Messages::deviceNotFound).arg(name));
    QVERIFY(backEnd->controls().isEmpty());
}

// What the back end reports through its change handler, in order.
struct ReportedChanges
{
    // Enough to tell the twelve apart. All other controls share one key, and for them the ids
    // below are needed.
    QList<int> keys;
    QStringList ids;
    void follow(NativeCameraControls &backEnd)
    {
        // The handler holds the address of this object, so the object must stay where it is while
        // changes can arrive: do not copy or move it after follow().
        backEnd.setChangeHandler([this](const ControlId &id) {
            keys.append(id.key());
            ids.append(id.text());
        });
    }
};

void TestV4l2CameraControls::subscribesToBoundControlsAndTheirPartners()
{
    const auto model = modelWith(webcamControls());
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));

    // Pan and power line frequency have no row of their own, and are followed all the same.
    QList<quint32> expected{ V4L2_CID_PAN_ABSOLUTE,
                             V4L2_CID_POWER_LINE_FREQUENCY,
                             V4L2_CID_BRIGHTNESS,
                             V4L2_CID_CONTRAST,
                             V4L2_CID_SATURATION,
                             V4L2_CID_HUE,
                             V4L2_CID_AUTO_WHITE_BALANCE,
                             V4L2_CID_GAMMA,
                             V4L2_CID_AUTOGAIN,
                             V4L2_CID_GAIN,
                             V4L2_CID_WHITE_BALANCE_TEMPERATURE,
                             V4L2_CID_SHARPNESS,
                             V4L2_CID_BACKLIGHT_COMPENSATION,
                             V4L2_CID_EXPOSURE_AUTO,
                             V4L2_CID_EXPOSURE_ABSOLUTE,
                             V4L2_CID_FOCUS_ABSOLUTE,
                             V4L2_CID_ZOOM_ABSOLUTE,
                             V4L2_CID_FOCUS_AUTO };
    // The list above is written by hand in no strict order and is brought into the order of ids
    // before it is compared.
    std::sort(expected.begin(), expected.end());
    // All 18 controls of webcamControls() are there, the automatic partners included. Without an
    // event for autogain, a switch made by another program would leave the gain row showing the
    // wrong mode.
    QCOMPARE(model->subscriptions(QStringLiteral("/dev/video0")), expected);
    // One watcher serves the node, however many controls are subscribed.
    QCOMPARE(model->watchedDescriptors(), 1);
}

// Each row changes one control of the device and names the key under which the change has to be
// reported. For a partner that is the key of the value it governs.
void TestV4l2CameraControls::outsideChangesReachTheDescriptors_data()
{
    QTest::addColumn<ControlList>("controls");
    QTest::addColumn<quint32>("changedId");
    QTest::addColumn<qint32>("newValue"); // a negative one: the range changes instead, to 0..newMaximum
    QTest::addColumn<int>("key");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("automatic");

    QTest::newRow("value") << ControlList{ brightness(128) } << quint32(V4L2_CID_BRIGHTNESS) << 255
                           << int(Brightness) << qint64(1000) << false;
    // It is autogain that changes and Gain that is reported: the switch has no row of its own. The
    // gain's value stays at 392 and only its mode moves.
    QTest::newRow("automatic partner on")
            << ControlList{ gain(100), autogain(false) } << quint32(V4L2_CID_AUTOGAIN) << 1 << int(Gain)
            << qint64(392) << true;
    QTest::newRow("automatic partner off")
            << ControlList{ gain(100), autogain(true) } << quint32(V4L2_CID_AUTOGAIN) << 0 << int(Gain)
            << qint64(392) << false;
    QTest::newRow("exposure menu to manual")
            << ControlList{ exposureAutoControl(V4L2_EXPOSURE_APERTURE_PRIORITY,
                                                { V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY }),
                            exposureAbsolute() }
            << quint32(V4L2_CID_EXPOSURE_AUTO) << qint32(V4L2_EXPOSURE_MANUAL) << int(Exposure)
            << qint64(75) << false;
    // 100 of 0..255 is 100 of 0..200 after the range changed.
    QTest::newRow("range") << ControlList{ brightness(100) } << quint32(V4L2_CID_BRIGHTNESS) << -200
                           << int(Brightness) << qint64(500) << false;
}

void TestV4l2CameraControls::outsideChangesReachTheDescriptors()
{
    QFETCH(ControlList, controls);
    QFETCH(quint32, changedId);
    QFETCH(qint32, newValue);
    QFETCH(int, key);
    QFETCH(qint64, value);
    QFETCH(bool, automatic);

    const auto model = modelWith(controls);
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    ReportedChanges reported;
    reported.follow(*backEnd);
    // Taken before the change. What another program does must not shift the state that a restore
    // goes back to.
    const qint64 initialValue = descriptorFor(backEnd->controls(), key)->initialValue;

    if (newValue >= 0)
        model->changeFromOutside(QStringLiteral("/dev/video0"), changedId, newValue);
    else
        model->changeRangeFromOutside(QStringLiteral("/dev/video0"), changedId, 0, -newValue, 1);

    // The events come through the event loop, so the check is repeated while the loop runs. The
    // whole list is compared, and a report under another key would not match.
    QTRY_COMPARE(reported.keys, QList<int>{ key });
    const NativeControlDescriptor descriptor = *descriptorFor(backEnd->controls(), key);
    // For the row with the new range, 100 of 0..200 is 500, while the initial value stays at the
    // 392 it had under 0..255.
    QCOMPARE(descriptor.value, value);
    QCOMPARE(descriptor.automatic, automatic);
    QCOMPARE(descriptor.initialValue, initialValue);
    QCOMPARE(model->writes(), QStringList{}); // the panel follows; nothing is written back
}

void TestV4l2CameraControls::ownWritesAreNotReported()
{
    const auto model = modelWith({ brightness(), gain(), autogain(true) });
    const auto backEnd = createV4l2CameraControls(model);
    // A second back end on the same model opens the node through a descriptor of its own. To the
    // driver it is another program, and so it is sent the events about what the first one writes.
    const auto otherProgram = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    QVERIFY(otherProgram->open({}, QStringLiteral("Cam")));
    ReportedChanges reported;
    reported.follow(*backEnd);
    ReportedChanges seenByOther;
    seenByOther.follow(*otherProgram);

    QVERIFY(backEnd->setValue(Brightness, 1000));
    QVERIFY(backEnd->setAutomatic(Gain, false));

    // The other descriptor hears of both; the writer of neither.
    QTRY_COMPARE(seenByOther.keys, (QList<int>{ Brightness, Gain }));
    QCOMPARE(descriptorFor(otherProgram->controls(), Brightness)->value, qint64(1000));
    QVERIFY(!descriptorFor(otherProgram->controls(), Gain)->automatic);
    QCOMPARE(reported.keys, QList<int>{});
}

void TestV4l2CameraControls::unbindingStopsFollowing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close") << QStringLiteral("close");
    QTest::newRow("open of another camera") << QStringLiteral("open");
    QTest::newRow("unplug") << QStringLiteral("unplug");
}

void TestV4l2CameraControls::unbindingStopsFollowing()
{
    QFETCH(QString, how);

    const auto model = modelWith({ brightness() });
    // Has the same control id as the first camera, so a change of the wrong one would be easy to
    // take for a change of the bound one.
    addCamera(*model, QStringLiteral("/dev/video1"), "Other").controls = { brightness() };
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    ReportedChanges reported;
    reported.follow(*backEnd);

    QCOMPARE(model->watchedDescriptors(), 1);
    // Clears the calls of open(), so the positions compared below are those of the unbinding.
    model->clearCalls();

    if (how == QLatin1String("close")) {
        backEnd->close();
    } else if (how == QLatin1String("open")) {
        QVERIFY(backEnd->open({}, QStringLiteral("Other")));
    } else {
        // Unplugging alone tells the back end nothing here; the write after it fails, and that is
        // when the node is released.
        model->unplug(QStringLiteral("/dev/video0"));
        QVERIFY(!backEnd->setValue(Brightness, 10)); // the back end learns it is gone
    }

    // The old node's watcher is let go before its descriptor is closed; only
    // a newly bound node is watched.
    const QStringList calls = model->calls();
    QVERIFY2(calls.contains(QStringLiteral("video0: unwatch")), qPrintable(calls.join(QLatin1Char('|'))));
    // A closed descriptor's number may be given to the next file opened. A watcher still set on it
    // would then listen to something else, so it has to go first.
    QVERIFY(calls.indexOf(QStringLiteral("video0: unwatch")) < calls.indexOf(QStringLiteral("video0: close")));
    // Opening the other camera leaves one watcher, the new one; two would mean that the old node
    // is still followed.
    QCOMPARE(model->watchedDescriptors(), how == QLatin1String("open") ? 1 : 0);
    QCOMPARE(model->openNodes(), how == QLatin1String("open") ? QStringList{ "/dev/video1" } : QStringList{});
    if (how == QLatin1String("unplug"))
        model->replug(QStringLiteral("/dev/video0"));
    // Changes the old camera, which was made present again for the unplugged row. With the
    // subscription gone, nobody is told.
    model->changeFromOutside(QStringLiteral("/dev/video0"), V4L2_CID_BRIGHTNESS, 255);
    QCoreApplication::processEvents();

    QCOMPARE(reported.keys, QList<int>{});
}

// Drivers tell a writer of some of its own writes: uvcvideo sends a control
// an automatic control governs a flags event with its value of that moment
// whenever the automatic control is written (uvc_ctrl_send_slave_event),
// and the control core sends it one whenever the mode moves between manual
// and automatic (new_to_cur). Taken as they come, they would undo the value
// written just after and count as outside changes.
void TestV4l2CameraControls::ownWritesEchoedByTheDriverAreNotReported_data()
{
    QTest::addColumn<ControlList>("controls");
    QTest::addColumn<bool>("volatileWhileAutomatic");
    QTest::addColumn<int>("key");
    QTest::addColumn<quint32>("valueId");
    QTest::addColumn<QString>("action"); // "value" (1000), "automatic on", "automatic off"

    // The usual mode of a UVC webcam. Leaving it is what makes the driver send the event about the
    // exposure time to the writer as well.
    const ModelControl aperturePriority =
            exposureAutoControl(V4L2_EXPOSURE_APERTURE_PRIORITY, { V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY });
    QTest::newRow("exposure time written after leaving aperture priority")
            << ControlList{ aperturePriority, exposureAbsolute() } << false << int(Exposure)
            << quint32(V4L2_CID_EXPOSURE_ABSOLUTE) << QStringLiteral("value");
    // Volatile while automatic: the device moves the gain by itself. Under the control core's
    // rules it is this that brings the writer an event when the mode is switched.
    QTest::newRow("gain written after leaving a volatile autogain")
            << ControlList{ autogain(true), gain(100) } << true << int(Gain) << quint32(V4L2_CID_GAIN)
            << QStringLiteral("value");
    QTest::newRow("white balance written after leaving automatic")
            << ControlList{ autoWhiteBalance(true), whiteBalance() } << false << int(WhiteBalance)
            << quint32(V4L2_CID_WHITE_BALANCE_TEMPERATURE) << QStringLiteral("value");
    QTest::newRow("focus switched to automatic") << ControlList{ autoFocus(false), focus() } << false << int(Focus)
                                                 << quint32(V4L2_CID_FOCUS_ABSOLUTE) << QStringLiteral("automatic on");
    QTest::newRow("gain switched to manual") << ControlList{ autogain(true), gain(100) } << true << int(Gain)
                                             << quint32(V4L2_CID_GAIN) << QStringLiteral("automatic off");
}

void TestV4l2CameraControls::ownWritesEchoedByTheDriverAreNotReported()
{
    QFETCH(ControlList, controls);
    QFETCH(bool, volatileWhileAutomatic);
    QFETCH(int, key);
    QFETCH(quint32, valueId);
    QFETCH(QString, action);

    const auto model = modelWith(controls);
    // Set on the device before open(), so the back end sees the flags of the governed control as
    // this kind of driver gives them from the start.
    model->device(QStringLiteral("/dev/video0")).volatileWhileAutomatic = volatileWhileAutomatic;
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    ReportedChanges reported;
    reported.follow(*backEnd);
    const NativeControlKey control = NativeControlKey(key);

    // For "value" a single call makes two writes, the mode and then 1000. The event of the first
    // carries the old value and is read only after the second.
    const bool written = action == QLatin1String("value") ? backEnd->setValue(control, 1000)
                                                          : backEnd->setAutomatic(control, action == QLatin1String("automatic on"));
    QVERIFY(written);
    // Guards the test against passing for nothing: if the model sent the writer no event, the
    // empty report below would prove nothing.
    QVERIFY2(model->pendingEvents(QStringLiteral("/dev/video0")) > 0, "the driver tells the writer");
    QVERIFY(eventsTakenIn(*model));

    QCOMPARE(reported.keys, QList<int>{});
    const NativeControlDescriptor descriptor = *descriptorFor(backEnd->controls(), key);
    // The descriptor must agree with the device. For the exposure row that is 2047; an echo taken
    // as it came would have set it back to 156.
    QCOMPARE(descriptor.nativeValue, double(model->value(QStringLiteral("/dev/video0"), valueId)));
    if (action == QLatin1String("value"))
        QCOMPARE(descriptor.value, qint64(1000));
    QCOMPARE(descriptor.automatic, action == QLatin1String("automatic on"));
}

// A flags event tells whether a control is governed now, not its value: the
// control core sends one without V4L2_EVENT_CTRL_CH_VALUE when another
// program switches an automatic mode, uvcvideo one with it.
void TestV4l2CameraControls::flagsOnlyEventChangesOnlyTheMode()
{
    const auto model = modelWith({ gain(100), autogain(false) });
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    ReportedChanges reported;
    reported.follow(*backEnd);
    // The device moves the gain to 10 and tells nobody, so the back end still believes 100. This
    // makes visible whether the later event's value was used.
    model->changeByItself(QStringLiteral("/dev/video0"), V4L2_CID_GAIN, 10);

    model->changeFromOutside(QStringLiteral("/dev/video0"), V4L2_CID_AUTOGAIN, 1);
    QVERIFY(eventsTakenIn(*model));

    QCOMPARE(reported.keys, QList<int>{ Gain });
    const NativeControlDescriptor descriptor = *descriptorFor(backEnd->controls(), Gain);
    QVERIFY(descriptor.automatic);
    // uvcvideo's event carries a value, and so the 10 becomes known. The control core's says
    // nothing about the value, and the 100 read at open has to stay.
    QCOMPARE(descriptor.nativeValue, driverUnderTest() == ModelDriver::Uvcvideo ? 10.0 : 100.0);
}

void TestV4l2CameraControls::openFailuresSayWhy_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("expected");

    const QString node = QStringLiteral("/dev/video0");
    const QString denied = message(V4l2Messages::nodeAccessDenied).arg(node);
    const QString notFound = message(V4l2Messages::deviceNotFound).arg(QStringLiteral("Cam"));
    // Built with qt_error_string() like the message itself, because the system's text for an errno
    // depends on the platform and its language.
    const auto failed = [&node](int error) { return message(V4l2Messages::nodeOpenFailed).arg(node, qt_error_string(error)); };
    // Both ways of asking give the same reasons. By name, a locked node is passed over while
    // another fits, but here it is the only one, so the reason it could not be opened is more use
    // than "not found".
    for (const QByteArray &id : { QByteArray("/dev/video0"), QByteArray() }) {
        const char *how = id.isEmpty() ? "by name" : "by id";
        QTest::addRow("permission denied, %s", how) << EACCES << id << denied;
        QTest::addRow("operation not permitted, %s", how) << EPERM << id << denied;
        QTest::addRow("busy, %s", how) << EBUSY << id << failed(EBUSY);
        QTest::addRow("input/output error, %s", how) << EIO << id << failed(EIO);
        // A node that vanished between listing and opening is a camera that is not there. The
        // message names the camera and not the path.
        QTest::addRow("gone meanwhile, %s", how) << ENODEV << id << notFound;
    }
}

void TestV4l2CameraControls::openFailuresSayWhy()
{
    QFETCH(int, error);
    QFETCH(QByteArray, id);
    QFETCH(QString, expected);

    const auto model = modelWith({ brightness() });
    // Set before the back end opens anything, so the failure is that of the very first open of the
    // node.
    model->device(QStringLiteral("/dev/video0")).openError = error;
    const auto backEnd = createV4l2CameraControls(model);

    QVERIFY(!backEnd->open(id, QStringLiteral("Cam")));

    QCOMPARE(backEnd->lastError(), expected);
    QVERIFY(backEnd->controls().isEmpty());
    QCOMPARE(model->openNodes(), QStringList{});

    // Once the node can be opened, the next open binds it and says nothing.
    model->device(QStringLiteral("/dev/video0")).openError = 0;
    // A failed open() leaves nothing behind that would stand in the way: the same object can
    // simply be asked again.
    QVERIFY(backEnd->open(id, QStringLiteral("Cam")));
    QCOMPARE(backEnd->lastError(), QString());
}

void TestV4l2CameraControls::describesEveryOtherControl_data()
{
    QTest::addColumn<ModelControl>("control");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items"); // "<index> <name>"
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("inactive");
    QTest::addColumn<bool>("isVolatile");

    constexpr qint64 int64Min = std::numeric_limits<qint64>::min();
    constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
    // The test lists a class control for vivid's own class only. The names of the two standard
    // classes are expected without one.
    const QString user = QStringLiteral("User Controls");
    const QString camera = QStringLiteral("Camera Controls");
    const ModelControl pan = panControl(-7200);

    // Controls beyond the twelve keep their native numbers and step. Pan stays at -7200 of
    // -36000..36000 and is not put on the scale of 0..1000.
    QTest::newRow("integer") << pan << camera << int(ControlType::Integer) << qint64(-36000) << qint64(36000)
                             << qint64(3600) << qint64(-7200) << QString() << QStringList{} << false << false << false;
    // -(2^40) needs more than 32 bits. Cut to 32 it would read as 0, so the row fails if any step
    // on the way is too narrow.
    QTest::newRow("64-bit integer") << vividInteger64Control(-(qint64(1) << 40)) << user << int(ControlType::Integer64)
                                    << int64Min << int64Max << qint64(1) << -(qint64(1) << 40) << QString()
                                    << QStringList{} << false << false << false;
    QTest::newRow("boolean") << vividBooleanControl(true) << user << int(ControlType::Boolean) << qint64(0)
                             << qint64(1) << qint64(1) << qint64(1) << QString() << QStringList{} << false << false
                             << false;
    QTest::newRow("menu with a hole") << vividMenuControl(3) << user << int(ControlType::Menu) << qint64(1) << qint64(4)
                                      << qint64(1) << qint64(3) << QString()
                                      << QStringList{ "1 Menu Item 1", "3 Menu Item 3", "4 Menu Item 4" } << false
                                      << false << false;
    // The items are named by their values, "4 5" being index 4 with value 5. The control's value
    // is the index.
    QTest::newRow("integer menu") << vividIntegerMenuControl(4) << user << int(ControlType::IntegerMenu) << qint64(2)
                                  << qint64(8) << qint64(1) << qint64(4) << QString()
                                  << QStringList{ "2 2", "3 3", "4 5", "5 8", "6 13", "7 21", "8 42" } << false
                                  << false << false;
    // A button has no state: its range and value are 0, and pressing it is all that can be done.
    QTest::newRow("button") << labelled(buttonControl("button", vividButton), "Button") << user
                            << int(ControlType::Button) << qint64(0) << qint64(0) << qint64(1) << qint64(0) << QString()
                            << QStringList{} << false << false << false;
    // The text is held apart from the number, which stays 0, and the maximum is the length
    // allowed. The driver does not flag it read-only; the back end does, because strings are shown
    // and not edited.
    QTest::newRow("string") << labelled(stringControl("string", vividString, 4, "ab"), "String") << user
                            << int(ControlType::String) << qint64(0) << qint64(4) << qint64(1) << qint64(0)
                            << QStringLiteral("ab") << QStringList{} << true << false << false;
    // Bit 31 is set. Taken as a signed 32-bit number the mask would be negative; in the descriptor
    // it has to be 2151686160. Like strings, bitmasks are shown only.
    QTest::newRow("bitmask") << labelled(bitmaskControl("bitmask", vividBitmask, 0x80402010, 0x80002000), "Bitmask")
                             << user << int(ControlType::Bitmask) << qint64(0) << qint64(0x80402010) << qint64(1)
                             << qint64(0x80002000) << QString() << QStringList{} << true << false << false;
    // Unlike a read-only control among the twelve, which is left out, an extra one is listed and
    // marked.
    QTest::newRow("read-only") << withFlags(pan, V4L2_CTRL_FLAG_READ_ONLY) << camera << int(ControlType::Integer)
                               << qint64(-36000) << qint64(36000) << qint64(3600) << qint64(-7200) << QString()
                               << QStringList{} << true << false << false;
    QTest::newRow("inactive") << withFlags(pan, V4L2_CTRL_FLAG_INACTIVE) << camera << int(ControlType::Integer)
                              << qint64(-36000) << qint64(36000) << qint64(3600) << qint64(-7200) << QString()
                              << QStringList{} << false << true << false;
    // Grabbed means that the driver locks the control for now, for example while it streams. For
    // the user this is the same as inactive, and both flags end in one field.
    QTest::newRow("grabbed") << withFlags(pan, V4L2_CTRL_FLAG_GRABBED) << camera << int(ControlType::Integer)
                             << qint64(-36000) << qint64(36000) << qint64(3600) << qint64(-7200) << QString()
                             << QStringList{} << false << true << false;
    QTest::newRow("volatile") << withFlags(pan, V4L2_CTRL_FLAG_VOLATILE) << camera << int(ControlType::Integer)
                              << qint64(-36000) << qint64(36000) << qint64(3600) << qint64(-7200) << QString()
                              << QStringList{} << false << false << true;
    QTest::newRow("in the driver's own class")
            << labelled(menuControl("test_pattern", vividTestPattern, { { 0, "75% Colorbar" }, { 1, "100% Colorbar" } }, 1),
                        "Test Pattern")
            << QStringLiteral("Vivid Controls") << int(ControlType::Menu) << qint64(0) << qint64(1) << qint64(1)
            << qint64(1) << QString() << QStringList{ "0 75% Colorbar", "1 100% Colorbar" } << false << false << false;
}

void TestV4l2CameraControls::describesEveryOtherControl()
{
    QFETCH(ModelControl, control);
    QFETCH(QString, group);
    QFETCH(int, type);
    QFETCH(qint64, minimum);
    QFETCH(qint64, maximum);
    QFETCH(qint64, step);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QFETCH(bool, readOnly);
    QFETCH(bool, inactive);
    QFETCH(bool, isVolatile);

    // Three controls are listed. Brightness goes to the twelve, and the class control serves as a
    // heading, which leaves one extra: the control of the row.
    const auto backEnd =
            createV4l2CameraControls(modelWith({ brightness(), control, classControl("Vivid Controls", vividClass) }));
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));

    const QList<NativeControlDescriptor> extras = extrasOf(backEnd->controls());
    QCOMPARE(extras.size(), 1);
    const NativeControlDescriptor &descriptor = extras.constFirst();
    QCOMPARE(descriptor.id, extraId(control.id));
    QCOMPARE(descriptor.key, extraControlKey);
    QCOMPARE(descriptor.label, QString::fromUtf8(control.label));
    QCOMPARE(descriptor.group, group);
    QCOMPARE(int(descriptor.type), type);
    QCOMPARE(descriptor.minimum, minimum);
    QCOMPARE(descriptor.maximum, maximum);
    QCOMPARE(descriptor.step, step);
    QCOMPARE(descriptor.value, value);
    QCOMPARE(descriptor.initialValue, value);
    QCOMPARE(descriptor.text, text);
    QStringList menu;
    // Index and name are joined into one text for each item, so that order, holes and names are
    // covered by a single comparison.
    for (const ControlMenuItem &item : descriptor.menuItems)
        menu.append(QStringLiteral("%1 %2").arg(item.index).arg(item.name));
    QCOMPARE(menu, items);
    QCOMPARE(descriptor.readOnly, readOnly);
    QCOMPARE(descriptor.inactive, inactive);
    QCOMPARE(descriptor.isVolatile, isVolatile);
    QVERIFY(!descriptor.supportsAutomatic);
}

// The twelve first, in the panel's order, then the others in the driver's,
// each under the name of its class; a control behind a row or its automatic
// switch is not listed twice, and what cannot be shown is left out.
void TestV4l2CameraControls::listsOtherControlsAfterTheTwelve()
{
    // Looks like an ordinary integer of 0..255 apart from its dims. Even with a single element it
    // is an array and is left out.
    ModelControl array = integerControl("u32_array", vividArray, 0, 255, 1, 0);
    array.dims = { 1 };
    const auto backEnd = createV4l2CameraControls(modelWith({
            vividBooleanControl(),
            panControl(),
            labelled(menuControl("test_pattern", vividTestPattern, { { 0, "75% Colorbar" } }, 0), "Test Pattern"),
            classControl("Vivid Controls", vividClass),
            gain(),
            autogain(false),
            plainExposure(),
            exposureAbsolute(),
            exposureAutoControl(V4L2_EXPOSURE_MANUAL, { V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY }),
            brightness(),
            withFlags(integerControl("contrast", V4L2_CID_CONTRAST, 0, 255, 1, 10), V4L2_CTRL_FLAG_DISABLED),
            array,
    }));
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));

    QStringList listed;
    // Writes a control as "id in group", and as the bare id if it has no group, as is the case for
    // the twelve. One list then checks order, ids and groups together.
    for (const NativeControlDescriptor &descriptor : backEnd->controls())
        listed.append(descriptor.group.isEmpty() ? descriptor.id.text() : descriptor.id.text() + QLatin1String(" in ") + descriptor.group);
    // Plain exposure is listed as an extra because exposure_absolute took the exposure row.
    // autogain and the exposure mode are missing, being the switches of rows, and the disabled
    // contrast does not come back as an extra.
    QCOMPARE(listed, (QStringList{
                             ControlId(Brightness).text(),
                             ControlId(Gain).text(),
                             ControlId(Exposure).text(),
                             extraId(V4L2_CID_EXPOSURE).text() + QLatin1String(" in User Controls"),
                             extraId(vividBoolean).text() + QLatin1String(" in User Controls"),
                             extraId(V4L2_CID_PAN_ABSOLUTE).text() + QLatin1String(" in Camera Controls"),
                             extraId(vividTestPattern).text() + QLatin1String(" in Vivid Controls"),
                     }));
}

void TestV4l2CameraControls::writesOtherControls_data()
{
    QTest::addColumn<ModelControl>("control");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("expectedMessage"); // empty: written
    QTest::addColumn<QStringList>("expectedWrites");
    QTest::addColumn<qint64>("held"); // what the descriptor holds afterwards

    const QString refused = message(NativeControlMessages::valueRefused);
    const QString notWritable = message(NativeControlMessages::notWritable);
    // 2^40 + 3, whose lower 32 bits are just 3. A value cut short on the way would show up as 3.
    const qint64 big = (qint64(1) << 40) + 3;

    QTest::newRow("integer on its step") << panControl() << qint64(7200) << QString()
                                         << QStringList{ "pan_absolute 7200" } << qint64(7200);
    // 5000 is written as it is, and the driver puts it on its step: the nearest multiple of 3600
    // is 3600. The descriptor has to take what the camera holds, not what was asked for.
    QTest::newRow("integer between steps, rounded by the driver")
            << panControl() << qint64(5000) << QString() << QStringList{ "pan_absolute 5000" } << qint64(3600);
    // Clamped by the back end before the write, as the recorded 36000 shows. Rounding is left to
    // the driver and the range is not.
    QTest::newRow("integer beyond the range, clamped first")
            << panControl() << qint64(99999) << QString() << QStringList{ "pan_absolute 36000" } << qint64(36000);
    QTest::newRow("64-bit integer") << vividInteger64Control() << big << QString()
                                    << QStringList{ QStringLiteral("integer_64_bits %1").arg(big) } << big;
    QTest::newRow("boolean") << vividBooleanControl(true) << qint64(0) << QString() << QStringList{ "boolean 0" }
                             << qint64(0);
    QTest::newRow("menu item") << vividMenuControl(3) << qint64(4) << QString() << QStringList{ "menu 4" } << qint64(4);
    // The index lies within 1..4 but names no item. The back end knows the menu and refuses
    // without asking the device, so nothing is recorded.
    QTest::newRow("menu hole, refused unasked") << vividMenuControl(3) << qint64(2) << refused << QStringList{}
                                                << qint64(3);
    QTest::newRow("integer menu item") << vividIntegerMenuControl(4) << qint64(8) << QString()
                                       << QStringList{ "integer_menu 8" } << qint64(8);
    // Any value presses the button: 0 is asked for and 1 is written. Afterwards the descriptor
    // stays at 0, as nothing is held.
    QTest::newRow("button pressed") << labelled(buttonControl("button", vividButton), "Button") << qint64(0)
                                    << QString() << QStringList{ "button 1" } << qint64(0);
    QTest::newRow("string, shown only") << stringControl("string", vividString, 4, "ab") << qint64(1) << notWritable
                                        << QStringList{} << qint64(0);
    QTest::newRow("bitmask, shown only") << bitmaskControl("bitmask", vividBitmask, 0x10, 0x10) << qint64(0)
                                         << notWritable << QStringList{} << qint64(0x10);
    QTest::newRow("read-only") << withFlags(panControl(), V4L2_CTRL_FLAG_READ_ONLY) << qint64(7200) << notWritable
                               << QStringList{} << qint64(0);
    // A locked control that already has the wanted value counts as success without a write.
    // Applying a preset would otherwise fail on a control that is in order.
    QTest::newRow("grabbed, the value it holds: nothing to write")
            << withFlags(panControl(), V4L2_CTRL_FLAG_GRABBED) << qint64(0) << QString() << QStringList{} << qint64(0);
    // The lock is the driver's to judge, as it may have been lifted meanwhile. So the write is
    // tried, and the refusal leaves the old value.
    QTest::newRow("grabbed, refused by the driver")
            << withFlags(panControl(), V4L2_CTRL_FLAG_GRABBED) << qint64(7200) << refused
            << QStringList{ "pan_absolute 7200" } << qint64(0);
}

void TestV4l2CameraControls::writesOtherControls()
{
    QFETCH(ModelControl, control);
    QFETCH(qint64, value);
    QFETCH(QString, expectedMessage);
    QFETCH(QStringList, expectedWrites);
    QFETCH(qint64, held);

    const auto model = modelWith({ brightness(), control });
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    model->clearCalls();

    QCOMPARE(backEnd->setValue(extraId(control.id), value), expectedMessage.isEmpty());

    QCOMPARE(backEnd->lastError(), expectedMessage);
    QCOMPARE(model->writes(), expectedWrites);
    const QList<NativeControlDescriptor> controls = backEnd->controls();
    // findControl() returns a pointer into the list it is given. The list is therefore kept in a
    // variable of its own, and the descriptor is copied from it.
    const NativeControlDescriptor descriptor = *findControl(controls, extraId(control.id));
    QCOMPARE(descriptor.value, held);
    // Buttons and strings hold no number on the device that could be compared.
    if (control.type != V4L2_CTRL_TYPE_BUTTON && control.type != V4L2_CTRL_TYPE_STRING)
        QCOMPARE(model->value(QStringLiteral("/dev/video0"), control.id), held);
}

void TestV4l2CameraControls::otherControlsFollowTheCamera_data()
{
    QTest::addColumn<ModelControl>("control");
    // "by itself" changes the device without an event, as a volatile value does. The longer form
    // adds a change of brightness, which does send one.
    QTest::addColumn<QString>("change"); // "value", "text", "flags", "range", "by itself", "by itself, then brightness"
    QTest::addColumn<qint64>("argument");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inactive");
    QTest::addColumn<bool>("reported");

    const qint64 big = qint64(1) << 50;
    const qint64 int64Max = std::numeric_limits<qint64>::max();
    const ModelControl text = labelled(stringControl("string", vividString, 4, "ab"), "String");

    QTest::newRow("value") << panControl() << QStringLiteral("value") << qint64(7200) << qint64(7200) << qint64(36000)
                           << QString() << false << true;
    QTest::newRow("64-bit value") << vividInteger64Control() << QStringLiteral("value") << big << big << int64Max
                                  << QString() << false << true;
    QTest::newRow("inactive") << panControl() << QStringLiteral("flags") << qint64(V4L2_CTRL_FLAG_INACTIVE) << qint64(0)
                              << qint64(36000) << QString() << true << true;
    QTest::newRow("grabbed") << panControl() << QStringLiteral("flags") << qint64(V4L2_CTRL_FLAG_GRABBED) << qint64(0)
                             << qint64(36000) << QString() << true << true;
    // The way back: a control found inactive at open has to become usable once the driver drops
    // the flag.
    QTest::newRow("active again") << withFlags(panControl(), V4L2_CTRL_FLAG_INACTIVE) << QStringLiteral("flags")
                                  << qint64(0) << qint64(0) << qint64(36000) << QString() << false << true;
    // The value 0 lies inside the new range and stays. The new maximum, 2^40, needs 64 bits in the
    // event's handling too.
    QTest::newRow("64-bit range") << vividInteger64Control() << QStringLiteral("range") << (qint64(1) << 40)
                                  << qint64(0) << (qint64(1) << 40) << QString() << false << true;
    QTest::newRow("text") << text << QStringLiteral("text") << qint64(0) << qint64(0) << qint64(4)
                          << QStringLiteral("xyz") << false << true;
    // V4L2 sends no event when a volatile value drifts. The back end uses any event of the camera
    // as an occasion to read such values again, so the change of brightness brings in the pan.
    QTest::newRow("volatile value, read again when the camera tells of something")
            << withFlags(panControl(), V4L2_CTRL_FLAG_VOLATILE) << QStringLiteral("by itself, then brightness")
            << qint64(7200) << qint64(7200) << qint64(36000) << QString() << false << true;
    // The counterpart: without an event there is no polling, so the value known stays at 0
    // although the device stands at 7200.
    QTest::newRow("volatile value, while nothing is told")
            << withFlags(panControl(), V4L2_CTRL_FLAG_VOLATILE) << QStringLiteral("by itself") << qint64(7200)
            << qint64(0) << qint64(36000) << QString() << false << false;
}

void TestV4l2CameraControls::otherControlsFollowTheCamera()
{
    QFETCH(ModelControl, control);
    QFETCH(QString, change);
    QFETCH(qint64, argument);
    QFETCH(qint64, value);
    QFETCH(qint64, maximum);
    QFETCH(QString, text);
    QFETCH(bool, inactive);
    QFETCH(bool, reported);

    const QString node = QStringLiteral("/dev/video0");
    const auto model = modelWith({ brightness(), control });
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    ReportedChanges changes;
    changes.follow(*backEnd);

    if (change == QLatin1String("value"))
        model->changeFromOutside(node, control.id, argument);
    else if (change == QLatin1String("text"))
        model->changeTextFromOutside(node, control.id, "xyz");
    else if (change == QLatin1String("flags"))
        model->changeFlagsFromOutside(node, control.id, quint32(argument));
    else if (change == QLatin1String("range"))
        model->changeRangeFromOutside(node, control.id, 0, argument, 1);
    else
        model->changeByItself(node, control.id, argument);
    // Comes after the silent change, so that the event finds the new value already on the device.
    if (change == QLatin1String("by itself, then brightness"))
        model->changeFromOutside(node, V4L2_CID_BRIGHTNESS, 0);
    QVERIFY(eventsTakenIn(*model));

    const QList<NativeControlDescriptor> controls = backEnd->controls();
    const NativeControlDescriptor descriptor = *findControl(controls, extraId(control.id));
    QCOMPARE(descriptor.value, value);
    QCOMPARE(descriptor.maximum, maximum);
    // An empty text in a row means "as built": "ab" for the string control, and nothing for the
    // numeric ones.
    QCOMPARE(descriptor.text, text.isEmpty() ? QString::fromUtf8(control.text) : text);
    QCOMPARE(descriptor.inactive, inactive);
    QCOMPARE(changes.ids.contains(extraId(control.id).text()), reported);
    QCOMPARE(model->writes(), QStringList{}); // followed, never written back
}

// A preset saved, changed by another program and applied again brings back
// every kind of control beyond the twelve, through the keeper's own channel.
void TestV4l2CameraControls::presetKeepsOtherControls()
{
    // The preset is stored through the settings. One left by an earlier run, or by the other
    // driver's row, could be applied on binding or hide a failing save.
    clearSettings();
    const QString node = QStringLiteral("/dev/video0");
    const auto model = modelWith(
            { brightness(), vividMenuControl(3), vividBooleanControl(true), vividIntegerControl(0), vividInteger64Control(0) });
    // The keeper takes the back end over, and from here on the test speaks to it through the
    // channel. Requests return before they are done, which is why the steps below wait.
    ControlKeeper keeper(createV4l2CameraControls(model));
    CameraControlChannel &channel = keeper.channel();
    QSignalSpy bound(&keeper, &ControlKeeper::bound);
    QSignalSpy notes(&keeper, &ControlKeeper::note);
    keeper.bind(QFile::encodeName(node), QStringLiteral("Cam"));
    QTRY_COMPARE(bound.count(), 1);
    QVERIFY(bound.at(0).at(0).toBool());

    const qint64 big = (qint64(1) << 40) + 3;
    // Each value differs from the one the control starts with (3, 1, 0 and 0), so a preset that
    // kept the old state would be noticed.
    const QMap<quint32, qint64> saved{ { vividMenu, 4 }, { vividBoolean, 0 }, { vividInteger, -5 }, { vividInteger64, big } };
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        channel.setValue(extraId(it.key()), it.value());
    // Saving has to wait until the writes are through; before that the channel may still know the
    // earlier values.
    QTRY_VERIFY(channel.isIdle());
    keeper.savePreset();

    const std::optional<StoredPreset> preset = PresetStore::load(QStringLiteral("Cam"));
    QVERIFY(preset);
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        const StoredControl stored = preset->controls.value(extraId(it.key()).text());
        // Native values are stored, not scaled ones, so the 64-bit number comes back to the last
        // digit.
        QCOMPARE(stored.value, std::optional<qint64>(it.value()));
        QCOMPARE(stored.name, QString::fromUtf8(model->device(node).control(it.key())->label));
    }

    // Another program changes them all; the channel follows.
    const QMap<quint32, qint64> outside{ { vividMenu, 1 }, { vividBoolean, 1 }, { vividInteger, 77 }, { vividInteger64, -big } };
    for (auto it = outside.cbegin(); it != outside.cend(); ++it)
        model->changeFromOutside(node, it.key(), it.value());
    // Waits until the channel has taken in all four outside changes. Applied earlier, the preset
    // would be compared with values that are no longer those of the camera.
    QTRY_VERIFY(std::all_of(outside.keyValueBegin(), outside.keyValueEnd(), [&channel](const auto &entry) {
        const QList<NativeControlDescriptor> controls = channel.controls();
        const NativeControlDescriptor *descriptor = findControl(controls, extraId(entry.first));
        return descriptor && descriptor->value == entry.second;
    }));

    keeper.applyPreset();
    QTRY_VERIFY(channel.isIdle());

    // Four extra controls and brightness make five. Brightness was saved as well, though nothing
    // changed it.
    QCOMPARE(notes.last().at(0).toString(), QStringLiteral("应用成功：已更新 5 项参数"));
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        QCOMPARE(model->value(node, it.key()), it.value());
        QCOMPARE(findControl(channel.controls(), extraId(it.key()))->value, it.value());
    }
}

// Every request of a camera runs on the channel's worker: while a camera
// takes seconds for each one, the GUI thread's event loop keeps turning.
void TestV4l2CameraControls::slowCameraNeverHoldsTheEventLoop()
{
    clearSettings();
    // Covers a plain value, a value with an automatic partner and an extra control, so the three
    // requests have writes of each kind to make.
    const auto model = modelWith({ brightness(), gain(), autogain(true), vividMenuControl() });
    ControlKeeper keeper(createV4l2CameraControls(model));
    CameraControlChannel &channel = keeper.channel();
    int beats = 0;
    QTimer heartbeat;
    // A hundred milliseconds is short against the five seconds of one device call, so several
    // beats fit into the first call if the GUI thread is free.
    heartbeat.setInterval(100);
    connect(&heartbeat, &QTimer::timeout, this, [&beats] { ++beats; });
    heartbeat.start();
    // Runs an action while the model holds every call for five seconds. The three beats must come
    // while the channel is still busy; if the action ran on this thread, it would return only
    // after the calls and the channel would be idle. Lowering the delay afterwards lets the rest
    // finish quickly.
    const auto whileEachCallTakesSeconds = [&](const std::function<void()> &action) {
        model->setCallDelay(5000);
        beats = 0;
        action();
        QTRY_VERIFY(beats >= 3);
        QVERIFY(!channel.isIdle()); // still in its first calls
        model->setCallDelay(0);
        QTRY_VERIFY(channel.isIdle());
    };

    whileEachCallTakesSeconds([&] { keeper.bind(QByteArray("/dev/video0"), QStringLiteral("Cam")); });
    // The binding went through although the camera was slow: waiting is not taken for a failure.
    QVERIFY(keeper.hasControls());
    // Saved with the delay lifted; what follows needs a preset to apply.
    keeper.savePreset();
    whileEachCallTakesSeconds([&] { keeper.applyPreset(); });
    whileEachCallTakesSeconds([&] { keeper.restoreInitialValues(); });
    // Autogain was on at open and has to be on again at the end. Restoring through the keeper
    // brings back the mode, which the back end's restoreInitialValue() by itself does not.
    QCOMPARE(model->value(QStringLiteral("/dev/video0"), V4L2_CID_AUTOGAIN), 1);
}

// Stands after the class, whose slots it runs. The moc output is included below it because the
// class with Q_OBJECT is defined in a source file and not in a header.
ORVANTA_TEST_MAIN(TestV4l2CameraControls)

#include "tst_v4l2cameracontrols.moc"
