#pragma once

// What a player finds in a recording, read with ffprobe (FFmpeg's tools), and
// the checks every recording the window saves must pass. Shared by the
// recording tests on the simulated camera and the check on real V4L2 devices.

#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

#include <algorithm>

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

// The presentation times of the first video stream's packets, in seconds,
// in presentation order. Empty when ffprobe cannot read the file.
inline QList<double> recordingFrameTimes(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                    QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"),
                    QStringLiteral("-of"), QStringLiteral("csv=p=0"), path });
    if (!ffprobe.waitForFinished(120000) || ffprobe.exitCode() != 0)
        return {};
    QList<double> times;
    for (const QString &line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        bool ok = false;
        const double time = line.trimmed().toDouble(&ok);
        if (ok)
            times.append(time);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// A file every player opens: MPEG-4 with an H.264 stream in 4:2:0 chroma, of
// real frames, of the given size (an invalid size is not checked). With
// recordedSeconds set (from the recorder's recording state to the stop), the
// file also lasts as long as the recording ran (time is never lost, also when
// frames are), its frames span no longer, and it holds no more frames a second
// than the camera delivered.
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
    // The container lasts as long as the recording ran, and its frames span
    // no longer than that. The container's end is allowed the time of a few
    // frames more: Qt 6.8's FFmpeg back end gives each packet the distance
    // to the one encoded before it, so with the B-frames of H.264 High the
    // last picture of the file's order is held for up to two groups of
    // reordered frames (eight frame times). At 30 fps that is a fraction of a
    // second; on a machine that encodes three frames a second, over a second
    // (Debian 13 in an emulated guest: 17 frames, the last at 5.20 s, a
    // container of 6.89 s for 5.99 s recorded).
    const QList<double> times = recordingFrameTimes(path);
    QVERIFY2(times.size() >= 2, qPrintable(QStringLiteral("%1 frame times").arg(times.size())));
    const qreal frameTime = (times.last() - times.first()) / (times.size() - 1);
    const qreal framesSeconds = times.last() - times.first() + frameTime;
    qInfo("frames from %.3f s to %.3f s, %.3f s apart on average: %.3f s of pictures", times.first(), times.last(),
          frameTime, framesSeconds);
    // The first frame reaches the encoder a moment after the recorder reports
    // that it records; a few percent, and that moment or two frame times, are
    // allowed.
    const qreal longest = qMax(recordedSeconds, sincePressSeconds);
    const qreal allowed = qMax(qMax(0.08 * longest, 0.3), 2 * frameTime);
    QVERIFY2(seconds >= recordedSeconds - allowed && seconds <= longest + allowed + 8 * frameTime,
             qPrintable(QStringLiteral("lasts %1 s, recorded for %2 s (%3 s since the button was pressed), "
                                       "frames %4 s apart")
                                .arg(seconds)
                                .arg(recordedSeconds)
                                .arg(longest)
                                .arg(frameTime)));
    QVERIFY2(framesSeconds <= longest + allowed,
             qPrintable(QStringLiteral("frames for %1 s, recorded for %2 s (%3 s since the button was pressed)")
                                .arg(framesSeconds)
                                .arg(recordedSeconds)
                                .arg(longest)));
    QVERIFY2(frames / framesSeconds <= cameraRate * 1.05,
             qPrintable(QStringLiteral("%1 frames in %2 s from a %3 fps camera")
                                .arg(frames)
                                .arg(framesSeconds)
                                .arg(cameraRate)));
}
