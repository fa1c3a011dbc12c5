// One Orvanta per user, with real processes: this test is (or starts) the
// first one, the real program starts again, hands its request over through
// the socket in the runtime folder and ends. A process killed without a
// chance to clean up leaves its lock and socket behind; the next start must
// not be held up by them.

#include "app/singleinstance.h"
#include "isolatedenvironment.h"
#include "mainwindow/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(SingleInstance::Request)

namespace {
// A start on a loaded machine: the application object, then the hand-over.
constexpr int startTimeoutMs = 60000;

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

void startProgram(QProcess &program, const QStringList &arguments)
{
    program.setProcessEnvironment(programEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ORVANTA_PROGRAM), arguments);
}

// Waits for the program to end while this process's event loop runs (it may
// be the one that answers), and tells its exit code, -1 for a crash or none.
int exitCodeOf(QProcess &program)
{
    if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, startTimeoutMs)) {
        program.kill();
        program.waitForFinished();
        return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

bool someoneListens()
{
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::socketPath());
    return socket.waitForConnected(1000);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void laterStartHandsOverAndEnds_data();
    void laterStartHandsOverAndEnds();
    void leftoversOfACrashDoNotHoldUpTheNextStart();
    void aLongRunningProcessKeepsItsPlace();
    void aStartAtLoginWithKeepingOffEndsAtOnce();
    void aRunningProcessThatDoesNotAnswerIsWaitedForOnlySoLong();
};

void TestSingleInstance::init()
{
    clearSettings();
    QFile::remove(SingleInstance::lockPath());
    QFile::remove(SingleInstance::socketPath());
}

void TestSingleInstance::cleanup()
{
    QFile::remove(SingleInstance::lockPath());
    QFile::remove(SingleInstance::socketPath());
}

void TestSingleInstance::laterStartHandsOverAndEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<SingleInstance::Request>("request");

    QTest::newRow("orvanta") << QStringList{} << SingleInstance::Request::ShowWindow;
    QTest::newRow("orvanta --background") << QStringList{ QStringLiteral("--background") }
                                          << SingleInstance::Request::KeepInBackground;
}

void TestSingleInstance::laterStartHandsOverAndEnds()
{
    QFETCH(QStringList, arguments);
    QFETCH(SingleInstance::Request, request);
    QVERIFY(writeSetting(Settings::keepInBackground, true));

    SingleInstance first;
    QCOMPARE(first.claim(SingleInstance::Request::ShowWindow), SingleInstance::Claim::First);
    QVERIFY(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).exists(QFileInfo(SingleInstance::socketPath()).fileName()));
    QSignalSpy requests(&first, &SingleInstance::requested);

    QProcess later;
    startProgram(later, arguments);
    QCOMPARE(exitCodeOf(later), 0);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().first().value<SingleInstance::Request>(), request);
}

// The real program is the first process here, killed the hard way; the next
// start takes its place, and a third one hands over to that.
void TestSingleInstance::leftoversOfACrashDoNotHoldUpTheNextStart()
{
    QVERIFY(writeSetting(Settings::keepInBackground, true));
    QProcess crashed;
    startProgram(crashed, { QStringLiteral("--background") });
    QVERIFY(QTest::qWaitFor(someoneListens, startTimeoutMs));
    crashed.kill();
    QVERIFY(crashed.waitForFinished(startTimeoutMs));
    QVERIFY(QFile::exists(SingleInstance::lockPath()));
    QVERIFY(QFile::exists(SingleInstance::socketPath()));

    {
        QProcess next;
        startProgram(next, { QStringLiteral("--background") });
        const auto stopNext = qScopeGuard([&] {
            // Ended as hard as the first: it leaves its lock and socket too.
            next.kill();
            next.waitForFinished(startTimeoutMs);
        });
        // It listens on a socket of its own, and so takes the third start's request.
        QVERIFY(QTest::qWaitFor([&] { return next.state() == QProcess::NotRunning || someoneListens(); },
                                startTimeoutMs));
        QCOMPARE(next.state(), QProcess::Running);
        QProcess third;
        startProgram(third, { QStringLiteral("--background") });
        QCOMPARE(exitCodeOf(third), 0);
        QCOMPARE(next.state(), QProcess::Running);
    }

    // Within one process too: the lock names a process that is gone, and no
    // one listens on the socket.
    QVERIFY(QFile::exists(SingleInstance::socketPath()));
    QVERIFY(!someoneListens());
    SingleInstance here;
    QCOMPARE(here.claim(SingleInstance::Request::ShowWindow), SingleInstance::Claim::First);
    QVERIFY(someoneListens());
}

// The one process runs for days: however old its lock, a later start hands
// over to it rather than taking its place.
void TestSingleInstance::aLongRunningProcessKeepsItsPlace()
{
    SingleInstance first;
    QCOMPARE(first.claim(SingleInstance::Request::ShowWindow), SingleInstance::Claim::First);
    QSignalSpy requests(&first, &SingleInstance::requested);
    QFile lock(SingleInstance::lockPath());
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
    lock.close();

    QProcess later;
    startProgram(later, {});
    QCOMPARE(exitCodeOf(later), 0);
    QCOMPARE(requests.size(), 1);
}

void TestSingleInstance::aStartAtLoginWithKeepingOffEndsAtOnce()
{
    // Keeping is off: a login item left behind starts nothing, and does not
    // bother the running process with a request either.
    SingleInstance first;
    QCOMPARE(first.claim(SingleInstance::Request::ShowWindow), SingleInstance::Claim::First);
    QSignalSpy requests(&first, &SingleInstance::requested);
    QProcess atLogin;
    startProgram(atLogin, { QStringLiteral("--background") });
    QCOMPARE(exitCodeOf(atLogin), 0);
    QCOMPARE(requests.size(), 0);
}

// A process that holds the lock and never answers (its event loop stuck)
// makes a later start give up after the bound, with a message, and not hang.
void TestSingleInstance::aRunningProcessThatDoesNotAnswerIsWaitedForOnlySoLong()
{
    QLockFile held(SingleInstance::lockPath());
    QVERIFY(held.tryLock(0));
    QProcess later;
    later.setProcessEnvironment(programEnvironment());
    later.start(QStringLiteral(ORVANTA_PROGRAM), QStringList{});
    QVERIFY(later.waitForFinished(startTimeoutMs)); // this process answers nothing anyway
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 1);
    QVERIFY2(later.readAllStandardError().contains("Orvanta is already running but could not be reached within 5000 ms"),
             "the bound is said");
}

ORVANTA_TEST_MAIN(TestSingleInstance)

#include "tst_singleinstance.moc"
