// How MacCameraControls follows changes made outside it: property listeners
// on the bound controls of the in-memory CoreMediaIO stand-in, removed when
// the controls are unbound. Every case runs with the listeners called at once
// on the changing thread and called later from a thread of the platform's.

#include "standinworld.h"

#include "hardware/coremediaio/maccameracontrols.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QtTest>

#include <functional>
#include <set>
#include <utility>

using namespace StandInWorld;

namespace {

// An id is made of the control's class and scope as hexadecimal character codes, then its element:
// 70616e20 is "pan ", 676c6f62 is "glob", and the element is 0.
const ControlId panId(QStringLiteral("cmio-70616e20-676c6f62-0"));
const ControlId sourceId(QStringLiteral("cmio-64737263-676c6f62-0"));
const ControlId privacyId(QStringLiteral("cmio-70727663-676c6f62-0"));

// Writes made through the back end itself. The "Other" entries go to pan, which is addressed by
// its ControlId instead of one of the twelve keys.
enum class OwnWrite { Value, ValueHeldRounded, Automatic, Restore, OtherFeature, OtherAutomatic, Item, Switch };
// Changes made on the platform's side, without the back end. SameValue sets what the control
// already holds, so there is nothing to report.
enum class OutsideChange { Value, SameValue, Mode, OtherFeature, OtherMode, Item, Switch };

} // namespace

// Each case starts from a fresh platform and back end made in init(); the cases with the usual
// camera then call openCamera(), which also connects the change handler to the reported list. A
// change takes two steps to arrive: the platform calls the listener, which queues a read, and the
// event loop of the back end's thread runs that read and calls the handler. The tests therefore
// check both that nothing arrives too early and that it arrives once events are processed.
class TestCoreMediaIOChanges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();

    void listensToEveryBoundControl();
    void outsideChangesReachTheDescriptors_data();
    void outsideChangesReachTheDescriptors();
    void ownWritesAreNotReported_data();
    void ownWritesAreNotReported();
    void unbindingRemovesTheListeners_data();
    void unbindingRemovesTheListeners();
    void listenerCallAfterDestructionIsHarmless();
    void changesAreReadOnTheBackEndsThread();

private:
    // A camera "Cam" with brightness (automatic mode, on) and gain (no
    // automatic mode, held in whole numbers), both -64..64 at 0, pan
    // (-180..180 at 0, automatic mode off), a data source selector (items 2
    // and 7, at 7) and a privacy switch (off), opened; what it reports is kept.
    void openCamera();
    // Lets every listener call due so far run and the reads it queued.
    static void settle();

    std::unique_ptr<NativeCameraControls> backend;
    // The object ids are set by openCamera() and mean something only after it has run in the
    // current case.
    CMIOObjectID brightness = kCMIOObjectUnknown;
    CMIOObjectID gain = kCMIOObjectUnknown;
    CMIOObjectID pan = kCMIOObjectUnknown;
    CMIOObjectID source = kCMIOObjectUnknown;
    CMIOObjectID privacy = kCMIOObjectUnknown;
    // Filled by the change handler that openCamera() installs, in the order of the reports, and
    // emptied before each case.
    QList<ControlId> reported;
};

void TestCoreMediaIOChanges::initTestCase_data()
{
    // Global data: Qt Test runs each test function, with each of its own rows, once for each of
    // these two rows.
    QTest::addColumn<bool>("later");
    QTest::newRow("listeners called at once") << false;
    QTest::newRow("listeners called later from another thread") << true;
}

void TestCoreMediaIOChanges::init()
{
    QFETCH_GLOBAL(bool, later);
    reset();
    setListenerDelivery(later ? ListenerDelivery::Later : ListenerDelivery::AtOnce);
    reported.clear();
    // If the previous case left its back end alive, this assignment destroys it, after the
    // platform was reset and the new back end was made.
    backend = createMacCameraControls();
}

