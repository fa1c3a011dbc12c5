// Recording on simulated cameras through Qt's real capture stack: the states
// the window shows, the files it leaves, and what a player finds in them.

#include "../camera/camerafixture.h"
#include "capture/recordingsupport.h"
#include "guithreadwatch.h"
#include "isolatedenvironment.h"
#include "recordingprobe.h"
#include "userfolders.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaRecorder>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {
const QString deskCamera = QStringLiteral("Desk Camera");
// Shared by the tests that wait for a save and by savedPath(), which cuts it off to get at the
// file name.
const QString savedPrefix = QStringLiteral("录像已保存：");

QString moviesFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)).filePath(QStringLiteral("Orvanta"));
}

// A folder that does not exist lists as empty, so an empty result means "no recording" whether or
// not the folder was ever made.
QStringList recordingsOnDisk()
{
    return QDir(moviesFolder()).entryList(QDir::Files);
}

// Undoes the native spelling of the path in the message, so it can be compared with Qt's own
// paths. A status that does not begin with the prefix, such as a failure, gives a null string.
QString savedPath(const QString &status)
{
    return status.startsWith(savedPrefix) ? QDir::fromNativeSeparators(status.mid(savedPrefix.size())) : QString();
}

// Anchored at both ends, so 录像_20250304_090807.mp4 matches and the numbered
// 录像_20250304_090807_2.mp4 does not: a recording in an empty folder must get the plain name.
QRegularExpression recordingName()
{
    return QRegularExpression(QStringLiteral("^录像_\\d{8}_\\d{6}\\.mp4$"));
}
} // namespace

// The camera tests share one pattern: plug a simulated camera, build the window, drive it through
// its buttons, and wait on the badge, the labels or the recorder state. Window and watch are made
// anew for each test; the simulated cameras are shared by the process, so they are unplugged
// before and after.
class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void unfinishedMp4IsRecognised_data();
    void unfinishedMp4IsRecognised();
    void elapsedTime_data();
    void elapsedTime();
    void recordingNamesNeverCollide_data();
    void recordingNamesNeverCollide();
    void withoutCameraNothingHappens();
    void recordingFromAStoppedPreview_data();
    void recordingFromAStoppedPreview();
    void recordingIsPlayableAndLastsAsLongAsRecorded_data();
    void recordingIsPlayableAndLastsAsLongAsRecorded();
    void recordingInTheSecondOfAnotherKeepsBoth();
    void recordingStartsWithTheFirstFrame();
    void windowClosesWhileARecordingWaitsForAFrame();
    void recordingThatReceivesNoFrameStartsAgain();
    void unpluggingNeverReportsAnEmptyFile();
    void cameraPulledOutKeepsWhatWasRecorded();
    void recordingAfterTheSessionWasReplaced_data();
    void recordingAfterTheSessionWasReplaced();
    void moviesFolderThatCannotBeCreatedIsReported();
    void closingTheWindowFinishesTheRecording();

private:
    // A window showing a live picture from a camera plugged for the test.
    void openWindowOn(const SimulatedCamera &camera);
    // Lets the stalled desk camera's picture flow again; the waiting recording
    // starts, runs a second and is saved as a playable file.
    void resumePictureAndSaveASecond();
    // Wraps the current window on every call, so it keeps working after a test has built a new
    // one. It dereferences the pointer: call it only while a window exists, not after
    // window.reset().
    MainWindowTestAccess access() { return { *window }; }

    std::unique_ptr<MainWindow> window;
    // A window that hangs ends the run with a message, not at its time limit.
    std::optional<GuiThreadWatch> hangWatch;
};

void TestRecording::initTestCase()
{
    SKIP_UNLESS_USER_FOLDERS_ARE_ISOLATED();
    if (!SimulatedCameras::isAvailable())
        QSKIP("The simulated cameras are not available here");
}

void TestRecording::cleanupTestCase()
{
    // The isolated home outlives the run; what the tests wrote goes with it.
    removeUserFolders();
}

void TestRecording::init()
{
    clearSettings();
    QDir(moviesFolder()).removeRecursively();
    // Cameras left from an earlier test must be gone before a window is built, or it would open on
    // them.
    QVERIFY(unplugAllCameras());
    hangWatch.emplace();
}

