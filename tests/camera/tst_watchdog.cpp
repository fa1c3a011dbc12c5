// The first-frame watchdog: a camera that opens but never shows a picture is
// reopened twice, the second time with the fallback format, then reported.

#include "camerafixture.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QSettings>

namespace {
const QString deadCamera = QStringLiteral("Dead Camera");
const QString deskCamera = QStringLiteral("Desk Camera");

} // namespace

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
};

void TestWatchdog::init()
{
    clearSettings();
    QVERIFY(unplugAllCameras());
}

void TestWatchdog::cleanup()
{
    QVERIFY(unplugAllCameras());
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
    QVERIFY(firstRetry - sessions.at(0) >= 3500);
    QVERIFY(sessions.at(1) - firstRetry >= 800);
    QVERIFY(secondRetry - sessions.at(1) >= 3500);
    QVERIFY(sessions.at(2) - secondRetry >= 800);
    QVERIFY(giveUp - sessions.at(2) >= 3500);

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

ORVANTA_TEST_MAIN_PREPARED(TestWatchdog, startWithoutCameras())
#include "tst_watchdog.moc"
