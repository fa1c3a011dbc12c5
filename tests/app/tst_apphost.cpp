// The one process with its window and its background keeper: what closing
// the window does with and without keeping, a later start bringing the
// window back, the option in the window, and the keeper leaving the window's
// camera to it. Simulated cameras, controls on V4L2 device models (one per
// back end, ../background/keepercameras.h), the real window offscreen.

#include "app/apphost.h"
#include "app/loginitem.h"
#include "background/backgroundkeeper.h"
#include "background/trayicon.h"
#include "isolatedenvironment.h"
#include "mainwindowtestaccess.h"
#include "recordingprobe.h"
#include "../background/keepercameras.h"

#include <QAction>
#include <QApplication>
#include <QCameraDevice>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace KeeperCameras;

namespace {
const QString previewReady = QStringLiteral("●  预览正常");
// A session start, a keeper's quiet period and a control worker on a loaded machine.
constexpr int timeoutMs = 20000;

// The model of the last back end bound to the camera, the window's or a keeper's.
qint32 lastBrightness(const QString &node)
{
    return brightness(*latestModel(), node);
}
} // namespace

class TestAppHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void closingTheWindowEndsTheProgramWhenNotKeeping();
    void closingTheWindowKeepsTheSettingsInTheBackground();
    void aLaterStartShowsTheWindowAgain();
    void theWindowsOptionStartsAndStopsKeeping();
    void aStartInTheBackgroundShowsNoWindow();
    void theReportSaysWhatTheKeeperKeeps();
    void trayMenuOpensPausesAndQuits();
};

void TestAppHost::initTestCase()
{
    QVERIFY(SimulatedCameras::isAvailable());
    useDeviceModels();
}

void TestAppHost::init()
{
    clearSettings();
    models().clear();
    removeLoginItem(platformLoginItemKind());
    QVERIFY(savePreset(keptCamera, 800, true, false));
    QVERIFY(SimulatedCameras::plug(simulated(keptCamera)));
    QTRY_COMPARE(QMediaDevices::videoInputs().size(), 1);
}

void TestAppHost::cleanup()
{
    for (const QString &name : { keptCamera, otherCamera })
        SimulatedCameras::unplug(name);
    QTRY_VERIFY(QMediaDevices::videoInputs().isEmpty());
}

void TestAppHost::closingTheWindowEndsTheProgramWhenNotKeeping()
{
    AppHost host(AppHost::Start::WithWindow);
    QSignalSpy finished(&host, &AppHost::finished);
    QPointer<MainWindow> window = host.window();
    QVERIFY(window && window->isVisible());
    QVERIFY(!host.backgroundKeeper());
    MainWindowTestAccess access{ *window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), previewReady, timeoutMs);

    window->close();
    QTRY_VERIFY(!window);
    QCOMPARE(finished.size(), 1);
}

// The window lets go of everything it had; the process stays, and the
// keeper takes the camera with its preset, whatever the window left it at.
void TestAppHost::closingTheWindowKeepsTheSettingsInTheBackground()
{
    QVERIFY(writeSetting(Settings::keepInBackground, true));
    AppHost host(AppHost::Start::WithWindow);
    QSignalSpy finished(&host, &AppHost::finished);
    QPointer<MainWindow> window = host.window();
    QVERIFY(window);
    BackgroundKeeper *keeper = host.backgroundKeeper();
    QVERIFY(keeper);
    MainWindowTestAccess access{ *window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), previewReady, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(access.controlKeeper()->hasControls() && access.controlChannel().isIdle(), timeoutMs);
    const std::shared_ptr<V4l2DeviceModel> windowsModel = latestModel();

    // The user tries another brightness, unsaved, and records.
    access.controlChannel().setValue(Brightness, 300);
    QTRY_COMPARE(brightness(*windowsModel, keptNode), 300);
    access.recordButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access.recordingStatusLabel()->text(), QStringLiteral("● 正在录像 00:00:01"), timeoutMs);
    const QString recording = access.recorder()->actualLocation().toLocalFile();
    // The keeper left the window's camera alone all along.
    QVERIFY(keeper->keptCameras().isEmpty());

    window->close();
    QTRY_VERIFY(!window);
    QCOMPARE(finished.size(), 0);
    QVERIFY(host.backgroundKeeper() == keeper);
    // Saved as on every close.
    verifyPlayableMp4(recording, QSize(640, 480));
    // The window's back end is gone: the keeper binds the camera anew.
    QVERIFY(windowsModel->openNodes().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(keeper, keptCamera), timeoutMs);
    QVERIFY(latestModel() != windowsModel);
    QCOMPARE(lastBrightness(keptNode), 800);
}

// A second start asks the running process for the window: it comes back,
// and the keeper hands it the camera.
void TestAppHost::aLaterStartShowsTheWindowAgain()
{
    QVERIFY(writeSetting(Settings::keepInBackground, true));
    AppHost host(AppHost::Start::WithWindow);
    QPointer<MainWindow> first = host.window();
    first->close();
    QTRY_VERIFY(!first);
    BackgroundKeeper *keeper = host.backgroundKeeper();
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(keeper, keptCamera), timeoutMs);

    host.answer(SingleInstance::Request::KeepInBackground); // a start at login: nothing new
    QVERIFY(!host.window());
    host.answer(SingleInstance::Request::ShowWindow);
    QPointer<MainWindow> again = host.window();
    QVERIFY(again && again->isVisible());
    MainWindowTestAccess access{ *again };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), previewReady, timeoutMs);
    QCOMPARE(access.controlKeeper()->deviceId(), idOf(keptCamera));
    QVERIFY(keeper->keptCameras().isEmpty());
    // Asked again, the same window comes to the front.
    host.answer(SingleInstance::Request::ShowWindow);
    QCOMPARE(host.window(), again.data());
}

