// Qt's generic exposure compensation and zoom sliders: their scale, texts and
// visibility, and that setting them up never writes to the camera.

#include "camera/genericcontrols.h"
#include "camerafixture.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QGroupBox>
#include <QSignalSpy>
#include <QSlider>

class TestGenericControls : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cameraValuesBecomeSliderUnits_data();
    void cameraValuesBecomeSliderUnits();
    void sliderUnitsBecomeCameraValues_data();
    void sliderUnitsBecomeCameraValues();
    void valuesAreShownWithOneDecimal_data();
    void valuesAreShownWithOneDecimal();

    void withoutCameraBothGroupsAreHiddenAndIdle();
    void settingUpANewCameraNeverWritesToIt_data();
    void settingUpANewCameraNeverWritesToIt();
    void exposureSliderSetsTheCamerasCompensation();
};

void TestGenericControls::init()
{
    clearSettings();
    QVERIFY(unplugAllCameras());
}

void TestGenericControls::cleanup()
{
    QVERIFY(unplugAllCameras());
}

void TestGenericControls::cameraValuesBecomeSliderUnits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("units");
    QTest::newRow("0.5 EV") << 0.5 << 50;
    QTest::newRow("-0.125 EV, halves away from zero") << double(-0.125f) << -13;
    QTest::newRow("0.125 EV") << double(0.125f) << 13;
    QTest::newRow("4 EV") << 4.0 << 400;
    QTest::newRow("zoom 1.0") << 1.0 << 100;
    QTest::newRow("zoom 2.345") << double(2.345f) << 235;
}

void TestGenericControls::cameraValuesBecomeSliderUnits()
{
    QFETCH(double, value);
    QFETCH(int, units);
    QCOMPARE(toSliderUnits(value), units);
}

void TestGenericControls::sliderUnitsBecomeCameraValues_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<float>("value");
    QTest::newRow("-150") << -150 << -1.5f;
    QTest::newRow("0") << 0 << 0.0f;
    QTest::newRow("400") << 400 << 4.0f;
    QTest::newRow("123") << 123 << 1.23f;
}

void TestGenericControls::sliderUnitsBecomeCameraValues()
{
    QFETCH(int, units);
    QFETCH(float, value);
    QCOMPARE(fromSliderUnits(units), value);
}

void TestGenericControls::valuesAreShownWithOneDecimal_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("exposure");
    QTest::addColumn<QString>("zoom");
    QTest::newRow("0.5") << 0.5 << "0.5" << "0.5×";
    QTest::newRow("-0.125") << -0.125 << "-0.1" << "-0.1×";
    QTest::newRow("0") << 0.0 << "0.0" << "0.0×";
    QTest::newRow("-1.5") << -1.5 << "-1.5" << "-1.5×";
    QTest::newRow("1") << 1.0 << "1.0" << "1.0×";
}

void TestGenericControls::valuesAreShownWithOneDecimal()
{
    QFETCH(double, value);
    QFETCH(QString, exposure);
    QFETCH(QString, zoom);
    QCOMPARE(exposureCompensationText(value), exposure);
    QCOMPARE(zoomFactorText(value), zoom);
}

void TestGenericControls::withoutCameraBothGroupsAreHiddenAndIdle()
{
    MainWindow window;
    MainWindowTestAccess access{ window };
    window.show();
    for (QSlider *slider : { access.exposureSlider(), access.zoomSlider() }) {
        QVERIFY(!slider->isEnabled());
        QVERIFY(slider->parentWidget()->isHidden());
        QVERIFY(qobject_cast<QGroupBox *>(slider->parentWidget()));
    }
    QCOMPARE(access.exposureValueLabel()->text(), QStringLiteral("--"));
    QCOMPARE(access.zoomValueLabel()->text(), QStringLiteral("--"));

    // Without a camera a slider move changes nothing, not even the label.
    access.exposureSlider()->setEnabled(true);
    access.exposureSlider()->setValue(-150);
    QCOMPARE(access.exposureValueLabel()->text(), QStringLiteral("--"));
}

