#include "hardware/v4l2/v4l2cameracontrols.h"

#include "isolatedenvironment.h"
#include "v4l2devicemodel.h"

#include <QApplication>
#include <QtTest/QtTest>

#include <cerrno>
#include <optional>

namespace {

struct NodeSetup
{
    QString path;
    QByteArray card;
    quint32 capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    quint32 deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    int openError = 0;
};

using ControlList = QList<ModelControl>;
using NodeList = QList<NodeSetup>;

// What a UVC webcam typically offers; metadata capture sits on a second node.
constexpr quint32 uvcCaptureCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
constexpr quint32 uvcMetadataCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
constexpr quint32 uvcDriverCaps = uvcCaptureCaps | uvcMetadataCaps | V4L2_CAP_DEVICE_CAPS;

ModelControl brightness(qint32 value = 128)
{
    return integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 1, value);
}
ModelControl gain(qint32 value = 100)
{
    return integerControl("gain", V4L2_CID_GAIN, 0, 255, 1, value);
}
ModelControl autogain(bool on)
{
    return booleanControl("autogain", V4L2_CID_AUTOGAIN, on);
}
ModelControl whiteBalance()
{
    return integerControl("white_balance_temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800,
                          6500, 10, 4600);
}
ModelControl autoWhiteBalance(bool on)
{
    return booleanControl("white_balance_automatic", V4L2_CID_AUTO_WHITE_BALANCE, on);
}
ModelControl focus()
{
    return integerControl("focus_absolute", V4L2_CID_FOCUS_ABSOLUTE, 0, 250, 5, 0);
}
ModelControl autoFocus(bool on)
{
    return booleanControl("focus_automatic_continuous", V4L2_CID_FOCUS_AUTO, on);
}
ModelControl exposureAbsolute()
{
    return integerControl("exposure_absolute", V4L2_CID_EXPOSURE_ABSOLUTE, 3, 2047, 1, 156);
}
ModelControl plainExposure()
{
    return integerControl("exposure", V4L2_CID_EXPOSURE, 0, 500, 1, 250);
}

ModelControl withFlags(ModelControl control, quint32 flags)
{
    control.flags = flags;
    return control;
}
ModelControl withType(ModelControl control, quint32 type)
{
    control.type = type;
    return control;
}
ModelControl withReadError(ModelControl control, int error)
{
    control.readError = error;
    return control;
}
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
        withType(integerControl("power_line_frequency", V4L2_CID_POWER_LINE_FREQUENCY, 0, 2, 1, 1),
                 V4L2_CTRL_TYPE_MENU),
    };
}

std::optional<NativeControlDescriptor> descriptorFor(const QList<NativeControlDescriptor> &list,
                                                     int key)
{
    for (const NativeControlDescriptor &descriptor : list) {
        if (descriptor.key == key)
            return descriptor;
    }
    return std::nullopt;
}

