// The first-frame watchdog: a camera that opens but never shows a picture is
// reopened twice, the second time with the fallback format, then reported.
// The picture watch: a picture that stops while it is meant to run goes the
// same way, and nothing that pauses the picture on purpose counts.

#include "camerafixture.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QVideoSink>

#include <tuple>

namespace {
const QString deadCamera = QStringLiteral("Dead Camera");
const QString deskCamera = QStringLiteral("Desk Camera");
const QString retrying = QStringLiteral("尚未收到画面，正在重新建立摄像头连接（%1/2）…");
const QString ready = QStringLiteral("●  预览正常");
// The picture watch looks every half second; a look held up by a busy event
// loop and the next one on time may lie closer together.
constexpr qint64 pictureLookIntervalMs = 500;
constexpr qint64 frozenPictureMs = 3500;
constexpr int firstFrameWaitMs = 3500;

// How the stream is started again, for the table of restarts.
enum class Restart { PreviewButton, FormatChoice };
// How the window is set aside, for the table of hidden windows.
enum class SetAside { Hide, Minimize };
} // namespace
Q_DECLARE_METATYPE(Restart)
Q_DECLARE_METATYPE(SetAside)

class TestWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cameraWithoutPictureFollowsTheTimetable();
    void frameAfterTheFirstRetryEndsTheSequence();
    void cameraGoneFromTheListIsAwaited();
    void openingAnotherCameraResetsTheCount();

    void frozenPictureIsReopenedAndComesBack();
    void pictureFrozenForGoodEndsAtTheRetryLimit();
    void freezeAfterASteadyPictureStartsAFreshCount_data();
    void freezeAfterASteadyPictureStartsAFreshCount();
    void stoppedPreviewIsNotAFreeze();
    void windowSetAsideKeepsWatchingThePicture_data();
    void windowSetAsideKeepsWatchingThePicture();
    void restartWithoutPictureIsRetried_data();
    void restartWithoutPictureIsRetried();
    void recordingOfAFrozenPictureIsSaved();

private:
    // A window showing the live picture of the desk camera.
    void openWindowOnDeskCamera();
    MainWindowTestAccess access() { return { *window }; }

    std::unique_ptr<MainWindow> window;
};

void TestWatchdog::init()
{
    clearSettings();
    QVERIFY(unplugAllCameras());
}

void TestWatchdog::cleanup()
{
    window.reset();
    QVERIFY(unplugAllCameras());
}

void TestWatchdog::openWindowOnDeskCamera()
{
    QVERIFY(plugCameras({ liveCamera(deskCamera) }));
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), ready, cameraTimeoutMs);
}

