#pragma once

#include <QString>
#include <QtGlobal>

// The elapsed time of a recording as "HH:MM:SS"; hours grow past two digits.
QString recordingElapsedText(qint64 milliseconds);

// Whether a file is an MPEG-4 file (ISO base media, starting with 'ftyp')
// that lacks the index a player needs ('moov') or any media data. A recording
// its back end ended without finishing the muxer lacks the index and opens
// nowhere ("moov atom not found"). Files of other containers are not judged.
bool isUnfinishedMp4(const QString &path);
