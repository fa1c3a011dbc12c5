// The first-frame watchdog: a camera that opens but never shows a picture is
// reopened twice, the second time with the fallback format, then reported.
// The picture watch: a picture that stops while it is meant to run goes the
// same way, and nothing that pauses the picture on purpose counts.

#include "camerafixture.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString deadCamera = QStringLiteral("Dead Camera");
const QString deskCamera = QStringLiteral("Desk Camera");
const QString retrying = QStringLiteral("尚未收到画面，正在重新建立摄像头连接（%1/2）…");
const QString ready = QStringLiteral("●  预览正常");
// Qt's precise timers keep millisecond accuracy, so a step read off the
// window's timeline in whole milliseconds may show 1 ms short of its delay.
constexpr qint64 timerAccuracyMs = 1;

// What a pause of the picture is made of, for the table of pauses.
enum class Pause { StopPreview, HideWindow, MinimizeWindow, ChooseFormat };
} // namespace
Q_DECLARE_METATYPE(Pause)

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
    void pausesAreNotFreezes_data();
    void pausesAreNotFreezes();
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
    QTRY_VERIFY_WITH_TIMEOUT(access.camera(), cameraTimeoutMs);
    access.openCamera(cameraNamed(deadCamera));
    WindowTimeline timeline(access.connectionBadge(), access.statusLabel(), sessionProbe(access));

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
    const QStringList expectedBadges{ "●  正在启动", "●  等待画面", "●  正在重试", "●  等待画面",
                                      "●  正在重试", "●  等待画面", "●  无视频画面" };
    QVERIFY2(timeline.badges() == expectedBadges, qPrintable(timeline.badges().join(QStringLiteral(" | "))));

    // The moments of the timetable, measured from the opening of the camera
    // (the timeline starts right after it).
    const QList<qint64> sessions = timeline.sessionTimes();
    QCOMPARE(cameraNamesOf(timeline.sessions()), (QStringList{ deadCamera, deadCamera, deadCamera }));
    const qint64 firstRetry = timeline.firstTimeOfStatus(retrying.arg(1));
    const qint64 secondRetry = timeline.firstTimeOfStatus(retrying.arg(2));
    const qint64 formatCheck = timeline.firstTimeOfStatus(QStringLiteral("当前格式没有收到画面，请改回“自动（推荐）”。"));
    const qint64 giveUp = timeline.firstTimeOfBadge(QStringLiteral("●  无视频画面"));
    const auto near = [](qint64 measured, qint64 planned) {
        return measured >= planned - 20 && measured <= planned + 1500;
    };
    const QList<std::pair<qint64, qint64>> timetable{
        { sessions.at(0), 500 }, { firstRetry, 4000 }, { sessions.at(1), 4800 }, { secondRetry, 8300 },
        { sessions.at(2), 9100 }, { formatCheck, 12100 }, { giveUp, 12600 },
    };
    for (const auto &[measured, planned] : timetable)
        QVERIFY2(near(measured, planned), qPrintable(QStringLiteral("%1 ms, planned %2 ms").arg(measured).arg(planned)));
    // Each step waits its full delay after the step before it.
    QVERIFY(firstRetry - sessions.at(0) >= 3500 - timerAccuracyMs);
    QVERIFY(sessions.at(1) - firstRetry >= 800 - timerAccuracyMs);
    QVERIFY(secondRetry - sessions.at(1) >= 3500 - timerAccuracyMs);
    QVERIFY(sessions.at(2) - secondRetry >= 800 - timerAccuracyMs);
    QVERIFY(giveUp - sessions.at(2) >= 3500 - timerAccuracyMs);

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

    QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  正在重试"), cameraTimeoutMs);
    QCOMPARE(access().statusLabel()->text(), retrying.arg(1));
    QCOMPARE(access().connectionBadge()->property("state").toString(), QStringLiteral("waiting"));
    QCOMPARE(access().streamRetryCount(), 1);
    QVERIFY(!access().camera());
    // A few seconds without a frame, not one late frame.
    const qint64 noticedAt = timeline.firstTimeOfStatus(retrying.arg(1));
    QVERIFY2(noticedAt >= 3400 && noticedAt <= 4000 + 1500, qPrintable(QString::number(noticedAt)));

    // The camera delivers again by the time the retry reopens it.
    QVERIFY(SimulatedCameras::setStalled(deskCamera, false));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), ready, cameraTimeoutMs);
    QCOMPARE(access().connectionBadge()->property("state").toString(), QStringLiteral("ready"));
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("预览正常：640 × 480"));
    QVERIFY(access().camera() && access().camera() != frozenCamera);
    const QList<qint64> sessions = timeline.sessionTimes();
    QCOMPARE(sessions.size(), 2);
    QVERIFY2(sessions.at(1) - noticedAt >= 800 - timerAccuracyMs, qPrintable(QString::number(sessions.at(1) - noticedAt)));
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

void TestWatchdog::pausesAreNotFreezes_data()
{
    QTest::addColumn<Pause>("pause");
    QTest::newRow("preview stopped by the user") << Pause::StopPreview;
    QTest::newRow("window hidden") << Pause::HideWindow;
    QTest::newRow("window minimised") << Pause::MinimizeWindow;
    // The format check speaks for a format without picture.
    QTest::newRow("format chosen while the picture stands still") << Pause::ChooseFormat;
}

void TestWatchdog::pausesAreNotFreezes()
{
    QFETCH(Pause, pause);
    openWindowOnDeskCamera();
    // Past the session's first-frame check, which a format chosen in its
    // first seconds would still meet.
    QTest::qWait(3500);
    QCamera *sessionCamera = access().camera();
    MainWindowTestAccess probed = access();
    WindowTimeline timeline(access().connectionBadge(), access().statusLabel(), sessionProbe(probed));

    switch (pause) {
    case Pause::StopPreview:
        access().previewButton()->click();
        break;
    case Pause::HideWindow:
        window->hide();
        break;
    case Pause::MinimizeWindow:
        window->showMinimized();
        break;
    case Pause::ChooseFormat:
        QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
        QTest::qWait(1000);
        access().formatCombo()->setCurrentIndex(1);
        break;
    }
    // Longer than a freeze takes to be noticed.
    QTest::qWait(6000);

    QCOMPARE(timeline.badges().count(QStringLiteral("●  正在重试")), 0);
    QVERIFY(!timeline.sawStatus(retrying.arg(1)));
    QCOMPARE(access().streamRetryCount(), 0);
    QCOMPARE(access().camera(), sessionCamera);
    QCOMPARE(timeline.sessions().size(), 1);
    if (pause == Pause::HideWindow || pause == Pause::MinimizeWindow)
        QCOMPARE(access().connectionBadge()->text(), ready);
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