void TestWatchdog::cameraWithoutPictureFollowsTheTimetable()
{
    QVERIFY(plugCameras({ stalledCamera(deadCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    // The first session of the run skips the half-second delay; the timetable
    // is that of every later opening, as after a replug.
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  等待画面"), cameraTimeoutMs);
    WindowTimeline timeline(access.connectionBadge(), access.statusLabel(), sessionProbe(access));
    const qint64 beforeOpening = timeline.now();
    access.openCamera(cameraNamed(deadCamera));
    const WindowTimeline::Moment opened{ beforeOpening, timeline.now() };

    QTRY_VERIFY_WITH_TIMEOUT(timeline.sawStatus(QStringLiteral("USB 摄像头没有返回画面，请重新插拔后再试。")), 30000);
    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  无视频画面"));
    QCOMPARE(access.connectionBadge()->property("state").toString(), QStringLiteral("error"));
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("USB 摄像头没有返回画面，请重新插拔后再试。"));
    QCOMPARE(access.streamRetryCount(), 2);
    QVERIFY(access.camera());

    // What stays on screen: each new session's own texts are replaced at once
    // by the camera's report that it runs.
    const QString retrying = QStringLiteral("尚未收到画面，正在重新建立摄像头连接（%1/2）…");
    const QStringList expected{
        QStringLiteral("摄像头正在运行"), // the session replaced
        QStringLiteral("正在准备：%1").arg(deadCamera),
        QStringLiteral("摄像头正在运行"),
        retrying.arg(1),
        QStringLiteral("摄像头正在运行"),
        retrying.arg(2),
        QStringLiteral("摄像头正在运行"),
        QStringLiteral("当前格式没有收到画面，请改回“自动（推荐）”。"),
        QStringLiteral("USB 摄像头没有返回画面，请重新插拔后再试。"),
    };
    QVERIFY2(timeline.statuses() == expected, qPrintable(timeline.statuses().join(QStringLiteral(" | "))));
    const QStringList expectedBadges{ "●  等待画面", "●  正在启动", "●  等待画面", "●  正在重试", "●  等待画面",
                                      "●  正在重试", "●  等待画面", "●  无视频画面" };
    QVERIFY2(timeline.badges() == expectedBadges, qPrintable(timeline.badges().join(QStringLiteral(" | "))));

    // Each step waits its full delay after the step before it: the three
    // sessions after the one replaced, the retries, the format check of the
    // last session and the report.
    const QList<WindowTimeline::Moment> sessions = timeline.sessionMoments();
    QCOMPARE(cameraNamesOf(timeline.sessions()), (QStringList{ deadCamera, deadCamera, deadCamera, deadCamera }));
    const WindowTimeline::Moment firstRetry = timeline.statusMoment(retrying.arg(1));
    const WindowTimeline::Moment secondRetry = timeline.statusMoment(retrying.arg(2));
    const WindowTimeline::Moment formatCheck =
            timeline.statusMoment(QStringLiteral("当前格式没有收到画面，请改回“自动（推荐）”。"));
    const WindowTimeline::Moment giveUp = timeline.badgeMoment(QStringLiteral("●  无视频画面"));
    const QList<std::tuple<WindowTimeline::Moment, WindowTimeline::Moment, qint64>> steps{
        { opened, sessions.at(1), 500 },    { sessions.at(1), firstRetry, 3500 },
        { firstRetry, sessions.at(2), 800 },  { sessions.at(2), secondRetry, 3500 },
        { secondRetry, sessions.at(3), 800 }, { sessions.at(3), formatCheck, 3000 },
        { sessions.at(3), giveUp, 3500 },
    };
    for (const auto &[from, to, ms] : steps)
        QVERIFY2(WindowTimeline::atLeastApart(from, to, ms),
                 qPrintable(WindowTimeline::gapText(from, to) + QStringLiteral(", %1 ms planned").arg(ms)));

    // The last attempt runs with the fallback format, selected in the list.
    const QCameraFormat fallbackFormat = access.stableCameraFormat(cameraNamed(deadCamera));
    QCOMPARE(access.formatCombo()->currentData().value<QCameraFormat>(), fallbackFormat);
    QCOMPARE(access.formatCombo()->currentText(), QStringLiteral("1920 × 1080   30 fps"));
    QCOMPARE(access.camera()->cameraFormat(), fallbackFormat);
}

void TestWatchdog::frameAfterTheFirstRetryEndsTheSequence()
{
    QVERIFY(plugCameras({ stalledCamera(deadCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  正在重试"), cameraTimeoutMs);
    QCOMPARE(access.streamRetryCount(), 1);

    // The camera comes to life while the first retry reopens it.
    QVERIFY(SimulatedCameras::setStalled(deadCamera, false));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.connectionBadge()->property("state").toString(), QStringLiteral("ready"));
    QTest::qWait(4500);
    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  预览正常"));
    QCOMPARE(access.streamRetryCount(), 1);
}

void TestWatchdog::cameraGoneFromTheListIsAwaited()
{
    // The window is told nothing of the unplugging here: it finds out at the
    // check, when the device is no longer listed.
    QVERIFY(plugCameras({ stalledCamera(deadCamera) }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_VERIFY_WITH_TIMEOUT(access.camera(), cameraTimeoutMs);
    QObject::disconnect(&access.mediaDevices(), nullptr, &window, nullptr);

    QVERIFY(SimulatedCameras::unplug(deadCamera));
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  等待重连"), cameraTimeoutMs);
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("USB 摄像头已断开，等待重新连接…"));
    QCOMPARE(access.streamRetryCount(), 0);
    QVERIFY(access.camera());
    QTest::qWait(4500);
    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  等待重连"));
}

void TestWatchdog::openingAnotherCameraResetsTheCount()
{
    QVERIFY(plugCameras({ stalledCamera(deadCamera), liveCamera(deskCamera) }));
    QSettings().setValue(QStringLiteral("device/lastId"), cameraNamed(deadCamera).id());
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.streamRetryCount(), 1, cameraTimeoutMs);

    access.openCamera(cameraNamed(deskCamera));
    QCOMPARE(access.streamRetryCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
}

void TestWatchdog::frozenPictureIsReopenedAndComesBack()
{
    openWindowOnDeskCamera();
    QCamera *frozenCamera = access().camera();
    MainWindowTestAccess probed = access();
    WindowTimeline timeline(access().connectionBadge(), access().statusLabel(), sessionProbe(probed));
    // When the last picture came (the window blanks the preview with an
    // empty frame as it gives up on the session).
    // Qt 6.8's GStreamer back end hands the sink its last frame once more as
    // the camera leaves the session (mediabackend.h): the same frame, no new
    // picture.
    qint64 lastFrameAt = -1;
    QVideoFrame lastFrameSeen;
    QObject frameWatch;
    connect(access().preview()->videoSink(), &QVideoSink::videoFrameChanged, &frameWatch,
            [&lastFrameAt, &lastFrameSeen, &timeline](const QVideoFrame &frame) {
                if (frame.isValid() && frame != lastFrameSeen) {
                    lastFrameSeen = frame;
                    lastFrameAt = timeline.now();
                }
            });

    QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  正在重试"), cameraTimeoutMs);
    QCOMPARE(access().statusLabel()->text(), retrying.arg(1));
    QCOMPARE(access().connectionBadge()->property("state").toString(), QStringLiteral("waiting"));
    QCOMPARE(access().streamRetryCount(), 1);
    QVERIFY(!access().camera());
    // A few seconds without a frame, not one late frame: the quiet period,
    // less the look that a busy event loop may have brought closer.
    const WindowTimeline::Moment lastFrame{ lastFrameAt, lastFrameAt };
    const WindowTimeline::Moment noticed = timeline.statusMoment(retrying.arg(1));
    QVERIFY2(WindowTimeline::atLeastApart(lastFrame, noticed, frozenPictureMs - pictureLookIntervalMs),
             qPrintable(WindowTimeline::gapText(lastFrame, noticed)));

    // The camera delivers again by the time the retry reopens it.
    QVERIFY(SimulatedCameras::setStalled(deskCamera, false));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), ready, cameraTimeoutMs);
    QCOMPARE(access().connectionBadge()->property("state").toString(), QStringLiteral("ready"));
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("预览正常：640 × 480"));
    QVERIFY(access().camera() && access().camera() != frozenCamera);
    const QList<WindowTimeline::Moment> sessions = timeline.sessionMoments();
    QCOMPARE(sessions.size(), 2);
    QVERIFY2(WindowTimeline::atLeastApart(noticed, sessions.at(1), 800),
             qPrintable(WindowTimeline::gapText(noticed, sessions.at(1))));
    QCOMPARE(access().streamRetryCount(), 1);
}

void TestWatchdog::pictureFrozenForGoodEndsAtTheRetryLimit()
{
    openWindowOnDeskCamera();
    MainWindowTestAccess probed = access();
    WindowTimeline timeline(access().connectionBadge(), access().statusLabel(), sessionProbe(probed));
    QVERIFY(SimulatedCameras::setStalled(deskCamera, true));

    // The path of a camera that never delivered: two retries, then the report.
    QTRY_VERIFY_WITH_TIMEOUT(timeline.sawStatus(QStringLiteral("USB 摄像头没有返回画面，请重新插拔后再试。")), 30000);
    QCOMPARE(access().connectionBadge()->text(), QStringLiteral("●  无视频画面"));
    QCOMPARE(access().connectionBadge()->property("state").toString(), QStringLiteral("error"));
    QVERIFY(timeline.sawStatus(retrying.arg(1)));
    QVERIFY(timeline.sawStatus(retrying.arg(2)));
    QCOMPARE(access().streamRetryCount(), 2);
    QCOMPARE(cameraNamesOf(timeline.sessions()), (QStringList{ deskCamera, deskCamera, deskCamera }));
    QCOMPARE(access().camera()->cameraFormat(), access().stableCameraFormat(cameraNamed(deskCamera)));

    // Frames that come back by themselves are shown as such, on the same session.
    QCamera *lastCamera = access().camera();
    QVERIFY(SimulatedCameras::setStalled(deskCamera, false));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), ready, cameraTimeoutMs);
    QCOMPARE(access().camera(), lastCamera);
}

void TestWatchdog::freezeAfterASteadyPictureStartsAFreshCount_data()
{
    QTest::addColumn<int>("pictureMs"); // how long the picture flows between the two freezes
    QTest::addColumn<int>("secondRetry");
    QTest::newRow("freezing again soon: the count goes on") << 1000 << 2;
    QTest::newRow("freezing again after a steady picture: a fresh count") << 21000 << 1;
}

void TestWatchdog::freezeAfterASteadyPictureStartsAFreshCount()
{
    QFETCH(int, pictureMs);
    QFETCH(int, secondRetry);
    openWindowOnDeskCamera();
    QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
    QTRY_COMPARE_WITH_TIMEOUT(access().statusLabel()->text(), retrying.arg(1), cameraTimeoutMs);
    QVERIFY(SimulatedCameras::setStalled(deskCamera, false));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), ready, cameraTimeoutMs);

    QTest::qWait(pictureMs);
    WindowTimeline timeline(access().connectionBadge(), access().statusLabel());
    QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  正在重试"), cameraTimeoutMs);
    QCOMPARE(access().statusLabel()->text(), retrying.arg(secondRetry));
    QCOMPARE(access().streamRetryCount(), secondRetry);
}

