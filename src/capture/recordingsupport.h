#pragma once

#include <QMediaFormat>
#include <QString>
#include <QtGlobal>

// The elapsed time of a recording as "HH:MM:SS"; hours grow past two digits.
QString recordingElapsedText(qint64 milliseconds);

// The media format to record an ".mp4" with: the requested one when it comes
// out as MPEG-4 with H.264 or H.265, otherwise MPEG-4 with H.264 where the
// platform can encode that. Some back ends resolve an unset format to VP9 in
// MPEG-4, which their muxer then refuses, leaving an empty file.
QMediaFormat playableRecordingFormat(const QMediaFormat &requested);
