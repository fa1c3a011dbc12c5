#pragma once

#include <QMediaFormat>
#include <QMediaRecorder>
#include <QString>
#include <QtGlobal>

// The elapsed time of a recording as "HH:MM:SS"; hours grow past two digits.
QString recordingElapsedText(qint64 milliseconds);

// The media format to record an ".mp4" with: MPEG-4 with H.264 wherever the
// platform can encode H.264, since that is what every player opens; otherwise
// the requested one. Left to themselves, back ends pick other codecs: Qt 6.4's
// and 6.8's FFmpeg back ends H.265 (which many players lack), some VP9 in
// MPEG-4, which their muxer then refuses, leaving an empty file.
QMediaFormat playableRecordingFormat(const QMediaFormat &requested);

// Makes the back end's H.264 encoder encode 4:2:0, whatever the camera
// delivers; call before each recording starts. Qt's GStreamer back end (6.4,
// 6.8) lets x264enc keep the camera's chroma, so a YUY2 camera gave H.264
// High 4:2:2 that browsers, QuickTime and phones refuse: an encoder that
// converts to 4:2:0 first, and drops frames instead of holding up the camera
// when it falls behind, is registered for it to pick. Does nothing with other
// back ends. Returns false where the 4:2:0 encoder could not be provided.
bool preparePlayableH264Encoder();

// Ends, with an error, a recording whose stop has not finished. Qt's GStreamer
// back end (6.4, 6.8) finishes a stop only when the end of the stream reaches
// the file, and the recorder's destructor waits for that without a limit: a
// stream that never ends would freeze the window for good. The file keeps what
// was written up to then. Does nothing with other back ends.
void abortUnfinishedRecording();

// Whether a recorder error arrives after the recording it belongs to has
// ended and the window has said how (outcomeShown): such an error is not the
// recording's to report. Qt's GStreamer back end (6.4, 6.8) reports every
// error of the capture pipeline through the recorder; after a camera is
// pulled out, the camera's later errors ("Internal data stream error",
// "Cannot identify device") would hide what became of the recording.
bool isLateRecorderError(QMediaRecorder::RecorderState state, bool outcomeShown);

// Whether a file is an MPEG-4 file (ISO base media, starting with 'ftyp')
// that lacks the index a player needs ('moov') or any media data. A recording
// its back end ended without finishing the muxer lacks the index and opens
// nowhere ("moov atom not found"). Files of other containers are not judged.
bool isUnfinishedMp4(const QString &path);

// The file a finished recording is in, under the name that was asked for.
// Qt 6.4's FFmpeg back end writes to the percent-encoded form of the path it
// was given (录像_….mp4 becomes %E5%BD%95…_….mp4); such a file is renamed to
// the requested name. Returns the requested path either way.
QString claimRecordedFile(const QString &requestedPath);