void TestWatchdog::stoppedPreviewIsNotAFreeze()
{
    openWindowOnDeskCamera();
    QCamera *sessionCamera = access().camera();
    MainWindowTestAccess probed = access();
    WindowTimeline timeline(access().connectionBadge(), access().statusLabel(), sessionProbe(probed));

    access().previewButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  已停止"), cameraTimeoutMs);
    // Longer than a freeze takes to be noticed.
    QTest::qWait(6000);

    QCOMPARE(timeline.badges().count(QStringLiteral("●  正在重试")), 0);
    QCOMPARE(access().connectionBadge()->text(), QStringLiteral("●  已停止"));
    QCOMPARE(access().streamRetryCount(), 0);
    QCOMPARE(access().camera(), sessionCamera);
    QCOMPARE(timeline.sessions().size(), 1);
}

void TestWatchdog::windowSetAsideKeepsWatchingThePicture_data()
{
    QTest::addColumn<SetAside>("setAside");
    QTest::newRow("window hidden") << SetAside::Hide;
    QTest::newRow("window minimised") << SetAside::Minimize;
}

void TestWatchdog::windowSetAsideKeepsWatchingThePicture()
{
    QFETCH(SetAside, setAside);
    openWindowOnDeskCamera();
    QCamera *sessionCamera = access().camera();
    MainWindowTestAccess probed = access();
    WindowTimeline timeline(access().connectionBadge(), access().statusLabel(), sessionProbe(probed));

    if (setAside == SetAside::Hide)
        window->hide();
    else
        window->showMinimized();
    QVERIFY(setAside == SetAside::Hide ? window->isHidden() : window->isMinimized());

    // The picture goes on arriving, longer than a freeze takes to be noticed.
    QTest::qWait(6000);
    QSignalSpy frames(access().preview()->videoSink(), &QVideoSink::videoFrameChanged);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, cameraTimeoutMs);
    QCOMPARE(timeline.badges().count(QStringLiteral("●  正在重试")), 0);
    QCOMPARE(access().connectionBadge()->text(), ready);
    QCOMPARE(access().camera(), sessionCamera);
    QCOMPARE(timeline.sessions().size(), 1);

    // And it is still watched: a picture that stops meanwhile is reopened.
    QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
    QTRY_COMPARE_WITH_TIMEOUT(access().statusLabel()->text(), retrying.arg(1), cameraTimeoutMs);
    QVERIFY(SimulatedCameras::setStalled(deskCamera, false));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), ready, cameraTimeoutMs);
}