void TestCoreMediaIOChanges::openCamera()
{
    const CMIOObjectID camera = addDevice("Cam");
    brightness = addControl(camera, automaticControl("brit", 1));
    FeatureControl gainControl = featureControl("gain", -64.0, 64.0, 0.0f);
    // Makes the camera hold gain in whole numbers, so a written -62.72 is kept as -63 and differs
    // from what was asked for.
    gainControl.resolution = 1.0;
    gain = addControl(camera, gainControl);
    FeatureControl panControl = featureControl("pan ", -180.0, 180.0, 0.0f);
    panControl.hasAutomaticMode = true;
    pan = addControl(camera, panControl);
    source = addSelectorControl(camera, selectorControl("dsrc", { { 7, "Composite" }, { 2, "S-Video" } }, 7));
    privacy = addBooleanControl(camera, booleanControl("prvc", 0));
    backend->setChangeHandler([this](const ControlId &id) { reported.append(id); });
    // A failure here returns only from this helper; the calling test goes on.
    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    // Drops the reads made by open(), so that later checks on the recorded calls see only what the
    // test itself causes.
    clearCalls();
}

void TestCoreMediaIOChanges::settle()
{
    // The order matters: the listener calls have to finish first, because they are what queues the
    // reads that processEvents() then runs. The other way round, a read could remain queued and a
    // late report would go unnoticed.
    waitForListenerCalls();
    QCoreApplication::processEvents();
}

void TestCoreMediaIOChanges::listensToEveryBoundControl()
{
    openCamera();

    // A set would hide a listener registered twice, which is why the number of listeners is
    // compared separately below.
    std::set<std::pair<CMIOObjectID, QString>> listened;
    std::set<void *> clients;
    for (const Listener &listener : listeners()) {
        listened.emplace(listener.object, codeText(listener.selector));
        clients.insert(listener.clientData);
    }
    // Value listeners for the three feature controls, mode listeners only for the two that have an
    // automatic mode, and one each for the selector and the switch: seven in all.
    const std::set<std::pair<CMIOObjectID, QString>> expected{
        { brightness, QStringLiteral("fcnv") }, { brightness, QStringLiteral("fcam") },
        { gain, QStringLiteral("fcnv") },       { pan, QStringLiteral("fcnv") },
        { pan, QStringLiteral("fcam") },        { source, QStringLiteral("scci") },
        { privacy, QStringLiteral("bcvl") },
    };
    QCOMPARE(listened, expected);
    QCOMPARE(listeners().size(), expected.size()); // each once
    // All the listeners share one client data pointer.
    QCOMPARE(clients.size(), std::size_t(1));
}

void TestCoreMediaIOChanges::outsideChangesReachTheDescriptors_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("id");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("reportedChange");

    const QString gainKey = ControlId(Gain).text();
    const QString brightnessKey = ControlId(Brightness).text();
    // Gain 32 in -64..64 is (32 + 64) / 128 = 0.75 of the range, hence 750.
    QTest::newRow("value") << int(OutsideChange::Value) << gainKey << qint64(750) << false << true;
    QTest::newRow("value the descriptor holds") << int(OutsideChange::SameValue) << gainKey << qint64(500) << false
                                                << false;
    QTest::newRow("automatic mode off") << int(OutsideChange::Mode) << brightnessKey << qint64(500) << false << true;
    // Pan is shown in whole units of its own range, not in 0..1000, so -90.4 becomes -90.
    QTest::newRow("pan") << int(OutsideChange::OtherFeature) << panId.text() << qint64(-90) << false << true;
    QTest::newRow("pan's automatic mode on") << int(OutsideChange::OtherMode) << panId.text() << qint64(0) << true
                                             << true;
    QTest::newRow("selector item") << int(OutsideChange::Item) << sourceId.text() << qint64(2) << false << true;
    QTest::newRow("switch") << int(OutsideChange::Switch) << privacyId.text() << qint64(1) << false << true;
}