QString message(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

Q_DECLARE_METATYPE(ModelControl)
Q_DECLARE_METATYPE(ControlList)
Q_DECLARE_METATYPE(NodeList)

class TestV4l2CameraControls : public QObject
{
    Q_OBJECT

private:
    // A model with one camera "Cam" at /dev/video0 offering controls.
    std::shared_ptr<V4l2DeviceModel> modelWith(const ControlList &controls,
                                               int refuseWhileAutomatic = 0)
    {
        auto model = std::make_shared<V4l2DeviceModel>();
        ModelDevice &camera = model->addDevice(QStringLiteral("/dev/video0"), "Cam");
        camera.controls = controls;
        camera.refuseWhileAutomatic = refuseWhileAutomatic;
        return model;
    }

private slots:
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

    void setValueWritesValueOnTheStep_data();
    void setValueWritesValueOnTheStep();
    void restoreWritesTheNativeValueFoundAtOpen_data();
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
    void unbindingStopsFollowing_data();
    void unbindingStopsFollowing();
};

void TestV4l2CameraControls::ordersVideoNodesNumerically_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("ten after two")
            << QStringList{ "/dev/video10", "/dev/video2", "/dev/video1", "/dev/video0" }
            << QStringList{ "/dev/video0", "/dev/video1", "/dev/video2", "/dev/video10" };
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
    NodeSetup metadata = node("/dev/video0", "HD Webcam");
    metadata.capabilities = uvcDriverCaps;
    metadata.deviceCaps = uvcMetadataCaps;
    NodeSetup capture = node("/dev/video1", "HD Webcam");
    capture.capabilities = uvcDriverCaps;
    capture.deviceCaps = uvcCaptureCaps;
    NodeSetup oldDriver = node("/dev/video0", "HD Webcam");
    oldDriver.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    oldDriver.deviceCaps = 0;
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
    QTest::newRow("node that cannot be opened passed over")
            << NodeList{ locked, capture } << QStringLiteral("HD Webcam")
            << QStringLiteral("/dev/video1");
    QTest::newRow("no camera of that name")
            << NodeList{ node("/dev/video0", "Integrated Camera") } << QStringLiteral("HD Webcam")
            << QString();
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
        ModelDevice &device = model->addDevice(setup.path, setup.card);
        device.capabilities = setup.capabilities;
        device.deviceCaps = setup.deviceCaps;
        device.openError = setup.openError;
        device.controls = { brightness() };
    }
    const auto controls = createV4l2CameraControls(model);

    const bool opened = controls->open({}, requested);

    QCOMPARE(opened, !expectedNode.isEmpty());
    // The bound node stays open; every node looked at and passed over is closed again.
    QCOMPARE(model->openNodes(), expectedNode.isEmpty() ? QStringList{} : QStringList{ expectedNode });
    if (opened) {
        QVERIFY(controls->lastError().isEmpty());
        QCOMPARE(controls->controls().size(), 1);
    } else {
        QCOMPARE(controls->lastError(),
                 message(V4l2Messages::deviceNotFound).arg(requested));
        QVERIFY(controls->controls().isEmpty());
    }
}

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
    const NodeList twins{ node("/dev/video0", "vivid"), node("/dev/video1", "vivid") };
    NodeSetup locked = node("/dev/video0", "vivid");
    locked.openError = EACCES;

    QTest::newRow("second of two same-named, by its path")
            << twins << QByteArray("/dev/video1") << QStringLiteral("vivid") << QStringLiteral("/dev/video1")
            << false;
    QTest::newRow("first of two same-named, by its path")
            << twins << QByteArray("/dev/video0") << QStringLiteral("vivid") << QStringLiteral("/dev/video0")
            << false;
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
        ModelDevice &device = model->addDevice(setup.path, setup.card);
        device.openError = setup.openError;
        device.controls = { brightness() };
    }
    const auto controls = createV4l2CameraControls(model);

    const bool opened = controls->open(id, requested);

    QCOMPARE(opened, !expectedNode.isEmpty());
    QCOMPARE(model->openNodes(), expectedNode.isEmpty() ? QStringList{} : QStringList{ expectedNode });
    if (!opened) {
        QCOMPARE(controls->lastError(), message(V4l2Messages::deviceNotFound).arg(requested));
        return;
    }
    QCOMPARE(controls->lastError(),
             boundByName ? message(V4l2Messages::boundByName).arg(QString::fromUtf8(id), requested)
                         : QString());
    // The controls written are those of the bound node, and of no other.
    QVERIFY(controls->setValue(Brightness, 1000));
    for (const NodeSetup &setup : nodes) {
        if (setup.openError == 0)
            QCOMPARE(model->value(setup.path, V4L2_CID_BRIGHTNESS), setup.path == expectedNode ? 255 : 128);
    }
}

