// The camera session: opening after the half-second delay, the generation
// guard of every delayed step, and stopping and starting the preview.

#include "camerafixture.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QVideoSink>

namespace {
// Drives a MainWindow with simulated cameras and checks what it shows while a camera session is
// opened, replaced, stopped or lost. A test plugs its cameras, builds the window, waits for a
// known badge text, acts through MainWindowTestAccess and compares the badge, the status line and
// the camera object. WindowTimeline records texts and sessions as they come, so states that have
// passed by the time of the check can still be judged. The order of calls matters: plain compares
// right after an action see what was done synchronously, while the QTRY macros run the event loop
// and let delayed steps happen.
const QString deskCamera = QStringLiteral("Desk Camera");
const QString sideCamera = QStringLiteral("Side Camera");
const QString deadCamera = QStringLiteral("Dead Camera");
} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each test function and
// each data row. A slot ending in _data fills the table for the slot of the same name, so the two
// must be renamed together.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstSessionOfTheRunSkipsTheDelay();
    void twoOpensWithinTheDelayCreateOnlyTheSecond();
    void deviceChangeSoonAfterOpeningCancelsTheCreation();
    void staleChecksDoNothing();
    void stoppingThePreviewStopsThePicture();
    void stoppedPreviewStaysStoppedAcrossAReplug();
    void theEndedSessionsLastFrameAgainChangesNothing_data();
    void theEndedSessionsLastFrameAgainChangesNothing();
    void toggleWithoutCameraDoesNothing();
};

void TestSession::init()
{
    clearSettings();
    // A failure here keeps the test function from running, so no test starts with cameras left by
    // another.
    QVERIFY(unplugAllCameras());
}

void TestSession::cleanup()
{
    // Runs after a failed test too. The window is a local of the test function and is already
    // destroyed, so it does not see these cameras go.
    QVERIFY(unplugAllCameras());
}

void TestSession::firstSessionOfTheRunSkipsTheDelay()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    // Compared without waiting: the constructor itself announces the camera. A QTRY macro would
    // run the event loop and could create the session before the next line finds none.
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("正在准备：%1").arg(deskCamera));
    QVERIFY(!access.camera());

    // No camera was held before: one turn of the event loop creates the session.
    QCoreApplication::processEvents();
    QVERIFY(access.camera());
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);

    // Every later open gives the camera before it half a second to let go.
    WindowTimeline timeline(access.connectionBadge(), access.statusLabel(), sessionProbe(access));
    // The clock is read on both sides of the call, so the opening lies between the two values.
    const qint64 beforeOpening = timeline.now();
    access.openCamera(cameraNamed(deskCamera));
    const WindowTimeline::Moment opened{ beforeOpening, timeline.now() };
    // The old session is given up inside openCamera(), before the delay begins.
    QVERIFY(!access.camera());
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    const QList<WindowTimeline::Moment> sessions = timeline.sessionMoments();
    // Entry 0 is the session already running when the timeline was built, entry 1 the one just
    // opened. A wrong size ends the test here, before at(1) could reach past the list.
    QCOMPARE(sessions.size(), 2);
    QVERIFY2(WindowTimeline::atLeastApart(opened, sessions.at(1), 500),
             qPrintable(WindowTimeline::gapText(opened, sessions.at(1))));
}

void TestSession::twoOpensWithinTheDelayCreateOnlyTheSecond()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera), liveCamera(sideCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);

    WindowTimeline timeline(access.connectionBadge(), access.statusLabel(), sessionProbe(access));
    access.openCamera(cameraNamed(sideCamera));
    QVERIFY(!access.camera());
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("正在准备：%1").arg(sideCamera));
    // The second open comes before the event loop runs again, so well within
    // the first one's delay; the first creation is due before the second.
    access.openCamera(cameraNamed(deskCamera));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);

    // The session that ran before, then only the second camera's.
    QCOMPARE(cameraNamesOf(timeline.sessions()), (QStringList{ deskCamera, deskCamera }));
    QCOMPARE(access.camera()->cameraDevice().description(), deskCamera);
}

