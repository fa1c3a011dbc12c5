// The simulated cameras, seen through the real Qt Multimedia stack: what the
// application's camera code relies on when tests run without hardware.

#include "simulatedcameras.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QGuiApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtTest/QTest>

#include <memory>

namespace {
const QString deskCamera = QStringLiteral("Orvanta Test Desk");
const QString sideCamera = QStringLiteral("Orvanta Test Side");
const QString frozenCamera = QStringLiteral("Orvanta Test Frozen");
const QString hotPlugCamera = QStringLiteral("Orvanta Test Hot-Plug");

// Generous: two cores shared with parallel builds and tests.
constexpr int cameraTimeout = 15000;

QList<SimulatedCamera> camerasAtStart()
{
    return {
        {deskCamera, {QStringLiteral("YUY2:640x480@30"), QStringLiteral("NV12:1280x720@30")}, true, false},
        {sideCamera, {QStringLiteral("I420:320x240@15"), QStringLiteral("UYVY:640x360@30")}, false, false},
        {frozenCamera, {QStringLiteral("YUY2:640x480@30")}, false, true},
    };
}

struct FormatRow
{
    QVideoFrameFormat::PixelFormat pixelFormat;
    QSize size;
    float fps;
};

bool operator==(const FormatRow &a, const FormatRow &b)
{
    return a.pixelFormat == b.pixelFormat && a.size == b.size && qFuzzyCompare(a.fps, b.fps);
}

char *toString(const FormatRow &row)
{
    return QTest::toString(QStringLiteral("%1 %2x%3@%4")
                               .arg(int(row.pixelFormat))
                               .arg(row.size.width())
                               .arg(row.size.height())
                               .arg(row.fps));
}

QList<FormatRow> formatRows(const QCameraDevice &device)
{
    QList<FormatRow> rows;
    for (const QCameraFormat &format : device.videoFormats())
        rows.append({format.pixelFormat(), format.resolution(), format.maxFrameRate()});
    return rows;
}

QList<QCameraDevice> devicesNamed(const QString &name)
{
    QList<QCameraDevice> found;
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        if (device.description() == name)
            found.append(device);
    }
    return found;
}

QByteArray firstPlane(const QVideoFrame &frame)
{
    QVideoFrame copy(frame);
    if (!copy.map(QVideoFrame::ReadOnly))
        return {};
    const QByteArray bytes(reinterpret_cast<const char *>(copy.bits(0)), copy.mappedBytes(0));
    copy.unmap();
    return bytes;
}
} // namespace

Q_DECLARE_METATYPE(SimulatedCamera)
Q_DECLARE_METATYPE(QList<FormatRow>)

class TestSimulatedCameras : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void camerasPresentAtStartAreListedOnce_data();
    void camerasPresentAtStartAreListedOnce();
    void cameraDeliversLiveFramesOfTheChosenFormat_data();
    void cameraDeliversLiveFramesOfTheChosenFormat();
    void stalledCameraIsActiveWithoutFramesUntilReleased();
    void plugAndUnplugEachChangeTheListOnce_data();
    void plugAndUnplugEachChangeTheListOnce();
    void repluggedCameraGetsANewId();
    void camerasMayShareADescription();
    void unpluggedCameraStopsDelivering();
    void controlRefusesWhatItCannotDo();

private:
    void start(const QCameraDevice &device, const QCameraFormat &format = {});
    int framesIn(int milliseconds);
    void verifyNothingCapturedAfterStop(const QString &name, int framesBeforeStop);

    // The preview pattern the application needs on Qt 6.4: the sink is
    // attached once, before any camera, and every session gets a new QCamera.
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    QVideoFrame m_lastFrame;
    int m_frames = 0;
    QList<qint64> m_captureTimes; // of every frame, in arrival order
};

void TestSimulatedCameras::initTestCase()
{
    QVERIFY2(SimulatedCameras::isAvailable(), "the plugin is not on GST_PLUGIN_PATH");
    m_session.setVideoSink(&m_sink);
    connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        if (!frame.isValid())
            return;
        ++m_frames;
        m_lastFrame = frame;
        m_captureTimes.append(frame.startTime());
    });
}