void TestV4l2CameraControls::readsControlsInTableOrder()
{
    const auto model = modelWith(webcamControls());
    const auto controls = createV4l2CameraControls(model);

    QVERIFY(controls->open({}, QStringLiteral("Cam")));

    const QList<NativeControlDescriptor> found = controls->controls();
    QList<int> keys;
    for (const NativeControlDescriptor &descriptor : found) {
        keys.append(descriptor.key);
        QCOMPARE(descriptor.label, controlLabel(descriptor.key));
        QCOMPARE(descriptor.minimum, normalizedMinimum);
        QCOMPARE(descriptor.maximum, normalizedMaximum);
        QCOMPARE(descriptor.step, qint64(1));
        QCOMPARE(descriptor.initialValue, descriptor.value);
        QCOMPARE(descriptor.initialAutomatic, descriptor.automatic);
    }
    QCOMPARE(keys, (QList<int>{ Brightness, Contrast, Hue, Saturation, Sharpness, Gamma, WhiteBalance,
                                BacklightCompensation, Gain, Zoom, Exposure, Focus }));
    QCOMPARE(descriptorFor(found, Brightness)->value, qint64(500));
    QCOMPARE(descriptorFor(found, WhiteBalance)->value, qint64(486));
    QCOMPARE(descriptorFor(found, Exposure)->value, qint64(75));
    QVERIFY(descriptorFor(found, Exposure)->automatic);
    QVERIFY(descriptorFor(found, Focus)->automatic);
    QVERIFY(!descriptorFor(found, Gain)->automatic);
    QVERIFY(descriptorFor(found, Gain)->supportsAutomatic);
    QVERIFY(!descriptorFor(found, Zoom)->supportsAutomatic);
    QVERIFY(controls->lastError().isEmpty());
}

void TestV4l2CameraControls::offersUsableControlsOnly_data()
{
    QTest::addColumn<ControlList>("controls");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("supportsAutomatic");
    QTest::addColumn<bool>("automatic");

    const QList<qint32> allExposureModes{ V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL,
                                          V4L2_EXPOSURE_SHUTTER_PRIORITY,
                                          V4L2_EXPOSURE_APERTURE_PRIORITY };
    const QList<qint32> uvcExposureModes{ V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY };

    QTest::newRow("integer control") << ControlList{ brightness(128) } << int(Brightness) << true
                                     << qint64(502) << false << false;
    QTest::newRow("negative range")
            << ControlList{ integerControl("hue", V4L2_CID_HUE, -128, 128, 1, 0) } << int(Hue)
            << true << qint64(500) << false << false;
    QTest::newRow("value above its range") << ControlList{ brightness(300) } << int(Brightness)
                                           << true << qint64(1000) << false << false;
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
    QTest::newRow("empty range") << ControlList{ withRange(brightness(7), 7, 7, 1) }
                                 << int(Brightness) << false << qint64(0) << false << false;
    QTest::newRow("value cannot be read") << ControlList{ withReadError(brightness(), EIO) }
                                          << int(Brightness) << false << qint64(0) << false
                                          << false;
    QTest::newRow("value busy") << ControlList{ withReadError(brightness(), EBUSY) }
                                << int(Brightness) << false << qint64(0) << false << false;

    QTest::newRow("inactive while autogain is on")
            << ControlList{ autogain(true), gain(100) } << int(Gain) << true << qint64(392) << true
            << true;
    QTest::newRow("autogain off") << ControlList{ gain(100), autogain(false) } << int(Gain) << true
                                  << qint64(392) << true << false;
    QTest::newRow("inactive without a partner")
            << ControlList{ withFlags(gain(100), V4L2_CTRL_FLAG_INACTIVE) } << int(Gain) << true
            << qint64(392) << false << false;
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
    QTest::newRow("exposure shutter priority")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_SHUTTER_PRIORITY, allExposureModes) }
            << int(Exposure) << true << qint64(75) << true << false;
    QTest::newRow("exposure menu without manual")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_AUTO,
                                                { V4L2_EXPOSURE_AUTO,
                                                  V4L2_EXPOSURE_APERTURE_PRIORITY }) }
            << int(Exposure) << true << qint64(75) << false << false;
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
    const auto backEnd = createV4l2CameraControls(modelWith(controls));
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));

    const std::optional<NativeControlDescriptor> descriptor =
            descriptorFor(backEnd->controls(), key);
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

    const ModelControl apertureMode = exposureAutoControl(
            V4L2_EXPOSURE_APERTURE_PRIORITY,
            { V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY });

    QTest::newRow("absolute only") << ControlList{ exposureAbsolute() }
                                   << QStringList{ "exposure_absolute 2047" };
    QTest::newRow("plain only") << ControlList{ plainExposure() } << QStringList{ "exposure 500" };
    QTest::newRow("both, absolute wins") << ControlList{ plainExposure(), exposureAbsolute() }
                                         << QStringList{ "exposure_absolute 2047" };
    QTest::newRow("absolute read-only")
            << ControlList{ withFlags(exposureAbsolute(), V4L2_CTRL_FLAG_READ_ONLY),
                            plainExposure() }
            << QStringList{ "exposure 500" };
    QTest::newRow("absolute cannot be read")
            << ControlList{ withReadError(exposureAbsolute(), EIO), plainExposure() }
            << QStringList{ "exposure 500" };
    QTest::newRow("plain exposure under the exposure mode")
            << ControlList{ plainExposure(), apertureMode }
            << QStringList{ "exposure_auto 1", "exposure 500" };
    QTest::newRow("neither") << ControlList{} << QStringList{};
}