void TestSession::deviceChangeSoonAfterOpeningCancelsTheCreation()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    access.openCamera(cameraNamed(deskCamera));
    // Built after the opening, when the old session is already gone, so the list starts empty and
    // the single entry expected below is a new session.
    WindowTimeline timeline(access.connectionBadge(), access.statusLabel(), sessionProbe(access));

    // Right after the camera was opened, well within its delay, another
    // camera arrives.
    QVERIFY(SimulatedCameras::plug(liveCamera(sideCamera)));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  设备变化"), cameraTimeoutMs);
    const WindowTimeline::Moment changed = timeline.badgeMoment(QStringLiteral("●  设备变化"));

    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    // The first creation never ran: the one session came from the refresh
    // 700 ms after the change, created 500 ms after that.
    QCOMPARE(cameraNamesOf(timeline.sessions()), QStringList{ deskCamera });
    const WindowTimeline::Moment created = timeline.sessionMoments().constFirst();
    // With the change at 50 ms after the opening, the session may come at 1250 ms at the earliest;
    // the cancelled creation would have come at about 500 ms.
    QVERIFY2(WindowTimeline::atLeastApart(changed, created, 700 + 500),
             qPrintable(WindowTimeline::gapText(changed, created)));
}

void TestSession::staleChecksDoNothing()
{
    // A camera without picture arms the first-frame check; a format choice
    // arms the format check. Opening another camera makes both stale.
    QVERIFY(plugCameras({ stalledCamera(deadCamera), liveCamera(deskCamera) }));
    // Must be stored before the window is built, which then picks this camera over the live one.
    // The id can only be looked up once the camera is plugged.
    QSettings().setValue(QStringLiteral("device/lastId"), cameraNamed(deadCamera).id());
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_VERIFY_WITH_TIMEOUT(access.camera(), cameraTimeoutMs);
    QCOMPARE(access.currentDeviceName(), deadCamera);
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  等待画面"), cameraTimeoutMs);
    access.formatCombo()->setCurrentIndex(1);

    WindowTimeline timeline(access.connectionBadge(), access.statusLabel());
    access.openCamera(cameraNamed(deskCamera));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    // Outlasts both checks, which the watchdog tests put at 3000 ms for the format and 3500 ms for
    // the first frame. Both were armed before the desk camera was opened, so they have come due by
    // the end.
    QTest::qWait(4000);

    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  预览正常"));
    QCOMPARE(access.streamRetryCount(), 0);
    // The timeline is asked because a message from a stale check could have been overwritten
    // since; the label alone would not show it.
    QVERIFY(!timeline.sawStatus(QStringLiteral("当前格式没有收到画面，请改回“自动（推荐）”。")));
    QCOMPARE(timeline.badges().count(QStringLiteral("●  正在重试")), 0);
}

void TestSession::stoppingThePreviewStopsThePicture()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.previewButton()->text(), QStringLiteral("停止预览"));
    // Attached to the preview's sink before the stop and used again after the restart, so the test
    // relies on the sink staying the same object.
    QSignalSpy frames(access.preview()->videoSink(), &QVideoSink::videoFrameChanged);

    access.previewButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access.previewButton()->text(), QStringLiteral("启动预览"), cameraTimeoutMs);
    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  已停止"));
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("摄像头已停止"));
    QVERIFY(!access.previewRequested());

    // No new picture arrives while stopped.
    QTest::qWait(300);
    frames.clear();
    QTest::qWait(1000);
    QCOMPARE(frames.count(), 0);

    access.previewButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access.previewButton()->text(), QStringLiteral("停止预览"), cameraTimeoutMs);
    QVERIFY(access.previewRequested());
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("预览正常：640 × 480"));
    // The count still stands at zero from the stopped second, so this needs at least six frame
    // changes: a running stream, not a single picture.
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 5, cameraTimeoutMs);
}

