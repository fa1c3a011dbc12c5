// The rules for one Qt version or media back end: which back end the program
// asks Qt Multimedia for at start-up, how recordings are fed, and the pure
// rules the window follows on every back end.

#include "app/mediabackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVideoFrameFormat>
#include <QtTest/QTest>

// Qt Test runs a slot whose name ends in _data first and then its partner once for each row, with
// QFETCH picking the values up by column name. streamFrameRateIsKept has no such partner and runs
// once. Installed plugins are imitated with files in temporary folders that are passed in, so the
// results do not depend on the machine's own Qt plugins.
class MediaBackendTest : public QObject
{
    Q_OBJECT

private slots:
    void choosesTheBackendOnlyWhereQtsOwnChoiceFails_data();
    void choosesTheBackendOnlyWhereQtsOwnChoiceFails();
    void recordsThroughTheFrameFeedOnlyWithFfmpegOnCurrentQt_data();
    void recordsThroughTheFrameFeedOnlyWithFfmpegOnCurrentQt();
    void newCaptureSessionForEachStartOnlyWithGStreamer_data();
    void newCaptureSessionForEachStartOnlyWithGStreamer();
    void recordingThatStoppedTheStreamIsRecognised_data();
    void recordingThatStoppedTheStreamIsRecognised();
    void streamFrameRateIsKept();
    void recordingUnderAnEncodedNameIsClaimed_data();
    void recordingUnderAnEncodedNameIsClaimed();
    void lateRecorderErrorsAreNotTheRecordings_data();
    void lateRecorderErrorsAreNotTheRecordings();
};

void MediaBackendTest::choosesTheBackendOnlyWhereQtsOwnChoiceFails_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("ffmpegInstalled");
    QTest::addColumn<QString>("chosen");

    // Only Qt 6.4 on Linux needs a choice: later versions pick FFmpeg
    // themselves, and other platforms have one camera back end.
#if defined(Q_OS_LINUX) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    const QString ffmpeg = QStringLiteral("ffmpeg");
#else
    // Left null, so on these builds the first row expects no choice either, just like the other
    // two.
    const QString ffmpeg;
#endif
    QTest::newRow("FFmpeg installed") << QString() << true << ffmpeg;
    QTest::newRow("no FFmpeg plugin") << QString() << false << QString();
    // A name given by the user wins: the FFmpeg plugin is present here, and still nothing is
    // chosen in its place.
    QTest::newRow("named by the user") << QStringLiteral("gstreamer") << true << QString();
}

void MediaBackendTest::choosesTheBackendOnlyWhereQtsOwnChoiceFails()
{
    QFETCH(QString, named);
    QFETCH(bool, ffmpegInstalled);
    QFETCH(QString, chosen);

    // Two plugin folders, the FFmpeg plugin (if any) in the second.
    QTemporaryDir first;
    QTemporaryDir second;
    // Made in the row without a plugin too, so that row meets an existing but empty folder. It has
    // to come before the file, because QFile::open does not create missing parent folders.
    QVERIFY(QDir(second.path()).mkpath(QStringLiteral("multimedia")));
    if (ffmpegInstalled) {
        // The file stays empty, so it could not be loaded as a plugin; the expected answer rests
        // on its name and place alone.
        QFile plugin(second.filePath(QStringLiteral("multimedia/libffmpegmediaplugin.so")));
        QVERIFY(plugin.open(QIODevice::WriteOnly));
    }

    // The folder without plugins comes first, so a lookup that stopped there would miss the
    // plugin.
    QCOMPARE(startupMediaBackend(named, { first.path(), second.path() }), chosen);
}

void MediaBackendTest::recordsThroughTheFrameFeedOnlyWithFfmpegOnCurrentQt_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("installedPlugin"); // in the second of two plugin folders
    QTest::addColumn<bool>("throughFeed");

    // Only Qt 6.8 and later have the frame input.
    const bool currentQt = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);
    // The expectation depends on the Qt version compiled against: with 6.7 currentQt is false and
    // all rows expect false, from 6.8.0 on the rows that use it expect true.
    QTest::newRow("FFmpeg by default, Linux") << QString() << QStringLiteral("libffmpegmediaplugin.so") << currentQt;
    // This row is not limited to macOS: on a current Qt, a Linux run also has to accept the .dylib
    // name.
    QTest::newRow("FFmpeg by default, macOS")
            << QString() << QStringLiteral("libffmpegmediaplugin.dylib") << currentQt;
    // The name alone decides here, as no plugin file is created for this row.
    QTest::newRow("FFmpeg named") << QStringLiteral("ffmpeg") << QString() << currentQt;
    // An installed FFmpeg plugin must not outweigh another back end that was named.
    QTest::newRow("GStreamer named") << QStringLiteral("gstreamer") << QStringLiteral("libffmpegmediaplugin.so")
                                     << false;
    QTest::newRow("AVFoundation named") << QStringLiteral("darwin") << QStringLiteral("libffmpegmediaplugin.dylib")
                                        << false;
    QTest::newRow("only GStreamer installed") << QString() << QStringLiteral("libgstreamermediaplugin.so") << false;
}