void TestCoreMediaIOChanges::outsideChangesReachTheDescriptors()
{
    QFETCH(int, change);
    QFETCH(QString, id);
    QFETCH(qint64, value);
    QFETCH(bool, automatic);
    QFETCH(bool, reportedChange);

    openCamera();
    switch (OutsideChange(change)) {
    case OutsideChange::Value:
        changeFromOutside(gain, 32.0f);
        break;
    case OutsideChange::SameValue:
        changeFromOutside(gain, 0.0f);
        break;
    case OutsideChange::Mode:
        changeModeFromOutside(brightness, 0);
        break;
    case OutsideChange::OtherFeature:
        changeFromOutside(pan, -90.4f);
        break;
    case OutsideChange::OtherMode:
        changeModeFromOutside(pan, 1);
        break;
    case OutsideChange::Item:
        changeItemFromOutside(source, 2);
        break;
    case OutsideChange::Switch:
        changeSwitchFromOutside(privacy, 1);
        break;
    }

    // The listener only queues the read: the platform calls it on a thread of its own.
    QCOMPARE(reported, QList<ControlId>{});
    // An expected report is waited for while the event loop runs. An absent one cannot be waited
    // for, so settle() first lets everything that is due happen, and only then is the list
    // checked.
    if (reportedChange) {
        QTRY_COMPARE(reported, QList<ControlId>{ ControlId(id) });
    } else {
        settle();
        QCOMPARE(reported, QList<ControlId>{});
    }
    const NativeControlDescriptor *descriptor = findControl(backend->controls(), ControlId(id));
    QVERIFY(descriptor);
    QCOMPARE(descriptor->value, value);
    QCOMPARE(descriptor->automatic, automatic);
    // Following a change from outside must only read; writing a value back would fight whoever
    // made the change.
    QVERIFY(callsTo(Function::SetPropertyData, kCMIOFeatureControlPropertyNativeValue).empty());
}

// One row for each way of writing through the back end. The camera calls the listeners for these
// writes as well, and none of them may come back as a change from outside.
void TestCoreMediaIOChanges::ownWritesAreNotReported_data()
{
    QTest::addColumn<int>("write");

    QTest::newRow("value") << int(OwnWrite::Value);
    QTest::newRow("value the camera holds rounded") << int(OwnWrite::ValueHeldRounded);
    QTest::newRow("automatic mode") << int(OwnWrite::Automatic);
    QTest::newRow("restore") << int(OwnWrite::Restore);
    QTest::newRow("pan") << int(OwnWrite::OtherFeature);
    QTest::newRow("pan's automatic mode") << int(OwnWrite::OtherAutomatic);
    QTest::newRow("selector item") << int(OwnWrite::Item);
    QTest::newRow("switch") << int(OwnWrite::Switch);
}

void TestCoreMediaIOChanges::ownWritesAreNotReported()
{
    QFETCH(int, write);

    openCamera();
    switch (OwnWrite(write)) {
    case OwnWrite::Value:
        // 10 of 1000 on -64..64 is -64 + 0.01 * 128 = -62.72.
        QVERIFY(backend->setValue(Brightness, 10));
        break;
    case OwnWrite::ValueHeldRounded:
        // -62.72 asked for, -63 held and read back.
        QVERIFY(backend->setValue(Gain, 10));
        // Shows that the camera really holds another value than the one asked for. Comparing a
        // later reading with the requested value alone would make this look like an outside
        // change.
        QCOMPARE(CoreMediaIOStandIn::control(gain).nativeValue, -63.0f);
        break;
    case OwnWrite::Automatic:
        QVERIFY(backend->setAutomatic(Brightness, false));
        break;
    case OwnWrite::Restore:
        // Two writes in a row: 992 moves gain away from its initial 500, and the restore brings it
        // back.
        QVERIFY(backend->setValue(Gain, 992));
        QVERIFY(backend->restoreInitialValue(Gain));
        break;
    case OwnWrite::OtherFeature:
        QVERIFY(backend->setValue(panId, 45));
        break;
    case OwnWrite::OtherAutomatic:
        QVERIFY(backend->setAutomatic(panId, true));
        break;
    case OwnWrite::Item:
        QVERIFY(backend->setValue(sourceId, 2));
        break;
    case OwnWrite::Switch:
        QVERIFY(backend->setValue(privacyId, 1));
        break;
    }
    // Makes sure the write reached the platform; otherwise the empty list below would prove
    // nothing.
    QVERIFY(!calls().empty());
    settle();

    QCOMPARE(reported, QList<ControlId>{});
    // An outside change after them still is.
    changeFromOutside(gain, 64.0f);
    // The list must hold this one entry only, so a delayed report of the back end's own write
    // would fail here too.
    QTRY_COMPARE(reported, QList<ControlId>{ ControlId(Gain) });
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
    // Added after openCamera(), so the back end is still bound to "Cam" when the other camera
    // appears.
    const CMIOObjectID other = addDevice("Other");
    const CMIOObjectID zoom = addControl(other, featureControl("zoom", 0.0, 10.0, 5.0f));

    if (how == QLatin1String("close")) {
        backend->close();
        QVERIFY(listeners().empty());
    } else if (how == QLatin1String("open")) {
        QVERIFY(backend->open({}, QStringLiteral("Other")));
        // Zoom has no automatic mode, so one value listener is all that remains; the seven of the
        // first camera are gone.
        QCOMPARE(listeners().size(), std::size_t(1));
        QCOMPARE(listeners().front().object, zoom);
    } else {
        changeFromOutside(gain, 64.0f);
        // Waits for the listener but does not process events, so the read it queued is still
        // pending when the back end is destroyed.
        waitForListenerCalls();
        backend.reset();
        QVERIFY(listeners().empty());
    }
    // The old controls still exist on the platform and can still change; with the listeners
    // removed, nobody hears of it.
    changeFromOutside(gain, -64.0f);
    changeModeFromOutside(brightness, 0);
    changeItemFromOutside(source, 2);
    settle();

    QCOMPARE(reported, QList<ControlId>{});
}