void TestSession::stoppedPreviewStaysStoppedAcrossAReplug()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    access.previewButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  已停止"), cameraTimeoutMs);

    QVERIFY(SimulatedCameras::unplug(deskCamera));
    // Waiting here makes sure the window has noticed the loss before the camera returns; otherwise
    // the replug could overtake it.
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  未连接"), cameraTimeoutMs);
    QVERIFY(SimulatedCameras::plug(liveCamera(deskCamera)));
    QTRY_COMPARE_WITH_TIMEOUT(access.statusLabel()->text(), QStringLiteral("正在启动：%1").arg(deskCamera),
                              cameraTimeoutMs);
    // The replug does create a session, but leaves its camera inactive because the preview was
    // stopped.
    QVERIFY(access.camera());
    QVERIFY(!access.camera()->isActive());

    // Nothing restarts the camera behind the user's back, the watchdog included.
    QTest::qWait(4000);
    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  正在启动"));
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("正在启动：%1").arg(deskCamera));
    QCOMPARE(access.streamRetryCount(), 0);
}

void TestSession::theEndedSessionsLastFrameAgainChangesNothing_data()
{
    // The names and types must match the QFETCH calls. The badge is the state the window reaches
    // after the ending, and must still show once the old frame has been handed in again.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("badge");

    QTest::newRow("another camera opened") << QStringLiteral("open") << QStringLiteral("●  正在启动");
    QTest::newRow("preview stopped") << QStringLiteral("stop") << QStringLiteral("●  已停止");
    QTest::newRow("preview stopped and started again, no picture yet")
            << QStringLiteral("restart") << QStringLiteral("●  等待画面");
    QTest::newRow("camera unplugged") << QStringLiteral("unplug") << QStringLiteral("●  设备变化");
}

// Qt 6.8's GStreamer back end hands the preview's sink the last frame once
// more after the camera has left the session; here that frame comes on every
// Qt. It neither shows nor passes for the next session's first frame.
void TestSession::theEndedSessionsLastFrameAgainChangesNothing()
{
    QFETCH(QString, ending);
    QFETCH(QString, badge);
    QVERIFY(plugCameras({ liveCamera(deskCamera), liveCamera(sideCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.currentDeviceName(), deskCamera);
    // Taken before the session ends, since the window empties the preview afterwards. The frame
    // shares its data and stays usable here.
    const QVideoFrame last = access.preview()->lastVideoFrame();
    // With an invalid frame the checks at the end would pass without testing anything.
    QVERIFY(last.isValid());

    if (ending == QStringLiteral("open")) {
        access.openCamera(cameraNamed(sideCamera));
    } else if (ending == QStringLiteral("stop")) {
        access.previewButton()->click();
    } else if (ending == QStringLiteral("restart")) {
        access.previewButton()->click();
        // Stalled between stop and start, so no fresh picture can turn the badge to normal and
        // hide the effect of the old frame.
        QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
        access.previewButton()->click();
    } else {
        QVERIFY(SimulatedCameras::unplug(deskCamera));
    }
    // Some of these states are brief: an opened camera's session is created after half a second.
    // The old frame therefore has to follow at once, with no wait in between.
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), badge, cameraTimeoutMs);

    // Setting the frame on the sink signals a frame change just as a delivery from the camera
    // would; the event loop turn then lets queued reactions run.
    access.preview()->videoSink()->setVideoFrame(last);
    QCoreApplication::processEvents();
    QCOMPARE(access.connectionBadge()->text(), badge);
    QVERIFY(access.preview()->currentImage().isNull());
    // The sink held the old frame a moment ago, so an invalid one here shows that it was emptied
    // again.
    QVERIFY(!access.preview()->videoSink()->videoFrame().isValid());
}

void TestSession::toggleWithoutCameraDoesNothing()
{
    MainWindow window;
    MainWindowTestAccess access{ window };
    const QString status = access.statusLabel()->text();
    // Called by name through the meta-object. The window lives in this thread, so the slot has
    // finished when the call returns and the compares need no wait.
    QMetaObject::invokeMethod(&window, "toggleCamera");
    QCOMPARE(access.statusLabel()->text(), status);
    // Being without a camera does not count as stopping: the request for a preview stays on
    // although the button offers to start one.
    QVERIFY(access.previewRequested());
    QCOMPARE(access.previewButton()->text(), QStringLiteral("启动预览"));
}

// The moc include has to follow because the Q_OBJECT class is defined in this source file and not
// in a header.
ORVANTA_TEST_MAIN_PREPARED(TestSession, startWithoutCameras())
#include "tst_session.moc"
