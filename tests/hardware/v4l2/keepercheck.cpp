// Settings kept with the window closed, on real V4L2 capture devices (the
// kernel's vivid driver, two devices of one card name), checked against
// v4l2-ctl. Runs the program as main() does, with its window, its background
// keeper and its single-instance socket, in this process; the second start
// is the real program (ORVANTA_PROGRAM). CI runs it as root in the qemu
// guest after the vivid check (tests/vm/vividcheck-job.sh).
//
//   ORVANTA_PROGRAM=<orvanta> orvanta_keepercheck [Qt Test options]
//
// The test functions run in declaration order, each on what the ones before
// left: the option turned on in the window, the window closed, then what the
// keeper does for the cameras meanwhile, then the window brought back.
// Prints what it sees with the prefix "keepercheck:".

#include "app/apphost.h"
#include "app/loginitem.h"
#include "app/singleinstance.h"
#include "background/backgroundkeeper.h"
#include "guestcommands.h"
#include "isolatedenvironment.h"
#include "mainwindowtestaccess.h"
#include "../controlpanelrows.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <memory>

using namespace GuestCommands;
using namespace PanelRows;

namespace {
const QString previewReady = QStringLiteral("●  预览正常");
// Software-emulated machines start a pipeline slowly.
constexpr int sessionTimeoutMs = 60000;
// What "within seconds" may take in a software-emulated guest on a loaded host.
constexpr int keepTimeoutMs = 30000;

void say(const QString &text)
{
    GuestCommands::say("keepercheck", text);
}

QString describeKept(const BackgroundKeeper &keeper)
{
    QStringList kept;
    for (const BackgroundKeeper::KeptCamera &camera : keeper.keptCameras())
        kept << QStringLiteral("%1 (%2)").arg(camera.description, QString::fromUtf8(camera.deviceId));
    return kept.join(QStringLiteral(", "));
}
} // namespace

class KeeperCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void closingTheWindowLeavesTheKeeperRunning();
    void anotherProgramStreamsAKeptCamera();
    void anOutsideChangeIsUndone();
    void aCameraBoundAgainGetsThePresetBack();
    void aSecondStartShowsTheWindowAndEndsWithZero();

private:
    QStringList keptNodes() const;

    SingleInstance instance;
    std::unique_ptr<AppHost> host;
    QString card = QStringLiteral("vivid");
    QString node; // of the camera the window showed
    qint64 saved = -1; // its brightness in the preset, as the driver holds it
};

void KeeperCheck::initTestCase()
{
    say(QStringLiteral("QT_MEDIA_BACKEND=%1, ORVANTA_PROGRAM=%2")
                .arg(qEnvironmentVariable("QT_MEDIA_BACKEND"), qEnvironmentVariable("ORVANTA_PROGRAM")));
    say(QStringLiteral("v4l2-ctl --list-devices:\n") + run(QStringLiteral("v4l2-ctl"), { QStringLiteral("--list-devices") }).output);
    // As main() does it.
    QCOMPARE(instance.claim(SingleInstance::Request::ShowWindow), SingleInstance::Claim::First);
    host = std::make_unique<AppHost>(AppHost::Start::WithWindow);
    connect(&instance, &SingleInstance::requested, host.get(), &AppHost::answer);
    QVERIFY(host->window());
    QVERIFY(!host->backgroundKeeper());
}

void KeeperCheck::cleanupTestCase()
{
    host.reset();
}

QStringList KeeperCheck::keptNodes() const
{
    QStringList nodes;
    if (BackgroundKeeper *keeper = host->backgroundKeeper()) {
        for (const BackgroundKeeper::KeptCamera &camera : keeper->keptCameras()) {
            const ControlKeeper *controls = keeper->keeperOf(camera.deviceId);
            if (controls && controls->hasControls() && controls->channel().isIdle())
                nodes << QString::fromUtf8(camera.deviceId);
        }
    }
    return nodes;
}

// The user saves a brightness with "apply on connect" and "keep settings",
// turns the option on and closes the window: the program stays, with no
// window and no camera stream, and keeps both cameras (they share the card
// name, and so the preset).
void KeeperCheck::closingTheWindowLeavesTheKeeperRunning()
{
    QPointer<MainWindow> window = host->window();
    MainWindowTestAccess access{ *window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), previewReady, sessionTimeoutMs);
    node = QString::fromUtf8(access.currentDeviceId());
    say(QStringLiteral("the window shows %1 (%2)").arg(access.currentDeviceName(), node));
    QVERIFY(node.startsWith(QLatin1String("/dev/video")));

    const Row brightness = findRow(access, QStringLiteral("亮度"));
    QVERIFY(brightness.widget);
    brightness.slider->setValue(800);
    QTRY_VERIFY_WITH_TIMEOUT(access.controlChannel().isIdle(), sessionTimeoutMs);
    presetButton(access, QStringLiteral("保存参数"))->click();
    presetOption(access, QStringLiteral("连接时自动应用"))->setChecked(true);
    presetOption(access, QStringLiteral("保持参数"))->setChecked(true);
    saved = readControl(node, QStringLiteral("brightness"));
    say(QStringLiteral("saved brightness %1 (v4l2-ctl)").arg(saved));
    QVERIFY(saved > 0);

    access.keepInBackgroundCheck()->setChecked(true);
    QVERIFY(host->backgroundKeeper());
    QFile loginItem(loginItemPath(platformLoginItemKind()));
    QVERIFY(loginItem.open(QIODevice::ReadOnly));
    const QByteArray entry = loginItem.readAll();
    say(QStringLiteral("login item %1:\n%2").arg(loginItem.fileName(), QString::fromUtf8(entry)));
    QVERIFY(entry.contains(" --background\n"));

    QSignalSpy finished(host.get(), &AppHost::finished);
    QElapsedTimer clock;
    clock.start();
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!window, sessionTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(keptNodes().size(), 2, keepTimeoutMs);
    say(QStringLiteral("window closed; after %1 ms the keeper keeps: %2")
                .arg(clock.elapsed())
                .arg(describeKept(*host->backgroundKeeper())));
    QCOMPARE(finished.size(), 0);
    QVERIFY(keptNodes().contains(node));
    QCOMPARE(readControl(node, QStringLiteral("brightness")), saved);
    // The controls' nodes alone: opened for ioctls, no stream.
    say(QStringLiteral("video nodes held open: %1").arg(videoNodesHeldOpen().join(QLatin1Char(' '))));
}