void TestRecording::cleanup()
{
    // The window goes first, while the watch still runs, so a hang in its destructor is reported
    // too. The cameras are unplugged last, when no window is left to react to it.
    window.reset();
    hangWatch.reset();
    QVERIFY(unplugAllCameras());
}

// Returns only once the badge reports a normal preview, so callers may rely on frames having
// arrived. A camera that delivers none would time out here.
void TestRecording::openWindowOn(const SimulatedCamera &camera)
{
    QVERIFY(plugCameras({ camera }));
    window = std::make_unique<MainWindow>();
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
}

// Needs a recording that is already waiting: nothing here presses the button to start one, so
// reaching the recording state proves that the window started it by itself.
void TestRecording::resumePictureAndSaveASecond()
{
    QVERIFY(SimulatedCameras::setStalled(deskCamera, false));
    QTRY_COMPARE_WITH_TIMEOUT(access().recorder()->recorderState(), QMediaRecorder::RecordingState, cameraTimeoutMs);
    // The recording state alone does not mean that anything was captured; waiting for a full
    // second gives the file something to play.
    QTRY_COMPARE_WITH_TIMEOUT(access().recordingStatusLabel()->text(), QStringLiteral("● 正在录像 00:00:01"),
                              cameraTimeoutMs);
    access().recordButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(access().statusLabel()->text().startsWith(savedPrefix), cameraTimeoutMs);
    verifyPlayableMp4(savedPath(access().statusLabel()->text()), QSize(640, 480));
}

namespace {
// One top-level box of an ISO media file: a 32-bit size (or 1 and a 64-bit
// size), the type, and a payload.
QByteArray box(const char *type, int payload, bool largeSize = false)
{
    // Builds header and payload in memory. box("ftyp", 24) gives 32 bytes: the size 32 in four
    // bytes, the four letters, then 24 filler bytes.
    QByteArray bytes;
    // The size counts the header too: 8 bytes normally, 16 with the 64-bit size. A payload of 4000
    // thus gives 4008 or 4016.
    const quint64 size = quint64(payload) + (largeSize ? 16 : 8);
    const auto append = [&bytes](quint64 value, int count) {
        // Writes the highest byte first, as the format requires: 4008 is 0x0FA8 and becomes 00 00
        // 0F A8.
        for (int i = count - 1; i >= 0; --i)
            bytes.append(char((value >> (8 * i)) & 0xff));
    };
    // A 1 in the short field says that the real size follows the type as 64 bits, so the order
    // size, type, large size must be kept.
    append(largeSize ? 1 : size, 4);
    bytes.append(type, 4);
    if (largeSize)
        append(size, 8);
    bytes.append(QByteArray(payload, '\x11'));
    return bytes;
}
} // namespace

// A file counts as unfinished when it begins like an MPEG-4 file but lacks either the index (moov)
// or any media data (mdat). The rows vary the order of the boxes, their header size and the place
// of the cut.
void TestRecording::unfinishedMp4IsRecognised_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("unfinished");
    const QByteArray ftyp = box("ftyp", 24);
    QTest::newRow("finished, index at the end") << ftyp + box("free", 0) + box("mdat", 4000) + box("moov", 300) << false;
    QTest::newRow("finished, index first") << ftyp + box("moov", 300) + box("mdat", 4000) << false;
    // A reader that took the 1 in the short size field for a length would lose its place and never
    // reach the index behind the media.
    QTest::newRow("large media box") << ftyp + box("mdat", 4000, true) + box("moov", 300) << false;
    // The last moof is cut to 100 of its 308 bytes, yet the index and the media before it are
    // whole, so the file is still worth keeping.
    QTest::newRow("fragments cut short")
            << ftyp + box("free", 0) + box("mdat", 4000) + box("moov", 500) + box("moof", 300) + box("mdat", 3000)
                       + box("moof", 300).left(100)
            << false;
    QTest::newRow("cut before the index") << ftyp + box("free", 0) + box("mdat", 4000) << true;
    // The box announces 4008 bytes and only 2000 are there, so its end lies beyond the end of the
    // file and no index can follow.
    QTest::newRow("media box cut off") << ftyp + box("mdat", 4000).left(2000) << true;
    // The index is there, but the media box is a bare 8-byte header: a recording that never
    // received a frame has nothing to play.
    QTest::newRow("index without media") << ftyp + box("moov", 300) + box("mdat", 0) << true;
    // Content that does not start with the expected box is not judged at all: it has no index
    // either, and still must not be called unfinished.
    QTest::newRow("not an MPEG-4 file") << QByteArray::fromHex("1a45dfa3a3428286810142f7") + QByteArray(500, 'x')
                                       << false;
}