void TestSimulatedCameras::cleanup()
{
    // Detaching, not setActive(false), is what stops the frames on Qt 6.4.
    m_session.setCamera(nullptr);
    m_camera.reset();
    m_lastFrame = {};
    m_frames = 0;
    m_captureTimes.clear();
    SimulatedCameras::unplug(hotPlugCamera);
    SimulatedCameras::setStalled(frozenCamera, true);
    // Qt learns of an unplug later; the next test must not find the old device.
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(hotPlugCamera).size(), 0, cameraTimeout);
}

void TestSimulatedCameras::start(const QCameraDevice &device, const QCameraFormat &format)
{
    m_camera = std::make_unique<QCamera>(device);
    if (!format.isNull())
        m_camera->setCameraFormat(format);
    m_session.setCamera(m_camera.get());
    m_camera->setActive(true);
}

int TestSimulatedCameras::framesIn(int milliseconds)
{
    const int before = m_frames;
    QTest::qWait(milliseconds);
    return m_frames - before;
}

// The frames that arrive once `name` stopped delivering (stalled or
// unplugged) were all captured before it did, however late they come; a
// second tells whether any later one follows.
void TestSimulatedCameras::verifyNothingCapturedAfterStop(const QString &name, int framesBeforeStop)
{
    QTRY_VERIFY_WITH_TIMEOUT(SimulatedCameras::firstDroppedFrameTime(name) >= 0, cameraTimeout);
    const qint64 stoppedAt = SimulatedCameras::firstDroppedFrameTime(name);
    // Frames carry their capture time, on the clock the stop was read with.
    QVERIFY(framesBeforeStop > 0);
    QVERIFY(m_captureTimes.at(framesBeforeStop - 1) > 0);
    QTest::qWait(1000);
    for (qsizetype i = framesBeforeStop; i < m_captureTimes.size(); ++i)
        QVERIFY2(m_captureTimes.at(i) < stoppedAt, qPrintable(QStringLiteral("a frame captured %1 µs after the stop")
                                                                     .arg(m_captureTimes.at(i) - stoppedAt)));
}

void TestSimulatedCameras::camerasPresentAtStartAreListedOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<QList<FormatRow>>("formats");

    QTest::newRow("default camera")
        << deskCamera << true
        << QList<FormatRow>{{QVideoFrameFormat::Format_YUYV, {640, 480}, 30},
                            {QVideoFrameFormat::Format_NV12, {1280, 720}, 30}};
    QTest::newRow("second camera")
        << sideCamera << false
        << QList<FormatRow>{{QVideoFrameFormat::Format_YUV420P, {320, 240}, 15},
                            {QVideoFrameFormat::Format_UYVY, {640, 360}, 30}};
    QTest::newRow("stalled camera") << frozenCamera << false
                                    << QList<FormatRow>{{QVideoFrameFormat::Format_YUYV, {640, 480}, 30}};
}

void TestSimulatedCameras::camerasPresentAtStartAreListedOnce()
{
    QFETCH(QString, name);
    QFETCH(bool, isDefault);
    QFETCH(QList<FormatRow>, formats);

    const QList<QCameraDevice> found = devicesNamed(name);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().isDefault(), isDefault);
    QCOMPARE(formatRows(found.first()), formats);
    QCOMPARE(QMediaDevices::videoInputs().size(), camerasAtStart().size());
    QCOMPARE(QMediaDevices::defaultVideoInput().description(), deskCamera);
}

void TestSimulatedCameras::cameraDeliversLiveFramesOfTheChosenFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("pixelFormat");
    QTest::addColumn<QSize>("size");

    QTest::newRow("YUY2 640x480") << deskCamera << QVideoFrameFormat::Format_YUYV << QSize(640, 480);
    QTest::newRow("NV12 1280x720") << deskCamera << QVideoFrameFormat::Format_NV12 << QSize(1280, 720);
    QTest::newRow("I420 320x240") << sideCamera << QVideoFrameFormat::Format_YUV420P << QSize(320, 240);
    QTest::newRow("UYVY 640x360") << sideCamera << QVideoFrameFormat::Format_UYVY << QSize(640, 360);
}