void TestAppHost::theWindowsOptionStartsAndStopsKeeping()
{
    AppHost host(AppHost::Start::WithWindow);
    QSignalSpy finished(&host, &AppHost::finished);
    MainWindowTestAccess access{ *host.window() };
    QCheckBox *option = access.keepInBackgroundCheck();
    QVERIFY(option && option->isVisibleTo(host.window()));
    QCOMPARE(option->text(), QStringLiteral("关闭窗口后在后台保持参数"));
    QVERIFY(!option->isChecked());
    const QString loginItem = loginItemPath(platformLoginItemKind());

    option->click();
    QCOMPARE(readSetting(Settings::keepInBackground), true);
    QVERIFY(QFileInfo::exists(loginItem));
    QVERIFY(host.backgroundKeeper());
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("关闭窗口后将在后台保持参数，登录时自动启动"));

    option->click();
    QCOMPARE(readSetting(Settings::keepInBackground), false);
    QVERIFY(!QFileInfo::exists(loginItem));
    QVERIFY(!host.backgroundKeeper());
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("关闭窗口将退出 Orvanta"));

    // Off again: closing ends the program.
    host.window()->close();
    QTRY_COMPARE(finished.size(), 1);
}

void TestAppHost::aStartInTheBackgroundShowsNoWindow()
{
    QVERIFY(writeSetting(Settings::keepInBackground, true));
    AppHost host(AppHost::Start::InBackground);
    QSignalSpy finished(&host, &AppHost::finished);
    QVERIFY(!host.window());
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), qPrintable(widget->metaObject()->className()));
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(host.backgroundKeeper(), keptCamera), timeoutMs);
    QCOMPARE(lastBrightness(keptNode), 800);

    host.quit();
    QCOMPARE(finished.size(), 1);
}

void TestAppHost::theReportSaysWhatTheKeeperKeeps()
{
    QVERIFY(savePreset(otherCamera, 300, true, false));
    QVERIFY(SimulatedCameras::plug(simulated(otherCamera)));
    QTRY_COMPARE(QMediaDevices::videoInputs().size(), 2);
    QVERIFY(writeSetting(Settings::keepInBackground, true));
    QVERIFY(writeSetting(Settings::lastDeviceId, idOf(keptCamera)));
    QVERIFY(writeSetting(Settings::lastDeviceDescription, keptCamera));
    AppHost host(AppHost::Start::WithWindow);
    MainWindowTestAccess access{ *host.window() };
    QTRY_COMPARE_WITH_TIMEOUT(access.currentDeviceName(), keptCamera, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(keepsIdle(host.backgroundKeeper(), otherCamera), timeoutMs);
    QCOMPARE(keptNames(*host.backgroundKeeper()), QStringList{ otherCamera });

    const QStringList lines = access.diagnosticsReportLines();
    QVERIFY(lines.contains(QStringLiteral("BackgroundKeeper: running")));
    QVERIFY2(lines.contains(QStringLiteral("BackgroundKeeperCameras: %1 (%2)")
                                    .arg(otherCamera, QString::fromUtf8(idOf(otherCamera)))),
             qPrintable(lines.join(QLatin1Char('\n'))));
    host.backgroundKeeper()->setPaused(true);
    QVERIFY(access.diagnosticsReportLines().contains(QStringLiteral("BackgroundKeeper: paused")));
    QVERIFY(access.diagnosticsReportLines().contains(QStringLiteral("BackgroundKeeperCameras: ")));

    access.keepInBackgroundCheck()->click();
    QVERIFY(access.diagnosticsReportLines().contains(QStringLiteral("BackgroundKeeper: off")));
}

// The tray's menu, driven as a user clicks it (the icon itself needs a
// desktop with a tray, which the offscreen platform is not).
void TestAppHost::trayMenuOpensPausesAndQuits()
{
    KeeperTrayIcon tray;
    QSignalSpy open(&tray, &KeeperTrayIcon::openRequested);
    QSignalSpy pause(&tray, &KeeperTrayIcon::pauseRequested);
    QSignalSpy quit(&tray, &KeeperTrayIcon::quitRequested);
    QStringList texts;
    for (QAction *action : tray.menu()->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    QCOMPARE(texts, (QStringList{ QStringLiteral("打开 Orvanta"), QStringLiteral("暂停保持参数"), QStringLiteral("退出") }));

    tray.menu()->actions().at(0)->trigger();
    QCOMPARE(open.size(), 1);
    QAction *pauseAction = tray.menu()->actions().at(1);
    pauseAction->trigger();
    QCOMPARE(pause.size(), 1);
    QCOMPARE(pause.first().first().toBool(), true);
    pauseAction->trigger();
    QCOMPARE(pause.last().first().toBool(), false);
    // Showing the keeper's state says nothing back.
    tray.setPaused(true);
    QVERIFY(pauseAction->isChecked());
    QCOMPARE(pause.size(), 2);
    tray.menu()->actions().last()->trigger();
    QCOMPARE(quit.size(), 1);
}

ORVANTA_TEST_MAIN_PREPARED(TestAppHost, {
    SimulatedCameras::useOwnRegistry();
    SimulatedCameras::setCamerasAtStart({});
})

#include "tst_apphost.moc"