void TestGenericControls::settingUpANewCameraNeverWritesToIt_data()
{
    QTest::addColumn<bool>("photography");
    // Qt's GStreamer back end offers neither control for a camera source
    // without it, unless it was built with GStreamer's photography library:
    // then it offers exposure compensation for every camera source.
    QTest::newRow("camera without photography settings") << false;
    QTest::newRow("camera with exposure compensation and zoom") << true;
}

void TestGenericControls::settingUpANewCameraNeverWritesToIt()
{
    QFETCH(bool, photography);
    SimulatedCamera deskCamera = liveCamera(QStringLiteral("Desk Camera"));
    deskCamera.photography = photography;
    QVERIFY(plugCameras({ deskCamera }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QSignalSpy exposureMoves(access.exposureSlider(), &QSlider::valueChanged);
    QSignalSpy zoomMoves(access.zoomSlider(), &QSlider::valueChanged);
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(exposureMoves.count(), 0);
    QCOMPARE(zoomMoves.count(), 0);

    // The sliders follow what this camera offers.
    QCamera *camera = access.camera();
    const bool exposure = camera->supportedFeatures().testFlag(QCamera::Feature::ExposureCompensation);
    QCOMPARE(access.exposureSlider()->isEnabled(), exposure);
    QCOMPARE(!access.exposureSlider()->parentWidget()->isHidden(), exposure);
    if (exposure) {
        QCOMPARE(access.exposureSlider()->minimum(), -400);
        QCOMPARE(access.exposureSlider()->maximum(), 400);
        QCOMPARE(access.exposureSlider()->value(), toSliderUnits(camera->exposureCompensation()));
    } else {
        QCOMPARE(access.exposureValueLabel()->text(), QStringLiteral("--"));
    }
    const bool zoom = camera->maximumZoomFactor() > camera->minimumZoomFactor();
    QCOMPARE(access.zoomSlider()->isEnabled(), zoom);
    if (zoom) {
        QCOMPARE(access.zoomSlider()->minimum(), toSliderUnits(camera->minimumZoomFactor()));
        QCOMPARE(access.zoomSlider()->maximum(), toSliderUnits(camera->maximumZoomFactor()));
        QCOMPARE(access.zoomValueLabel()->text(), zoomFactorText(camera->zoomFactor()));
    } else {
        QVERIFY(access.zoomSlider()->parentWidget()->isHidden());
        QCOMPARE(access.zoomValueLabel()->text(), QStringLiteral("--"));
    }
}

void TestGenericControls::exposureSliderSetsTheCamerasCompensation()
{
    SimulatedCamera deskCamera = liveCamera(QStringLiteral("Desk Camera"));
    deskCamera.photography = true;
    QVERIFY(plugCameras({ deskCamera }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCamera *camera = access.camera();
    if (!camera->supportedFeatures().testFlag(QCamera::Feature::ExposureCompensation))
        QSKIP("Qt's GStreamer back end offers exposure compensation only where it was built with GStreamer's "
              "photography library (Debian's Qt 6.4 was not)");
    QVERIFY(!access.exposureSlider()->parentWidget()->isHidden());
    QCOMPARE(access.exposureValueLabel()->text(), QStringLiteral("0.0"));

    // Qt reports a new compensation only once the camera took it.
    access.exposureSlider()->setValue(-150);
    QCOMPARE(camera->exposureCompensation(), -1.5f);
    QCOMPARE(access.exposureValueLabel()->text(), QStringLiteral("-1.5"));
    access.exposureSlider()->setValue(120);
    QCOMPARE(camera->exposureCompensation(), 1.2f);
    QCOMPARE(access.exposureValueLabel()->text(), QStringLiteral("1.2"));
}

ORVANTA_TEST_MAIN_PREPARED(TestGenericControls, startWithoutCameras())
#include "tst_genericcontrols.moc"