void TestRecording::unfinishedMp4IsRecognised()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, unfinished);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("录像_20250304_090807.mp4"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Closed before the check, because QFile buffers its writes and the function reads the file by
    // its path.
    file.close();
    QCOMPARE(isUnfinishedMp4(path), unfinished);
}

// Milliseconds are cut off, never rounded up, and the hours may grow past two digits. For the last
// row, 362439 s is 100 h (360000 s) and 2439 s, which is 40 min 39 s.
void TestRecording::elapsedTime_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << qint64(0) << QStringLiteral("00:00:00");
    QTest::newRow("under a second") << qint64(999) << QStringLiteral("00:00:00");
    QTest::newRow("last second of a minute") << qint64(59999) << QStringLiteral("00:00:59");
    QTest::newRow("last second of an hour") << qint64(3599999) << QStringLiteral("00:59:59");
    QTest::newRow("1 h 2 min 5 s") << qint64(3725000) << QStringLiteral("01:02:05");
    QTest::newRow("100 hours") << qint64(360000000) << QStringLiteral("100:00:00");
    QTest::newRow("over 100 hours") << qint64(362439000) << QStringLiteral("100:40:39");
}

void TestRecording::elapsedTime()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(recordingElapsedText(milliseconds), text);
}

// The plain name is tried first and numbering starts at 2, taking the first free name. The last
// row shows that a taken _2 alone does not matter while the plain name is free.
void TestRecording::recordingNamesNeverCollide_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");
    const QString first = QStringLiteral("录像_20250304_090807.mp4");
    const QString second = QStringLiteral("录像_20250304_090807_2.mp4");
    QTest::newRow("name free") << QStringList{} << first;
    QTest::newRow("another second's name taken") << QStringList{ QStringLiteral("录像_20250304_090806.mp4") } << first;
    QTest::newRow("name taken") << QStringList{ first } << second;
    QTest::newRow("name and second name taken") << QStringList{ first, second }
                                                 << QStringLiteral("录像_20250304_090807_3.mp4");
    QTest::newRow("only a suffixed name taken") << QStringList{ second } << first;
}

void TestRecording::recordingNamesNeverCollide()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    const QString folder = QStringLiteral("/videos/Orvanta");
    // The 650 ms must not show in the name: names are only exact to the second, which is why two
    // recordings can want the same one.
    const QDateTime start(QDate(2025, 3, 4), QTime(9, 8, 7, 650));
    // The callback stands in for the disk, so the folder need not exist. It also checks the folder
    // part: a candidate asked about without its full path would count as free and fail the row.
    const QString path = recordingPath(folder, start, [&](const QString &candidate) {
        return QFileInfo(candidate).absolutePath() == folder && taken.contains(QFileInfo(candidate).fileName());
    });
    QCOMPARE(path, folder + QLatin1Char('/') + name);
}

// init() has unplugged every camera, so the window has none to select. The attempt must leave
// recorder, button and label as they were.
void TestRecording::withoutCameraNothingHappens()
{
    window = std::make_unique<MainWindow>();
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  未连接"), cameraTimeoutMs);
    // Called directly instead of through the button, so the test does not depend on whether the
    // button can be clicked without a camera.
    access().toggleRecording();
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("录像失败：未选择摄像头"));
    QCOMPARE(access().recorder()->recorderState(), QMediaRecorder::StoppedState);
    QCOMPARE(access().recordButton()->text(), QStringLiteral("开始录像"));
    QCOMPARE(access().recordingStatusLabel()->text(), QStringLiteral("未在录像"));
    // The missing camera has to be noticed before the folder is created.
    QVERIFY(!QFileInfo::exists(moviesFolder()));
}

