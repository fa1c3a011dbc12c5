#pragma once

// What a player finds in a recording, read with ffprobe (FFmpeg's tools), and
// the checks every recording the window saves must pass. Shared by the
// recording tests on the simulated camera and the check on real V4L2 devices.

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

// Whether ffprobe can be run here.
inline bool recordingProbeAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

// The container and the first video stream of a file, every frame counted:
// format_name, duration, codec_name, profile, pix_fmt, width, height,
// avg_frame_rate, nb_read_frames. Empty when ffprobe cannot read the file.
inline QMap<QString, QString> probeRecording(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                    QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                    QStringLiteral("stream=codec_name,profile,pix_fmt,width,height,avg_frame_rate,nb_read_frames"
                                   ":format=format_name,duration"),
                    QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), path });
    if (!ffprobe.waitForFinished(120000) || ffprobe.exitCode() != 0)
        return {};
    QMap<QString, QString> values;
    for (const QString &line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).trimmed());
    }
    return values;
}

// A file every player opens: MPEG-4 with an H.264 stream in 4:2:0 chroma, of
// real frames, of the given size (an invalid size is not checked). With
// recordedSeconds set (from the recorder's recording state to the stop), the
// file also lasts as long as the recording ran (time is never lost, also when
// frames are) and holds no more frames a second than the camera delivered.
// sincePressSeconds, from the press of the record button to the stop, is the
// longest the file may last where the back end starts taking frames before it
// reports that it records (Qt 6.4's FFmpeg back end on a slow machine).
inline void verifyPlayableMp4(const QString &path, const QSize &size, qreal recordedSeconds = 0,
                              qreal cameraRate = 30, qreal sincePressSeconds = 0)
{
    const QMap<QString, QString> found = probeRecording(path);
    QVERIFY2(!found.isEmpty(), qPrintable(QStringLiteral("ffprobe cannot read %1").arg(path)));
    const qreal seconds = found.value(QStringLiteral("duration")).toDouble();
    const int frames = found.value(QStringLiteral("nb_read_frames")).toInt();
    qInfo("%s: %s profile %s, %s, %dx%d, %d frames, %.3f s (recorded for %.3f s)",
          qPrintable(QFileInfo(path).fileName()), qPrintable(found.value(QStringLiteral("codec_name"))),
          qPrintable(found.value(QStringLiteral("profile"))), qPrintable(found.value(QStringLiteral("pix_fmt"))),
          found.value(QStringLiteral("width")).toInt(), found.value(QStringLiteral("height")).toInt(), frames,
          seconds, recordedSeconds);
    QVERIFY2(found.value(QStringLiteral("format_name")).contains(QLatin1String("mp4")),
             qPrintable(found.value(QStringLiteral("format_name"))));
    QCOMPARE(found.value(QStringLiteral("codec_name")), QStringLiteral("h264"));
    const QStringList chroma420{ QStringLiteral("yuv420p"), QStringLiteral("nv12") };
    QVERIFY2(chroma420.contains(found.value(QStringLiteral("pix_fmt"))),
             qPrintable(found.value(QStringLiteral("profile")) + QLatin1Char(' ')
                        + found.value(QStringLiteral("pix_fmt"))));
    if (size.isValid())
        QCOMPARE(QSize(found.value(QStringLiteral("width")).toInt(), found.value(QStringLiteral("height")).toInt()),
                 size);
    QVERIFY2(frames > 10, qPrintable(QString::number(frames)));
    QVERIFY2(seconds > 0.3, qPrintable(QString::number(seconds)));
    if (recordedSeconds <= 0)
        return;
    // The first frame reaches the encoder a moment after the recorder reports
    // that it records; a few percent, and that moment, are allowed.
    const qreal longest = qMax(recordedSeconds, sincePressSeconds);
    const qreal allowed = qMax(0.08 * longest, 0.3);
    QVERIFY2(seconds >= recordedSeconds - allowed && seconds <= longest + allowed,
             qPrintable(QStringLiteral("lasts %1 s, recorded for %2 s (%3 s since the button was pressed)")
                                .arg(seconds)
                                .arg(recordedSeconds)
                                .arg(longest)));
    QVERIFY2(frames / seconds <= cameraRate * 1.05,
             qPrintable(QStringLiteral("%1 frames in %2 s from a %3 fps camera").arg(frames).arg(seconds).arg(cameraRate)));
}
