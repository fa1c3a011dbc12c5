#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QDateTime;

// The path of a new recording in `folder`, begun at `start`:
// "录像_yyyyMMdd_HHmmss.mp4", or with "_2", "_3", ... before the extension
// while `taken` says that a path is taken (two recordings within a second).
QString recordingPath(const QString &folder, const QDateTime &start,
                      const std::function<bool(const QString &path)> &taken);

// The elapsed time of a recording as "HH:MM:SS"; hours grow past two digits.
QString recordingElapsedText(qint64 milliseconds);

// Whether a file is an MPEG-4 file (ISO base media, starting with 'ftyp')
// that lacks the index a player needs ('moov') or any media data. A recording
// its back end ended without finishing the muxer lacks the index and opens
// nowhere ("moov atom not found"). Files of other containers are not judged.
bool isUnfinishedMp4(const QString &path);