void TestRecording::recordingFromAStoppedPreview_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    // The two raw formats USB cameras deliver most: packed 4:2:2 and planar 4:2:0.
    QTest::newRow("YUY2") << QStringLiteral("YUY2:640x480@30") << QSize(640, 480);
    QTest::newRow("NV12") << QStringLiteral("NV12:640x480@30") << QSize(640, 480);
}

// Walks through a whole recording with the preview off at first, and checks every part of the
// window that changes at the start and changes back at the stop.
void TestRecording::recordingFromAStoppedPreview()
{
    QFETCH(QString, format);
    QFETCH(QSize, size);
    openWindowOn({ deskCamera, { format }, true, false });
    access().previewButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!access().camera()->isActive(), cameraTimeoutMs);
    QVERIFY(!access().previewRequested());

    // One press starts the camera and the recording.
    access().recordButton()->click();
    // The request is set within the click itself, while the recorder gets the full timeout to
    // reach its recording state.
    QVERIFY(access().previewRequested());
    QTRY_COMPARE_WITH_TIMEOUT(access().recorder()->recorderState(), QMediaRecorder::RecordingState, cameraTimeoutMs);
    QVERIFY(access().camera()->isActive());
    QCOMPARE(access().recordButton()->text(), QStringLiteral("停止录像"));
    QCOMPARE(access().recordButton()->property("recording"), QVariant(true));
    QCOMPARE(access().recordingStatusLabel()->styleSheet(), QStringLiteral("color: #c93442; font-weight: 600;"));
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("正在录像…"));
    QTRY_COMPARE_WITH_TIMEOUT(access().recordingStatusLabel()->text(), QStringLiteral("● 正在录像 00:00:02"),
                              cameraTimeoutMs);

    access().recordButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(access().statusLabel()->text().startsWith(savedPrefix), cameraTimeoutMs);
    QCOMPARE(access().recordButton()->text(), QStringLiteral("开始录像"));
    QCOMPARE(access().recordButton()->property("recording"), QVariant(false));
    QCOMPARE(access().recordingStatusLabel()->text(), QStringLiteral("未在录像"));
    QCOMPARE(access().recordingStatusLabel()->styleSheet(), QString());

    // The message names the file that was written, natively spelt.
    const QString path = savedPath(access().statusLabel()->text());
    // savedPath() turned the separators into Qt's form; turning them back must give the same text,
    // or the message was not in native spelling.
    QCOMPARE(access().statusLabel()->text(), savedPrefix + QDir::toNativeSeparators(path));
    QCOMPARE(QFileInfo(path).absolutePath(), moviesFolder());
    QVERIFY2(recordingName().match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
    // Exactly one file may remain, so a leftover or temporary file beside the recording fails the
    // test.
    QCOMPARE(recordingsOnDisk(), QStringList{ QFileInfo(path).fileName() });
    verifyPlayableMp4(path, size);
}

void TestRecording::recordingIsPlayableAndLastsAsLongAsRecorded_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("rate");
    // What USB cameras deliver uncompressed: packed 4:2:2 in either byte
    // order, planar 4:2:0, and a slower rate at a larger size.
    QTest::newRow("YUY2 640x480@30") << QStringLiteral("YUY2:640x480@30") << QSize(640, 480) << qreal(30);
    QTest::newRow("UYVY 640x480@30") << QStringLiteral("UYVY:640x480@30") << QSize(640, 480) << qreal(30);
    QTest::newRow("NV12 640x480@30") << QStringLiteral("NV12:640x480@30") << QSize(640, 480) << qreal(30);
    QTest::newRow("YUY2 1280x720@15") << QStringLiteral("YUY2:1280x720@15") << QSize(1280, 720) << qreal(15);
}