void KeeperCheck::anotherProgramStreamsAKeptCamera()
{
    const Run stream = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--stream-mmap"),
                                                        QStringLiteral("--stream-count=30") });
    say(QStringLiteral("v4l2-ctl -d %1 --stream-mmap --stream-count=30 -> exit %2 %3")
                .arg(node)
                .arg(stream.exitCode)
                .arg(stream.output.right(200)));
    QCOMPARE(stream.exitCode, 0);
}

void KeeperCheck::anOutsideChangeIsUndone()
{
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--set-ctrl=brightness=10") })
                     .exitCode,
             0);
    QTRY_COMPARE_WITH_TIMEOUT(readControl(node, QStringLiteral("brightness")), saved, keepTimeoutMs);
    say(QStringLiteral("v4l2-ctl --set-ctrl=brightness=10 undone after %1 ms").arg(clock.elapsed()));
}

// Unbinding the devices removes them as a cable pulled out does; bound again
// they come back with the driver's defaults, and the keeper applies the preset.
void KeeperCheck::aCameraBoundAgainGetsThePresetBack()
{
    QStringList unbound;
    const auto rebind = qScopeGuard([&] {
        for (const QString &device : std::as_const(unbound))
            writeSysfs(QStringLiteral("/sys/bus/platform/drivers/vivid/bind"), device.toLatin1());
    });
    for (const QString &device : vividDevices()) {
        QVERIFY(writeSysfs(QStringLiteral("/sys/bus/platform/drivers/vivid/unbind"), device.toLatin1()));
        unbound.append(device);
    }
    say(QStringLiteral("unbound %1").arg(unbound.join(QLatin1Char(' '))));
    QVERIFY(!unbound.isEmpty());
    // The keeper lets go of the removed nodes.
    QTRY_VERIFY_WITH_TIMEOUT(videoNodesHeldOpen().isEmpty(), keepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(host->backgroundKeeper()->keptCameras().isEmpty(), keepTimeoutMs);

    QElapsedTimer clock;
    clock.start();
    for (const QString &device : std::as_const(unbound))
        QVERIFY(writeSysfs(QStringLiteral("/sys/bus/platform/drivers/vivid/bind"), device.toLatin1()));
    unbound.clear();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(node), keepTimeoutMs);
    say(QStringLiteral("bound again after %1 ms; brightness right after: %2")
                .arg(clock.elapsed())
                .arg(readControl(node, QStringLiteral("brightness"))));
    QTRY_COMPARE_WITH_TIMEOUT(readControl(node, QStringLiteral("brightness")), saved, keepTimeoutMs);
    say(QStringLiteral("preset back %1 ms after the bind; the keeper keeps: %2")
                .arg(clock.elapsed())
                .arg(describeKept(*host->backgroundKeeper())));
    QTRY_COMPARE_WITH_TIMEOUT(keptNodes().size(), 2, keepTimeoutMs);
}

// The real program started again hands over and ends with 0; this process
// shows its window, which takes its camera from the keeper.
void KeeperCheck::aSecondStartShowsTheWindowAndEndsWithZero()
{
    const QString program = qEnvironmentVariable("ORVANTA_PROGRAM");
    QVERIFY2(QFile::exists(program), "ORVANTA_PROGRAM names the program");
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    second.start(program, QStringList{});
    // This process answers it: its event loop runs meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, sessionTimeoutMs);
    say(QStringLiteral("second start of %1 -> exit %2 after %3 ms %4")
                .arg(program)
                .arg(second.exitCode())
                .arg(clock.elapsed())
                .arg(QString::fromLocal8Bit(second.readAll()).trimmed()));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QPointer<MainWindow> window = host->window();
    QVERIFY(window && window->isVisible());
    MainWindowTestAccess access{ *window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), previewReady, sessionTimeoutMs);
    const QByteArray shown = access.currentDeviceId();
    QTRY_COMPARE_WITH_TIMEOUT(keptNodes().size(), 1, keepTimeoutMs);
    say(QStringLiteral("the window shows %1 again; the keeper keeps: %2")
                .arg(QString::fromUtf8(shown), describeKept(*host->backgroundKeeper())));
    QVERIFY(!keptNodes().contains(QString::fromUtf8(shown)));
}

ORVANTA_TEST_MAIN(KeeperCheck)

#include "keepercheck.moc"