void TestV4l2CameraControls::exposureFallsBackToPlainExposure()
{
    QFETCH(ControlList, controls);
    QFETCH(QStringList, expectedWrites);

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
    QVERIFY(backEnd->setValue(Exposure, 1000));
    QCOMPARE(model->writes(), expectedWrites);
}

void TestV4l2CameraControls::reportsCameraWithoutUsableControls_data()
{
    QTest::addColumn<ControlList>("controls");

    QTest::newRow("no controls") << ControlList{};
    QTest::newRow("none with a key")
            << ControlList{ integerControl("pan_absolute", V4L2_CID_PAN_ABSOLUTE, -36000, 36000,
                                           3600, 0) };
    QTest::newRow("only unusable ones")
            << ControlList{ withFlags(brightness(), V4L2_CTRL_FLAG_READ_ONLY),
                            withReadError(gain(), EIO), autogain(true) };
}

void TestV4l2CameraControls::reportsCameraWithoutUsableControls()
{
    QFETCH(ControlList, controls);

    const auto model = modelWith(controls);
    const auto backEnd = createV4l2CameraControls(model);

    QVERIFY(!backEnd->open({}, QStringLiteral("Cam")));
    QCOMPARE(backEnd->lastError(), message(V4l2Messages::noUsableControls));
    QVERIFY(backEnd->controls().isEmpty());
    QCOMPARE(model->openNodes(), QStringList{});
}

void TestV4l2CameraControls::secondOpenForgetsFirstCamera()
{
    auto model = std::make_shared<V4l2DeviceModel>();
    model->addDevice(QStringLiteral("/dev/video0"), "Cam A").controls = { brightness(),
                                                                           autogain(true), gain() };
    model->addDevice(QStringLiteral("/dev/video2"), "Cam B").controls = {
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
    QVERIFY(!backEnd->setValue(Brightness, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::unknownControl));
    QVERIFY(!backEnd->setAutomatic(Gain, false));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::noAutomaticMode));
    QCOMPARE(model->calls(), QStringList{});
    QVERIFY(backEnd->setValue(Contrast, 1000));
    QCOMPARE(model->value(QStringLiteral("/dev/video2"), V4L2_CID_CONTRAST), 100);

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