// Measures the recording from outside and hands the seconds and the camera's rate to the probe, to
// be held against what the file contains.
void TestRecording::recordingIsPlayableAndLastsAsLongAsRecorded()
{
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(qreal, rate);
    openWindowOn({ deskCamera, { format }, true, false });

    QElapsedTimer recording;
    // The clock starts with the recorder's state change, not with the click, so the time the
    // recorder needs to start is not counted as recorded.
    connect(access().recorder(), &QMediaRecorder::recorderStateChanged, window.get(),
            [&recording](QMediaRecorder::RecorderState state) {
                if (state == QMediaRecorder::RecordingState)
                    recording.start();
            });
    access().recordButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(recording.isValid(), cameraTimeoutMs);
    QTest::qWait(4000);
    access().recordButton()->click();
    // Read right after the stop click and before the wait for the saved message; otherwise the
    // time spent finishing the file would be added to the expected length.
    const qreal recordedSeconds = recording.elapsed() / 1000.0;
    QTRY_VERIFY_WITH_TIMEOUT(access().statusLabel()->text().startsWith(savedPrefix), cameraTimeoutMs);
    verifyPlayableMp4(savedPath(access().statusLabel()->text()), size, recordedSeconds, rate);
}

void TestRecording::recordingInTheSecondOfAnotherKeepsBoth()
{
    openWindowOn(liveCamera(deskCamera));
    // Recordings under every name this one may get from its start time: it
    // starts within the same second as one of them.
    QVERIFY(QDir().mkpath(moviesFolder()));
    const QByteArray earlier("an earlier recording");
    QStringList earlierNames;
    const QDateTime now = QDateTime::currentDateTime();
    // The start second is not known in advance, so a name is taken for each second from now to
    // five beyond the timeout, both ends included. A timeout of 10000 ms would give seconds 0 to
    // 15, that is 16 files.
    for (int second = 0; second <= cameraTimeoutMs / 1000 + 5; ++second) {
        earlierNames << QStringLiteral("录像_%1.mp4").arg(now.addSecs(second).toString(QStringLiteral("yyyyMMdd_HHmmss")));
        QFile file(QDir(moviesFolder()).filePath(earlierNames.constLast()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), earlier.size());
    }

    access().recordButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access().recordingStatusLabel()->text(), QStringLiteral("● 正在录像 00:00:01"),
                              cameraTimeoutMs);
    access().recordButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(access().statusLabel()->text().startsWith(savedPrefix), cameraTimeoutMs);

    // The new one is beside the one of its second, under a numbered name.
    const QString path = savedPath(access().statusLabel()->text());
    const QString name = QFileInfo(path).fileName();
    QVERIFY2(name.endsWith(QStringLiteral("_2.mp4")), qPrintable(name));
    // The suffix _2.mp4 has 6 characters. Cutting them from 录像_20250304_090807_2.mp4 and adding
    // .mp4 gives 录像_20250304_090807.mp4, which must be one of the names taken above.
    QVERIFY2(earlierNames.contains(name.left(name.size() - 6) + QStringLiteral(".mp4")), qPrintable(name));
    verifyPlayableMp4(path, QSize(640, 480));
    for (const QString &earlierName : std::as_const(earlierNames)) {
        QFile file(QDir(moviesFolder()).filePath(earlierName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The names alone would not show an overwritten file, so the content of each earlier one
        // is compared as well.
        QCOMPARE(file.readAll(), earlier);
    }
}

void TestRecording::recordingStartsWithTheFirstFrame()
{
    openWindowOn(liveCamera(deskCamera));
    access().previewButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!access().camera()->isActive(), cameraTimeoutMs);
    // Stalled while the camera is off: the next start then brings an active camera without a
    // single frame, which is the state this test needs.
    QVERIFY(SimulatedCameras::setStalled(deskCamera, true));

    // Started on a camera that delivers nothing, a recording could never be
    // stopped; it waits for the picture instead.
    access().recordButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(access().camera()->isActive(), cameraTimeoutMs);
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("正在等待画面，收到画面后开始录像…"));
    // Leaves time for a recording that starts too early to show itself; checking at once would
    // prove little.
    QTest::qWait(1000);
    QCOMPARE(access().recorder()->recorderState(), QMediaRecorder::StoppedState);
    QCOMPARE(access().recordButton()->text(), QStringLiteral("开始录像"));
    QVERIFY(recordingsOnDisk().isEmpty());

    resumePictureAndSaveASecond();
}