void MediaBackendTest::recordsThroughTheFrameFeedOnlyWithFfmpegOnCurrentQt()
{
    QFETCH(QString, named);
    QFETCH(QString, installedPlugin);
    QFETCH(bool, throughFeed);

    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(QDir(second.path()).mkpath(QStringLiteral("multimedia")));
    // An empty name stands for no plugin at all; without this test the open would be tried on the
    // folder itself and fail.
    if (!installedPlugin.isEmpty()) {
        QFile plugin(second.filePath(QStringLiteral("multimedia/") + installedPlugin));
        QVERIFY(plugin.open(QIODevice::WriteOnly));
    }

    QCOMPARE(recordsThroughFrameFeed(named, { first.path(), second.path() }), throughFeed);
}

void MediaBackendTest::newCaptureSessionForEachStartOnlyWithGStreamer_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<QStringList>("installedPlugins"); // in the second of two plugin folders
    QTest::addColumn<bool>("newSession");

    const QString gstreamer = QStringLiteral("libgstreamermediaplugin.so");
    const QString ffmpeg = QStringLiteral("libffmpegmediaplugin.so");
    // Beside FFmpeg, Qt 6.4 still picks GStreamer; later versions FFmpeg.
    const bool gstreamerBesideFfmpeg = QT_VERSION < QT_VERSION_CHECK(6, 5, 0);
    // Only the FFmpeg plugin is present, yet the name decides. The next row is the reverse: FFmpeg
    // named with GStreamer installed beside it.
    QTest::newRow("GStreamer named") << QStringLiteral("gstreamer") << QStringList{ ffmpeg } << true;
    QTest::newRow("FFmpeg named") << QStringLiteral("ffmpeg") << QStringList{ gstreamer, ffmpeg } << false;
    QTest::newRow("AVFoundation named") << QStringLiteral("darwin") << QStringList{} << false;
    QTest::newRow("only GStreamer installed") << QString() << QStringList{ gstreamer } << true;
    // The one row whose answer changes with the version: with 6.4 it expects a new session, with
    // 6.5.0 and later it does not.
    QTest::newRow("both installed") << QString() << QStringList{ gstreamer, ffmpeg } << gstreamerBesideFfmpeg;
    QTest::newRow("only FFmpeg installed") << QString() << QStringList{ ffmpeg } << false;
}

void MediaBackendTest::newCaptureSessionForEachStartOnlyWithGStreamer()
{
    QFETCH(QString, named);
    QFETCH(QStringList, installedPlugins);
    QFETCH(bool, newSession);

    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(QDir(second.path()).mkpath(QStringLiteral("multimedia")));
    // The whole list goes into the one folder, so "both installed" really has the two plugins side
    // by side. An empty list leaves the folder empty.
    for (const QString &installed : installedPlugins) {
        QFile plugin(second.filePath(QStringLiteral("multimedia/") + installed));
        QVERIFY(plugin.open(QIODevice::WriteOnly));
    }

    QCOMPARE(startsEachCameraInNewCaptureSession(named, { first.path(), second.path() }), newSession);
}

void MediaBackendTest::recordingThatStoppedTheStreamIsRecognised_data()
{
    QTest::addColumn<QMediaRecorder::RecorderState>("state");
    QTest::addColumn<qint64>("recordedDuration");
    QTest::addColumn<bool>("previewMoves");
    QTest::addColumn<bool>("stopped");

    // The one row that expects true. Each row below changes a single input of it (preview,
    // duration or state) and expects false, so recording, a duration of 0 and a still preview are
    // all required together. The qint64 casts are needed because a value's type must match its
    // column.
    QTest::newRow("nothing recorded, preview still") << QMediaRecorder::RecordingState << qint64(0) << false << true;
    QTest::newRow("encoder slow to start, preview moves") << QMediaRecorder::RecordingState << qint64(0) << true << false;
    QTest::newRow("something recorded") << QMediaRecorder::RecordingState << qint64(40) << false << false;
    QTest::newRow("already stopped") << QMediaRecorder::StoppedState << qint64(0) << false << false;
    QTest::newRow("paused") << QMediaRecorder::PausedState << qint64(0) << false << false;
}

