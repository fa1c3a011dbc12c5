// How MacCameraControls follows changes made outside it: property listeners
// on the bound controls of the in-memory CoreMediaIO stand-in, removed when
// the controls are unbound.

#include "standinworld.h"

#include "hardware/coremediaio/maccameracontrols.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QtTest>

#include <set>
#include <utility>

using namespace StandInWorld;

class TestCoreMediaIOChanges : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void listensToValueAndModeOfBoundControls();
    void outsideChangesReachTheDescriptors_data();
    void outsideChangesReachTheDescriptors();
    void ownWritesAreNotReported();
    void unbindingRemovesTheListeners_data();
    void unbindingRemovesTheListeners();

private:
    // A camera "Cam" with brightness (automatic mode, on) and gain (no
    // automatic mode), both -64..64 at 0, opened; what it reports is kept.
    void openCamera();

    std::unique_ptr<NativeCameraControls> backend;
    CMIOObjectID brightness = kCMIOObjectUnknown;
    CMIOObjectID gain = kCMIOObjectUnknown;
    QList<int> reported;
};

void TestCoreMediaIOChanges::init()
{
    reset();
    reported.clear();
    backend = createMacCameraControls();
}

void TestCoreMediaIOChanges::openCamera()
{
    const CMIOObjectID camera = addDevice("Cam");
    brightness = addControl(camera, automaticControl("brit", 1));
    gain = addControl(camera, featureControl("gain", -64.0, 64.0, 0.0f));
    backend->setChangeHandler([this](const ControlId &id) { reported.append(id.key()); });
    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    clearCalls();
}

void TestCoreMediaIOChanges::listensToValueAndModeOfBoundControls()
{
    openCamera();

    std::set<std::pair<CMIOObjectID, QString>> listened;
    std::set<void *> clients;
    for (const Listener &listener : listeners()) {
        listened.emplace(listener.object, codeText(listener.selector));
        clients.insert(listener.clientData);
    }
    const std::set<std::pair<CMIOObjectID, QString>> expected{
        { brightness, QStringLiteral("fcnv") }, { brightness, QStringLiteral("fcam") }, { gain, QStringLiteral("fcnv") }
    };
    QCOMPARE(listened, expected);
    QCOMPARE(listeners().size(), expected.size()); // each once
    QCOMPARE(clients.size(), std::size_t(1));
}

void TestCoreMediaIOChanges::outsideChangesReachTheDescriptors_data()
{
    QTest::addColumn<bool>("modeChange");
    QTest::addColumn<int>("key");
    QTest::addColumn<float>("native");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("automatic");

    QTest::newRow("value") << false << int(Gain) << 32.0f << qint64(750) << false;
    QTest::newRow("value while automatic") << false << int(Brightness) << -64.0f << qint64(0) << true;
    QTest::newRow("automatic mode off") << true << int(Brightness) << 0.0f << qint64(500) << false;
}

void TestCoreMediaIOChanges::outsideChangesReachTheDescriptors()
{
    QFETCH(bool, modeChange);
    QFETCH(int, key);
    QFETCH(float, native);
    QFETCH(qint64, value);
    QFETCH(bool, automatic);

    openCamera();
    const CMIOObjectID object = key == Gain ? gain : brightness;
    if (modeChange)
        changeModeFromOutside(object, 0);
    else
        changeFromOutside(object, native);

    // The listener only queues the read: the platform calls it on a thread of its own.
    QCOMPARE(reported, QList<int>{});
    QTRY_COMPARE(reported, QList<int>{ key });
    const QList<NativeControlDescriptor> descriptors = backend->controls();
    QCOMPARE(descriptorFor(descriptors, key)->value, value);
    QCOMPARE(descriptorFor(descriptors, key)->automatic, automatic);
    QCOMPARE(descriptorFor(descriptors, key)->initialValue, qint64(500));
    QVERIFY(callsTo(Function::SetPropertyData, kCMIOFeatureControlPropertyNativeValue).empty());
}

void TestCoreMediaIOChanges::ownWritesAreNotReported()
{
    openCamera();

    QVERIFY(backend->setValue(Gain, 992));
    QVERIFY(backend->setValue(Brightness, 10));
    QVERIFY(backend->setAutomatic(Brightness, true));
    QVERIFY(backend->restoreInitialValue(Gain));
    QCoreApplication::processEvents();

    QCOMPARE(reported, QList<int>{});
    // An outside change after them still is.
    changeFromOutside(gain, 64.0f);
    QTRY_COMPARE(reported, QList<int>{ Gain });
}

void TestCoreMediaIOChanges::unbindingRemovesTheListeners_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close") << QStringLiteral("close");
    QTest::newRow("open of another camera") << QStringLiteral("open");
    QTest::newRow("destruction with a change still queued") << QStringLiteral("destroy");
}

void TestCoreMediaIOChanges::unbindingRemovesTheListeners()
{
    QFETCH(QString, how);

    openCamera();
    const CMIOObjectID other = addDevice("Other");
    const CMIOObjectID zoom = addControl(other, featureControl("zoom", 0.0, 10.0, 5.0f));

    if (how == QLatin1String("close")) {
        backend->close();
        QVERIFY(listeners().empty());
    } else if (how == QLatin1String("open")) {
        QVERIFY(backend->open({}, QStringLiteral("Other")));
        QCOMPARE(listeners().size(), std::size_t(1));
        QCOMPARE(listeners().front().object, zoom);
    } else {
        changeFromOutside(gain, 64.0f);
        backend.reset();
        QVERIFY(listeners().empty());
    }
    changeFromOutside(gain, -64.0f);
    changeModeFromOutside(brightness, 0);
    QCoreApplication::processEvents();

    QCOMPARE(reported, QList<int>{});
}

ORVANTA_TEST_MAIN(TestCoreMediaIOChanges)

#include "tst_coremediaiochanges.moc"