void TestRecording::windowClosesWhileARecordingWaitsForAFrame()
{
    // Stalled before the window opens, so the preview never becomes normal. That is why
    // openWindowOn(), which waits for that state, is not used here.
    QVERIFY(plugCameras({ stalledCamera(deskCamera) }));
    window = std::make_unique<MainWindow>();
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  等待画面"), cameraTimeoutMs);

    access().recordButton()->click();
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("正在等待画面，收到画面后开始录像…"));
    // Runs the event loop for a while, so the window is destroyed in the middle of the wait and
    // not directly inside the click's aftermath.
    QTest::qWait(500);
    // A hang here ends the test run by its time limit.
    window.reset();
    QVERIFY(recordingsOnDisk().isEmpty());
}

// Nobody presses stop here: the window has to notice by itself that no frame arrives, drop the
// file, go back to waiting and start again once the picture returns.
void TestRecording::recordingThatReceivesNoFrameStartsAgain()
{
    openWindowOn(liveCamera(deskCamera));
    // The picture stops after the session saw frames: the recording starts at
    // once, and nothing reaches it.
    QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
    access().recordButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access().recorder()->recorderState(), QMediaRecorder::RecordingState, cameraTimeoutMs);
    // Noted while the recorder runs, since the location is needed after the file has been deleted
    // and a later recording may have replaced it.
    const QString firstFile = access().recorder()->actualLocation().toLocalFile();

    QTRY_COMPARE_WITH_TIMEOUT(access().recorder()->recorderState(), QMediaRecorder::StoppedState, cameraTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(access().statusLabel()->text(), QStringLiteral("正在等待画面，收到画面后开始录像…"),
                              cameraTimeoutMs);
    // The empty file is gone and was never reported as saved.
    QVERIFY(!QFileInfo::exists(firstFile));
    QVERIFY(recordingsOnDisk().isEmpty());

    resumePictureAndSaveASecond();
    // A failed check inside the helper returns only from the helper, so the test asks for itself
    // before it goes on.
    if (QTest::currentTestFailed())
        return;
    // Only the second attempt may have left a file; the abandoned first one must not turn up
    // again.
    QCOMPARE(recordingsOnDisk().size(), 1);
}

void TestRecording::unpluggingNeverReportsAnEmptyFile()
{
    openWindowOn(liveCamera(deskCamera));
    access().recordButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access().recordingStatusLabel()->text(), QStringLiteral("● 正在录像 00:00:01"),
                              cameraTimeoutMs);
    // Taken during the recording, so the message and the file on disk can be held against the
    // place the recorder really wrote to.
    const QString path = access().recorder()->actualLocation().toLocalFile();

    // The window ends the recording as the camera leaves the list: what it
    // holds is saved whole. The card says so as the recorder stops (the
    // window's own handler of the stop runs first).
    QString statusAtStop;
    // The text is caught at the moment of the stop, because the label may show something else by
    // the time the wait below notices the new state.
    connect(access().recorder(), &QMediaRecorder::recorderStateChanged, window.get(),
            [this, &statusAtStop](QMediaRecorder::RecorderState state) {
                if (state == QMediaRecorder::StoppedState)
                    statusAtStop = access().statusLabel()->text();
            });
    QVERIFY(SimulatedCameras::unplug(deskCamera));
    QTRY_COMPARE_WITH_TIMEOUT(access().recorder()->recorderState(), QMediaRecorder::StoppedState, cameraTimeoutMs);
    QCOMPARE(statusAtStop, savedPrefix + QDir::toNativeSeparators(path));
    QCOMPARE(recordingsOnDisk(), QStringList{ QFileInfo(path).fileName() });
    verifyPlayableMp4(path, QSize(640, 480));
}