void TestSimulatedCameras::cameraDeliversLiveFramesOfTheChosenFormat()
{
    QFETCH(QString, name);
    QFETCH(QVideoFrameFormat::PixelFormat, pixelFormat);
    QFETCH(QSize, size);

    const QCameraDevice device = devicesNamed(name).value(0);
    QCameraFormat chosen;
    for (const QCameraFormat &format : device.videoFormats()) {
        if (format.pixelFormat() == pixelFormat && format.resolution() == size)
            chosen = format;
    }
    QVERIFY(!chosen.isNull());

    start(device, chosen);
    QTRY_VERIFY_WITH_TIMEOUT(m_frames > 0, cameraTimeout);
    QCOMPARE(m_lastFrame.pixelFormat(), pixelFormat);
    QCOMPARE(m_lastFrame.size(), size);

    // The pattern moves, so a live stream is told apart from a frozen one.
    const QByteArray first = firstPlane(m_lastFrame);
    QVERIFY(!first.isEmpty());
    const int seen = m_frames;
    QTRY_VERIFY_WITH_TIMEOUT(m_frames > seen + 2, cameraTimeout);
    QVERIFY(firstPlane(m_lastFrame) != first);
}

void TestSimulatedCameras::stalledCameraIsActiveWithoutFramesUntilReleased()
{
    start(devicesNamed(frozenCamera).value(0));
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isActive(), cameraTimeout);
    QCOMPARE(framesIn(3000), 0);
    QCOMPARE(m_camera->error(), QCamera::NoError);

    QVERIFY(SimulatedCameras::setStalled(frozenCamera, false));
    QTRY_VERIFY_WITH_TIMEOUT(m_frames > 0, cameraTimeout);

    const int framesBeforeStall = m_frames;
    QVERIFY(SimulatedCameras::setStalled(frozenCamera, true));
    verifyNothingCapturedAfterStop(frozenCamera, framesBeforeStall);
    QVERIFY(m_camera->isActive());
}

void TestSimulatedCameras::plugAndUnplugEachChangeTheListOnce_data()
{
    QTest::addColumn<SimulatedCamera>("camera");
    QTest::addColumn<QList<FormatRow>>("formats");

    QTest::newRow("given formats")
        << SimulatedCamera{hotPlugCamera, {QStringLiteral("NV12:800x600@25")}, false, false}
        << QList<FormatRow>{{QVideoFrameFormat::Format_NV12, {800, 600}, 25}};
    QTest::newRow("default camera, default formats")
        << SimulatedCamera{hotPlugCamera, {}, true, false}
        << QList<FormatRow>{{QVideoFrameFormat::Format_YUYV, {640, 480}, 30},
                            {QVideoFrameFormat::Format_NV12, {640, 480}, 30},
                            {QVideoFrameFormat::Format_YUYV, {1280, 720}, 30},
                            {QVideoFrameFormat::Format_NV12, {1280, 720}, 30},
                            {QVideoFrameFormat::Format_YUYV, {1920, 1080}, 30},
                            {QVideoFrameFormat::Format_NV12, {1920, 1080}, 30},
                            {QVideoFrameFormat::Format_YUYV, {1920, 1080}, 60},
                            {QVideoFrameFormat::Format_NV12, {1920, 1080}, 60}};
}

void TestSimulatedCameras::plugAndUnplugEachChangeTheListOnce()
{
    QFETCH(SimulatedCamera, camera);
    QFETCH(QList<FormatRow>, formats);

    QMediaDevices devices;
    QSignalSpy changes(&devices, &QMediaDevices::videoInputsChanged);
    const int before = QMediaDevices::videoInputs().size();

    QVERIFY(SimulatedCameras::plug(camera));
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(camera.name).size(), 1, cameraTimeout);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(QMediaDevices::videoInputs().size(), before + 1);
    const QCameraDevice plugged = devicesNamed(camera.name).first();
    QCOMPARE(plugged.isDefault(), camera.isDefault);
    QCOMPARE(formatRows(plugged), formats);

    QVERIFY(SimulatedCameras::unplug(camera.name));
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(camera.name).size(), 0, cameraTimeout);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(QMediaDevices::videoInputs().size(), before);
}