void TestV4l2CameraControls::setValueWritesValueOnTheStep_data()
{
    QTest::addColumn<ModelControl>("control");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qint32>("expectedNative");
    QTest::addColumn<qint64>("expectedValue");

    QTest::newRow("middle") << brightness() << qint64(500) << 128 << qint64(500);
    QTest::newRow("below the scale") << brightness() << qint64(-5) << 0 << qint64(0);
    QTest::newRow("above the scale") << brightness() << qint64(2000) << 255 << qint64(1000);
    QTest::newRow("symmetric range")
            << integerControl("brightness", V4L2_CID_BRIGHTNESS, -64, 64, 1, 0) << qint64(992) << 63
            << qint64(992);
    QTest::newRow("on the control's step")
            << integerControl("brightness", V4L2_CID_BRIGHTNESS, 2800, 6500, 10, 4600)
            << qint64(333) << 4030 << qint64(333);
    QTest::newRow("last step short of the maximum")
            << integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 10, 0) << qint64(1000)
            << 250 << qint64(1000);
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

    // 4600 K reads as 486, which the scale alone would turn into 4598 K.
    QTest::newRow("white balance in kelvin")
            << ControlList{ withRange(whiteBalance(), 2800, 6500, 1) } << int(WhiteBalance)
            << QStringList{ "white_balance_temperature 2800", "white_balance_temperature 4600" };
    QTest::newRow("fine range")
            << ControlList{ integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 65535, 1, 12345) }
            << int(Brightness) << QStringList{ "brightness 0", "brightness 12345" };
    QTest::newRow("value between the steps")
            << ControlList{ integerControl("brightness", V4L2_CID_BRIGHTNESS, 0, 255, 10, 123) }
            << int(Brightness) << QStringList{ "brightness 0", "brightness 123" };
    QTest::newRow("leaves automatic mode like a value write")
            << ControlList{ withRange(whiteBalance(), 2800, 6500, 1), autoWhiteBalance(true) }
            << int(WhiteBalance)
            << QStringList{ "white_balance_automatic 0", "white_balance_temperature 2800",
                            "white_balance_automatic 0", "white_balance_temperature 4600" };
}

void TestV4l2CameraControls::restoreWritesTheNativeValueFoundAtOpen()
{
    QFETCH(ControlList, controls);
    QFETCH(int, key);
    QFETCH(QStringList, writes);

    const auto model = modelWith(controls);
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    const qint64 initialValue = descriptorFor(backEnd->controls(), key)->initialValue;

    QVERIFY(backEnd->setValue(NativeControlKey(key), 0));
    QVERIFY(backEnd->restoreInitialValue(NativeControlKey(key)));

    QCOMPARE(model->writes(), writes);
    const NativeControlDescriptor descriptor = *descriptorFor(backEnd->controls(), key);
    QCOMPARE(descriptor.value, initialValue);
    QVERIFY(!descriptor.automatic);
    QVERIFY(backEnd->lastError().isEmpty());
}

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
    QTest::newRow("no automatic partner") << ControlList{ gain() } << int(Gain) << EBUSY
                                          << QStringList{ "gain 255" };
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

    const auto model = modelWith(controls, refuseWhileAutomatic);
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    const NativeControlDescriptor before = *descriptorFor(backEnd->controls(), key);

    QVERIFY(backEnd->setValue(NativeControlKey(key), 1000));

    QCOMPARE(model->writes(), expectedWrites);
    const NativeControlDescriptor after = *descriptorFor(backEnd->controls(), key);
    QCOMPARE(after.value, qint64(1000));
    QVERIFY(!after.automatic);
    QCOMPARE(after.initialAutomatic, before.initialAutomatic);
    QCOMPARE(after.initialValue, before.initialValue);
    QVERIFY(backEnd->lastError().isEmpty());
}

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
    QTest::newRow("exposure on, fully automatic offered")
            << ControlList{ exposureAbsolute(),
                            exposureAutoControl(V4L2_EXPOSURE_MANUAL, allExposureModes) }
            << int(Exposure) << true << QStringList{ "exposure_auto 0" };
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
        QTest::addRow("value refused, errno %d", error)
                << automaticGain << 0 << QByteArray("gain") << error << false << valueRefused << 0;
        QTest::addRow("manual mode refused, errno %d", error)
                << automaticGain << 0 << QByteArray("autogain") << error << false << manualRefused
                << 1;
        QTest::addRow("automatic mode refused, errno %d", error)
                << automaticGain << 0 << QByteArray("autogain") << error << true
                << automaticRefused << 1;
    }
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
    ModelDevice &camera = model->device(QStringLiteral("/dev/video0"));
    for (ModelControl &control : camera.controls) {
        if (control.name == refusingControl)
            control.writeError = error;
    }

    const bool written = writesAutomaticMode ? backEnd->setAutomatic(Gain, false)
                                             : backEnd->setValue(Gain, 500);

    QVERIFY(!written);
    QCOMPARE(backEnd->lastError(), expectedMessage);
    QCOMPARE(model->value(QStringLiteral("/dev/video0"), V4L2_CID_AUTOGAIN), expectedAutogain);
    const QList<NativeControlDescriptor> after = backEnd->controls();
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        QCOMPARE(after.at(i).value, before.at(i).value);
        QCOMPARE(after.at(i).automatic, before.at(i).automatic);
    }

    // The next write that goes through clears the message.
    QVERIFY(backEnd->setValue(Brightness, 0));
    QVERIFY(backEnd->lastError().isEmpty());
}