// The platform may call a listener it had started before the listener was
// removed: the back end it was meant for may be gone by then.
void TestCoreMediaIOChanges::listenerCallAfterDestructionIsHarmless()
{
    QFETCH_GLOBAL(bool, later);
    // With the listeners called at once there is no moment between the start of a call and its
    // delivery, so the situation cannot arise.
    if (!later)
        QSKIP("Only a platform thread calls a listener after it was removed");

    openCamera();
    // Keeps the calls for the two changes below pending until they are let go, after the back end
    // is gone.
    holdListenerCalls(true);
    changeFromOutside(gain, 64.0f);
    changeSwitchFromOutside(privacy, 1);
    backend.reset();
    QVERIFY(listeners().empty());

    // The held calls now run with client data whose back end no longer exists; they must find that
    // out without touching it.
    holdListenerCalls(false);
    settle();

    QCOMPARE(reported, QList<ControlId>{});
}

// As in the program: the back end is used on a worker thread with an event
// loop of its own, while the camera changes from another thread.
void TestCoreMediaIOChanges::changesAreReadOnTheBackEndsThread()
{
    QThread worker;
    worker.start();
    QObject context;
    // Only an object without a parent can be moved to another thread; jobs invoked on it then run
    // in the worker's event loop.
    context.moveToThread(&worker);
    // Blocks until the job has run, so the job may refer to local variables of this test. Calling
    // it from the worker itself would deadlock.
    const auto onWorker = [&context](const std::function<void()> &job) {
        QMetaObject::invokeMethod(&context, job, Qt::BlockingQueuedConnection);
    };

    // The handler runs on the worker while the test reads the lists on the main thread, so both
    // sides take the lock.
    QMutex mutex;
    QList<ControlId> changes;
    QList<QThread *> threads;
    backend->setChangeHandler([&](const ControlId &id) {
        const QMutexLocker lock(&mutex);
        changes.append(id);
        threads.append(QThread::currentThread());
    });
    const CMIOObjectID camera = addDevice("Cam");
    const CMIOObjectID sharpness = addControl(camera, featureControl("shrp", 0.0, 10.0, 5.0f));
    bool opened = false;
    onWorker([&] { opened = backend->open({}, QStringLiteral("Cam")); });
    QVERIFY(opened);

    changeFromOutside(sharpness, 10.0f);
    const auto changeCount = [&] {
        const QMutexLocker lock(&mutex);
        return changes.size();
    };
    QTRY_COMPARE(changeCount(), 1);
    {
        // The block ends the lock before the next job is sent to the worker: a handler waiting for
        // the mutex there would keep the blocking call from returning.
        const QMutexLocker lock(&mutex);
        QCOMPARE(changes, QList<ControlId>{ ControlId(Sharpness) });
        QCOMPARE(threads, QList<QThread *>{ &worker });
    }
    qint64 value = 0;
    // Read on the worker, the thread that updates the descriptors. Sharpness is the only control,
    // and 10 in 0..10 is the top of the range, so 1000.
    onWorker([&] { value = backend->controls().constFirst().value; });
    QCOMPARE(value, qint64(1000));

    // Destroyed on the thread it was used on, taking its listeners with it.
    onWorker([&] { backend.reset(); });
    QVERIFY(listeners().empty());
    // The thread has to be finished before its QThread object goes out of scope; destroying a
    // running one is a fatal error in Qt.
    worker.quit();
    worker.wait();
}

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
ORVANTA_TEST_MAIN(TestCoreMediaIOChanges)

#include "tst_coremediaiochanges.moc"