void TestRecording::cameraPulledOutKeepsWhatWasRecorded()
{
    openWindowOn(liveCamera(deskCamera));
    access().recordButton()->click();
    // Three seconds are recorded so that, even without the last one, about two remain for the
    // length check at the end.
    QTRY_COMPARE_WITH_TIMEOUT(access().recordingStatusLabel()->text(), QStringLiteral("● 正在录像 00:00:03"),
                              cameraTimeoutMs);
    const QString path = access().recorder()->actualLocation().toLocalFile();

    // A camera pulled out reports a read error before the system reports it
    // gone; the recorder ends there, without finishing the file the usual way.
    QVERIFY(SimulatedCameras::fail(deskCamera));
    QTRY_COMPARE_WITH_TIMEOUT(access().recorder()->recorderState(), QMediaRecorder::StoppedState, cameraTimeoutMs);
    // Read before the camera is unplugged, so that whatever the window says about the lost device
    // cannot replace the message under test.
    const QString status = access().statusLabel()->text();
    QVERIFY(SimulatedCameras::unplug(deskCamera));
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  未连接"), cameraTimeoutMs);

    // Up to the last second before the cut is kept, and the card says so.
    const QString kept = QStringLiteral("。中断前录下的部分已保存：") + QDir::toNativeSeparators(path);
    // Only the beginning and the end are compared; the text between them is the reported error,
    // which this test does not fix.
    QVERIFY2(status.startsWith(QStringLiteral("录像中断：")) && status.endsWith(kept), qPrintable(status));
    QCOMPARE(recordingsOnDisk(), QStringList{ QFileInfo(path).fileName() });
    verifyPlayableMp4(path, QSize(640, 480));
    // Three seconds were shown and up to one may be lost, which leaves about 2; 1.5 allows some
    // slack and still fails if more is missing.
    QVERIFY(probeRecording(path).value(QStringLiteral("duration")).toDouble() >= 1.5);
}

// Each row names a way to replace the session, whether a recording runs meanwhile, and whether the
// picture stalls before the next recording. The names in the first column select the branches of
// the test and must match its comparisons.
void TestRecording::recordingAfterTheSessionWasReplaced_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("recordingDuringIt");
    QTest::addColumn<bool>("stallsAfterwards");
    QTest::newRow("unplugged and plugged in again") << QStringLiteral("replug") << false << false;
    QTest::newRow("unplugged while recording") << QStringLiteral("replug") << true << false;
    QTest::newRow("replugged beside another camera") << QStringLiteral("replug beside") << false << false;
    QTest::newRow("replugged, then no picture") << QStringLiteral("replug") << false << true;
    // As a USB camera leaves: a read error, then gone from the list.
    QTest::newRow("pulled out and plugged in again") << QStringLiteral("pull out") << false << false;
    QTest::newRow("pulled out while recording") << QStringLiteral("pull out") << true << false;
    QTest::newRow("refresh button") << QStringLiteral("refresh") << false << false;
    QTest::newRow("refreshed while recording") << QStringLiteral("refresh") << true << false;
    QTest::newRow("other camera and back") << QStringLiteral("switch") << false << false;
}

