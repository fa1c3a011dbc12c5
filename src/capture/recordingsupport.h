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

// The file a finished recording is in, under the name that was asked for.
// Qt 6.4's FFmpeg back end writes to the percent-encoded form of the path it
// was given (录像_….mp4 becomes %E5%BD%95…_….mp4); such a file is renamed to
// the requested name. Returns the requested path either way.
QString claimRecordedFile(const QString &requestedPath);