void TestV4l2CameraControls::writesToAbsentControlsMakeNoDeviceCall()
{
    const auto model = modelWith({ brightness(), gain(), autogain(false) });
    const auto backEnd = createV4l2CameraControls(model);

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
    QVERIFY(!backEnd->setAutomatic(Brightness, true));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::noAutomaticMode));
    QVERIFY(!backEnd->setAutomatic(Focus, true));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::noAutomaticMode));
    QCOMPARE(model->calls(), QStringList{});
}

void TestV4l2CameraControls::unpluggedCameraRefusesWrites()
{
    const auto model = modelWith({ brightness(), gain(), autogain(true) });
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    const QList<NativeControlDescriptor> before = backEnd->controls();

    model->unplug(QStringLiteral("/dev/video0"));

    QVERIFY(!backEnd->setValue(Brightness, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::valueRefused));
    QCOMPARE(model->openNodes(), QStringList{}); // the dead node is let go at once
    model->clearCalls();
    QVERIFY(!backEnd->setValue(Gain, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::manualModeRefused));
    QVERIFY(!backEnd->setAutomatic(Gain, false));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::automaticModeRefused));
    QCOMPARE(model->calls(), QStringList{});
    QCOMPARE(backEnd->controls().size(), before.size());

    QVERIFY(!backEnd->open({}, QStringLiteral("Cam")));
    QCOMPARE(backEnd->lastError(),
             message(V4l2Messages::deviceNotFound).arg(QStringLiteral("Cam")));

    model->device(QStringLiteral("/dev/video0")).present = true;
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    QVERIFY(backEnd->setValue(Brightness, 1000));
    QCOMPARE(model->value(QStringLiteral("/dev/video0"), V4L2_CID_BRIGHTNESS), 255);
}

void TestV4l2CameraControls::cameraUnpluggedWhileOpening()
{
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

    backEnd.reset();

    QCOMPARE(model->openNodes(), QStringList{});
    QCOMPARE(model->writes(), QStringList{}); // nothing is put back
    QCOMPARE(model->value(QStringLiteral("/dev/video0"), V4L2_CID_BRIGHTNESS), valueBefore);
}

void TestV4l2CameraControls::closeReleasesNodeAndForgetsCamera()
{
    const auto model = modelWith({ brightness(), gain(), autogain(true) });
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open(QByteArray("/dev/video0"), QStringLiteral("Cam")));
    QVERIFY(!backEnd->setValue(Zoom, 10)); // leaves an error for close() to clear

    backEnd->close();

    QCOMPARE(model->openNodes(), QStringList{});
    QVERIFY(backEnd->controls().isEmpty());
    QVERIFY(backEnd->lastError().isEmpty());
    QCOMPARE(model->writes(), QStringList{}); // nothing is put back
    model->clearCalls();
    QVERIFY(!backEnd->setValue(Brightness, 10));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::unknownControl));
    QVERIFY(!backEnd->setAutomatic(Gain, false));
    QCOMPARE(backEnd->lastError(), message(NativeControlMessages::noAutomaticMode));
    QCOMPARE(model->calls(), QStringList{});
    backEnd->close(); // twice is harmless

    QVERIFY(backEnd->open(QByteArray("/dev/video0"), QStringLiteral("Cam")));
    QVERIFY(backEnd->setValue(Brightness, 1000));
    QCOMPARE(model->value(QStringLiteral("/dev/video0"), V4L2_CID_BRIGHTNESS), 255);
}