void MediaBackendTest::recordingThatStoppedTheStreamIsRecognised()
{
    QFETCH(QMediaRecorder::RecorderState, state);
    QFETCH(qint64, recordedDuration);
    QFETCH(bool, previewMoves);
    QFETCH(bool, stopped);
    QCOMPARE(recordingStoppedTheStream(state, recordedDuration, previewMoves), stopped);
}

void MediaBackendTest::streamFrameRateIsKept()
{
    QVideoFrameFormat format(QSize(640, 480), QVideoFrameFormat::Format_NV12);
    // Goes in as the whole number 25 and is compared as 25.0 on the way out. The format is built
    // without a rate, so the value can only come from this call.
    setStreamFrameRateOf(format, 25);
    QCOMPARE(streamFrameRateOf(format), 25.0);
}

void MediaBackendTest::recordingUnderAnEncodedNameIsClaimed_data()
{
    QTest::addColumn<QString>("written"); // the name the back end wrote, relative to the folder
    QTest::addColumn<bool>("claimed");
    QTest::newRow("requested name") << QStringLiteral("录像_20250304_090807.mp4") << true;
    // The same name with its two Chinese characters as percent-encoded UTF-8 bytes: %E5%BD%95 is 录
    // and %E5%83%8F is 像. The digits, underscores and ending are unchanged.
    QTest::newRow("percent-encoded name") << QStringLiteral("%E5%BD%95%E5%83%8F_20250304_090807.mp4") << true;
    // A null name makes the test skip the file, so the folder stays empty.
    QTest::newRow("nothing written") << QString() << false;
}

void MediaBackendTest::recordingUnderAnEncodedNameIsClaimed()
{
    QFETCH(QString, written);
    QFETCH(bool, claimed);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString requested = QDir(folder.path()).filePath(QStringLiteral("录像_20250304_090807.mp4"));
    if (!written.isEmpty()) {
        // Goes out of scope at the end of this block, which flushes and closes the file before it
        // is looked for or renamed.
        QFile file(QDir(folder.path()).filePath(written));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("recording");
    }
    // Under either name the recording holds its name against the next one.
    QCOMPARE(recordedFileExists(requested), claimed);
    // Has to follow the check above: once claimed, the recording has the requested name, and the
    // encoded one could no longer be tested. The requested path comes back even when nothing was
    // written, so the return value does not tell whether a recording exists.
    QCOMPARE(claimRecordedFile(requested), requested);
    QCOMPARE(QFile::exists(requested), claimed);
    // A count of 1 shows that the encoded file was renamed and not copied. With nothing written it
    // stays 0, so claiming creates no empty file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), claimed ? 1 : 0);
}

void MediaBackendTest::lateRecorderErrorsAreNotTheRecordings_data()
{
    QTest::addColumn<QMediaRecorder::RecorderState>("state");
    QTest::addColumn<bool>("outcomeShown");
    QTest::addColumn<bool>("late");
    // The rows cover both states with both values of outcomeShown. An error counts as late only
    // when the recorder is stopped and the outcome is already shown; the last row shows that an
    // outcome still on display does not hide an error of a running recording.
    QTest::newRow("while recording") << QMediaRecorder::RecordingState << false << false;
    QTest::newRow("a start that failed") << QMediaRecorder::StoppedState << false << false;
    QTest::newRow("after the card said how it ended") << QMediaRecorder::StoppedState << true << true;
    QTest::newRow("a new recording") << QMediaRecorder::RecordingState << true << false;
}

void MediaBackendTest::lateRecorderErrorsAreNotTheRecordings()
{
    QFETCH(QMediaRecorder::RecorderState, state);
    QFETCH(bool, outcomeShown);
    QFETCH(bool, late);
    QCOMPARE(isLateRecorderError(state, outcomeShown), late);
}

// Runs with a QCoreApplication only, so no display is needed; a test that creates widgets could
// not be added here.
QTEST_GUILESS_MAIN(MediaBackendTest)
#include "tst_mediabackend.moc"