void TestWatchdog::restartWithoutPictureIsRetried_data()
{
    QTest::addColumn<Restart>("restart");
    QTest::newRow("preview stopped and started") << Restart::PreviewButton;
    QTest::newRow("format chosen") << Restart::FormatChoice;
}

void TestWatchdog::restartWithoutPictureIsRetried()
{
    QFETCH(Restart, restart);
    openWindowOnDeskCamera();
    // Past the session's own first-frame check.
    QTest::qWait(firstFrameWaitMs + 500);
    QCamera *sessionCamera = access().camera();
    MainWindowTestAccess probed = access();
    WindowTimeline timeline(access().connectionBadge(), access().statusLabel(), sessionProbe(probed));

    // The camera stays silent after the stream starts again, and the frames
    // still on their way have arrived before.
    if (restart == Restart::PreviewButton) {
        access().previewButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  已停止"), cameraTimeoutMs);
    }
    QElapsedTimer sinceLastFrame;
    sinceLastFrame.start();
    QObject frameWatch;
    connect(access().preview()->videoSink(), &QVideoSink::videoFrameChanged, &frameWatch,
            [&sinceLastFrame] { sinceLastFrame.restart(); });
    QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
    QTRY_VERIFY_WITH_TIMEOUT(sinceLastFrame.elapsed() >= 500, cameraTimeoutMs);
    const qint64 beforeStart = timeline.now();
    if (restart == Restart::PreviewButton)
        access().previewButton()->click();
    else
        access().formatCombo()->setCurrentIndex(1);
    const WindowTimeline::Moment started{ beforeStart, timeline.now() };

    // Watched like a new session: retried after the first-frame wait.
    QTRY_COMPARE_WITH_TIMEOUT(access().statusLabel()->text(), retrying.arg(1), cameraTimeoutMs);
    const WindowTimeline::Moment retried = timeline.statusMoment(retrying.arg(1));
    QVERIFY2(WindowTimeline::atLeastApart(started, retried, firstFrameWaitMs),
             qPrintable(WindowTimeline::gapText(started, retried)));
    QVERIFY(SimulatedCameras::setStalled(deskCamera, false));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), ready, cameraTimeoutMs);
    QVERIFY(access().camera() != sessionCamera);
    QCOMPARE(access().streamRetryCount(), 1);
}

void TestWatchdog::recordingOfAFrozenPictureIsSaved()
{
    openWindowOnDeskCamera();
    access().recordButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access().recordingStatusLabel()->text(), QStringLiteral("● 正在录像 00:00:02"),
                              cameraTimeoutMs);

    QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
    const QString savedPrefix = QStringLiteral("录像已保存：");
    QTRY_VERIFY_WITH_TIMEOUT(access().statusLabel()->text().startsWith(savedPrefix), cameraTimeoutMs);
    QCOMPARE(access().recorder()->recorderState(), QMediaRecorder::StoppedState);
    const QString path = access().statusLabel()->text().mid(savedPrefix.size());
    QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));

    QVERIFY(SimulatedCameras::setStalled(deskCamera, false));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), ready, cameraTimeoutMs);
    QCOMPARE(access().streamRetryCount(), 1);
    QFile::remove(path);
}

ORVANTA_TEST_MAIN_PREPARED(TestWatchdog, startWithoutCameras())
#include "tst_watchdog.moc"