void TestV4l2CameraControls::systemDevicesWithoutMatchingCard()
{
    const QString name = QStringLiteral("Orvanta camera that is not plugged in");
    const auto backEnd = createV4l2CameraControls();

    QVERIFY(!backEnd->open({}, name));
    QCOMPARE(backEnd->lastError(), message(V4l2Messages::deviceNotFound).arg(name));
    QVERIFY(backEnd->controls().isEmpty());
}

// What the back end reports through its change handler, in order.
struct ReportedChanges
{
    QList<int> keys;
    void follow(NativeCameraControls &backEnd)
    {
        backEnd.setChangeHandler([this](const ControlId &id) { keys.append(id.key()); });
    }
};

void TestV4l2CameraControls::subscribesToBoundControlsAndTheirPartners()
{
    const auto model = modelWith(webcamControls());
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));

    // Pan has no key and power line frequency is a menu: neither is bound.
    QList<quint32> expected{ V4L2_CID_BRIGHTNESS,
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
    std::sort(expected.begin(), expected.end());
    QCOMPARE(model->subscriptions(QStringLiteral("/dev/video0")), expected);
    QCOMPARE(model->watchedDescriptors(), 1);
}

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
    const qint64 initialValue = descriptorFor(backEnd->controls(), key)->initialValue;

    if (newValue >= 0)
        model->changeFromOutside(QStringLiteral("/dev/video0"), changedId, newValue);
    else
        model->changeRangeFromOutside(QStringLiteral("/dev/video0"), changedId, 0, -newValue, 1);

    QTRY_COMPARE(reported.keys, QList<int>{ key });
    const NativeControlDescriptor descriptor = *descriptorFor(backEnd->controls(), key);
    QCOMPARE(descriptor.value, value);
    QCOMPARE(descriptor.automatic, automatic);
    QCOMPARE(descriptor.initialValue, initialValue);
    QCOMPARE(model->writes(), QStringList{}); // the panel follows; nothing is written back
}

void TestV4l2CameraControls::ownWritesAreNotReported()
{
    const auto model = modelWith({ brightness(), gain(), autogain(true) });
    const auto backEnd = createV4l2CameraControls(model);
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
    model->addDevice(QStringLiteral("/dev/video1"), "Other").controls = { brightness() };
    const auto backEnd = createV4l2CameraControls(model);
    QVERIFY(backEnd->open({}, QStringLiteral("Cam")));
    ReportedChanges reported;
    reported.follow(*backEnd);

    if (how == QLatin1String("close")) {
        backEnd->close();
        QCOMPARE(model->watchedDescriptors(), 0);
    } else if (how == QLatin1String("open")) {
        QVERIFY(backEnd->open({}, QStringLiteral("Other")));
        QCOMPARE(model->subscriptions(QStringLiteral("/dev/video0")), QList<quint32>{});
    } else {
        model->unplug(QStringLiteral("/dev/video0"));
        QVERIFY(!backEnd->setValue(Brightness, 10)); // the back end learns it is gone
        QCOMPARE(model->openNodes(), QStringList{});
    }
    model->changeFromOutside(QStringLiteral("/dev/video0"), V4L2_CID_BRIGHTNESS, 255);
    QCoreApplication::processEvents();

    QCOMPARE(reported.keys, QList<int>{});
}

ORVANTA_TEST_MAIN(TestV4l2CameraControls)

#include "tst_v4l2cameracontrols.moc"