// Replaces the camera session, waits until the desk camera runs in a new one, then makes a
// recording there. This catches a recorder still tied to the old session.
void TestRecording::recordingAfterTheSessionWasReplaced()
{
    QFETCH(QString, replacement);
    QFETCH(bool, recordingDuringIt);
    QFETCH(bool, stallsAfterwards);
    const QString sideCamera = QStringLiteral("Side Camera");
    const SimulatedCamera camera = liveCamera(deskCamera, true);
    // These two rows need a second camera, there before the window opens, for the window to move
    // to.
    if (replacement == QLatin1String("replug beside") || replacement == QLatin1String("switch"))
        QVERIFY(plugCameras({ liveCamera(sideCamera) }));
    openWindowOn(camera);
    // Kept only to compare addresses; the object may be gone after the replacement, so it must not
    // be dereferenced.
    const QCamera *firstCamera = access().camera();
    if (recordingDuringIt) {
        access().recordButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(access().recordingStatusLabel()->text(), QStringLiteral("● 正在录像 00:00:01"),
                                  cameraTimeoutMs);
    }

    // The prefix test takes in both "replug" and "replug beside".
    if (replacement.startsWith(QLatin1String("replug")) || replacement == QLatin1String("pull out")) {
        QVERIFY(replacement == QLatin1String("pull out") ? SimulatedCameras::pullOut(deskCamera)
                                                         : SimulatedCameras::unplug(deskCamera));
        // With another camera present the window moves on to it; without one it reports no
        // connection. Either shows that the loss was noticed; plugging in again sooner might hide
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(access().currentDeviceName() != deskCamera
                                         || access().connectionBadge()->text() == QStringLiteral("●  未连接"),
                                 cameraTimeoutMs);
        QVERIFY(SimulatedCameras::plug(camera));
    } else if (replacement == QLatin1String("refresh")) {
        access().refreshDevices();
    } else {
        access().cameraCombo()->setCurrentIndex(access().cameraCombo()->findText(sideCamera));
        // Waits until the side camera shows a picture, so that a second session has really run
        // before the switch back.
        QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
        access().cameraCombo()->setCurrentIndex(access().cameraCombo()->findText(deskCamera));
    }
    // The camera may be null between two sessions. A different object alone is not enough, as it
    // could belong to the side camera, so the device name is checked too.
    QTRY_VERIFY_WITH_TIMEOUT(access().camera() && access().camera() != firstCamera
                                     && access().currentDeviceName() == deskCamera,
                             cameraTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    // A recording that ran during the replacement was stopped and saved.
    QTRY_COMPARE_WITH_TIMEOUT(access().recorder()->recorderState(), QMediaRecorder::StoppedState, cameraTimeoutMs);
    // Counted before the next recording starts, while the interrupted one is the only file that
    // can be there.
    if (recordingDuringIt)
        QCOMPARE(recordingsOnDisk().size(), 1);

    if (stallsAfterwards) {
        // The restart of a recording without frames runs on the new session too.
        QVERIFY(SimulatedCameras::setStalled(deskCamera, true));
        access().recordButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(access().statusLabel()->text(), QStringLiteral("正在等待画面，收到画面后开始录像…"),
                                  cameraTimeoutMs);
        // The returning picture takes the place of a second click: the waiting recording has to
        // start by itself.
        QVERIFY(SimulatedCameras::setStalled(deskCamera, false));
    } else {
        access().recordButton()->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(access().recordingStatusLabel()->text(), QStringLiteral("● 正在录像 00:00:02"),
                              cameraTimeoutMs);
    access().recordButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(access().statusLabel()->text().startsWith(savedPrefix), cameraTimeoutMs);
    // The expected size comes from the picture on screen, so the test holds whatever format the
    // camera was opened with.
    verifyPlayableMp4(savedPath(access().statusLabel()->text()), access().preview()->currentImage().size());
}

void TestRecording::moviesFolderThatCannotBeCreatedIsReported()
{
    openWindowOn(liveCamera(deskCamera));
    // Placed after the preview is running, so only the recording meets the blocked folder.
    const FolderBlocker blocker(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    QVERIFY(blocker.isPlaced());

    access().recordButton()->click();
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("录像失败：无法创建视频保存目录"));
    // Gives a recorder started in spite of the error time to change its state before it is
    // checked.
    QTest::qWait(500);
    QCOMPARE(access().recorder()->recorderState(), QMediaRecorder::StoppedState);
    // Only the recording fails; the preview must go on.
    QVERIFY(access().camera()->isActive());
    QVERIFY(QFileInfo(blocker.path()).isFile());
}

void TestRecording::closingTheWindowFinishesTheRecording()
{
    openWindowOn(liveCamera(deskCamera));
    access().recordButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access().recordingStatusLabel()->text(), QStringLiteral("● 正在录像 00:00:01"),
                              cameraTimeoutMs);
    const QString path = access().recorder()->actualLocation().toLocalFile();
    // Destroying the window has to finish the file before it returns: the next check reads it at
    // once, without any wait. The path was fetched earlier because access() needs a living window.
    window.reset();
    verifyPlayableMp4(path, QSize(640, 480));
}

ORVANTA_TEST_MAIN_PREPARED(TestRecording, startWithoutCameras())
#include "tst_recording.moc"