void TestSimulatedCameras::repluggedCameraGetsANewId()
{
    QVERIFY(SimulatedCameras::plug(hotPlugCamera, {QStringLiteral("YUY2:640x480@30")}));
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(hotPlugCamera).size(), 1, cameraTimeout);
    const QByteArray firstId = devicesNamed(hotPlugCamera).first().id();

    QVERIFY(SimulatedCameras::unplug(hotPlugCamera));
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(hotPlugCamera).size(), 0, cameraTimeout);
    QVERIFY(SimulatedCameras::plug(hotPlugCamera, {QStringLiteral("YUY2:640x480@30")}));
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(hotPlugCamera).size(), 1, cameraTimeout);

    const QCameraDevice replugged = devicesNamed(hotPlugCamera).first();
    QVERIFY(!replugged.id().isEmpty());
    QVERIFY(replugged.id() != firstId);
}

void TestSimulatedCameras::camerasMayShareADescription()
{
    const QString model = QStringLiteral("Orvanta Test Twin");
    SimulatedCamera first{QStringLiteral("Twin A"), {QStringLiteral("YUY2:640x480@30")}, false, false};
    first.description = model;
    SimulatedCamera second{QStringLiteral("Twin B"), {QStringLiteral("NV12:1280x720@30")}, false, false};
    second.description = model;

    QVERIFY(SimulatedCameras::plug(first));
    QVERIFY(SimulatedCameras::plug(second));
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(model).size(), 2, cameraTimeout);
    QVERIFY(devicesNamed(model).at(0).id() != devicesNamed(model).at(1).id());
    QVERIFY(devicesNamed(QStringLiteral("Twin A")).isEmpty());
    QVERIFY(SimulatedCameras::pluggedCameras().contains(QStringLiteral("Twin B|NV12:1280x720@30|description=") + model));

    // The handle, not the description, says which one goes.
    QVERIFY(SimulatedCameras::unplug(QStringLiteral("Twin A")));
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(model).size(), 1, cameraTimeout);
    QCOMPARE(formatRows(devicesNamed(model).first()),
             (QList<FormatRow>{{QVideoFrameFormat::Format_NV12, {1280, 720}, 30}}));
    QVERIFY(SimulatedCameras::unplug(QStringLiteral("Twin B")));
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(model).size(), 0, cameraTimeout);
}

void TestSimulatedCameras::unpluggedCameraStopsDelivering()
{
    QVERIFY(SimulatedCameras::plug(hotPlugCamera, {QStringLiteral("YUY2:320x240@30")}));
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(hotPlugCamera).size(), 1, cameraTimeout);
    start(devicesNamed(hotPlugCamera).first());
    QTRY_VERIFY_WITH_TIMEOUT(m_frames > 0, cameraTimeout);

    const int framesBeforeUnplug = m_frames;
    QVERIFY(SimulatedCameras::unplug(hotPlugCamera));
    QTRY_COMPARE_WITH_TIMEOUT(devicesNamed(hotPlugCamera).size(), 0, cameraTimeout);
    verifyNothingCapturedAfterStop(hotPlugCamera, framesBeforeUnplug);
}

void TestSimulatedCameras::controlRefusesWhatItCannotDo()
{
    QVERIFY(!SimulatedCameras::plug(deskCamera, {QStringLiteral("YUY2:640x480@30")}));
    QVERIFY(!SimulatedCameras::plug(hotPlugCamera, {QStringLiteral("YUY2:640x480")}));
    QVERIFY(!SimulatedCameras::plug(hotPlugCamera, {QStringLiteral("YUY2:0x480@30")}));
    QVERIFY(!SimulatedCameras::plug(QString(), {QStringLiteral("YUY2:640x480@30")}));
    QVERIFY(!SimulatedCameras::unplug(hotPlugCamera));
    QVERIFY(!SimulatedCameras::setStalled(hotPlugCamera, true));
    QCOMPARE(devicesNamed(deskCamera).size(), 1);
    QCOMPARE(devicesNamed(hotPlugCamera).size(), 0);
}

int main(int argc, char *argv[])
{
    // Both must be in place before Qt Multimedia first reads the cameras.
    SimulatedCameras::useOwnRegistry();
    SimulatedCameras::setCamerasAtStart(camerasAtStart());
    QGuiApplication app(argc, argv);
    TestSimulatedCameras test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_simcam.moc"
