#pragma once

// The rules that exist for one Qt version or one media back end. Each says the
// Qt version, the back end and the symptom it prevents; the code elsewhere
// reads the same on every Qt.

#include <QByteArray>
#include <QList>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QtCore/qtcore-config.h>
#if QT_CONFIG(permissions)
// Qt 6.5 added the permission API (QCameraPermission); Qt 6.4 has none and
// never asks, so there the camera counts as granted.
#define ORVANTA_HAS_CAMERA_PERMISSION 1
#endif
#endif

class QCamera;
class QCameraDevice;
class QCameraFormat;
class QImage;
class QMediaCaptureSession;
class QSaveFile;
class QVideoFrame;
class QVideoFrameFormat;

// The back end Qt Multimedia should load, or an empty string to leave Qt's
// own choice. Qt 6.4 on Linux picks its GStreamer back end, which keeps an
// unplugged V4L2 camera in the device list (under a new id), so the window
// reopens a camera that is gone; its FFmpeg back end reads the V4L2 nodes
// itself, lists each camera once under its card name and reports removals.
// Qt 6.5 and later choose FFmpeg by default. A back end named by the user
// (`namedBackend`, QT_MEDIA_BACKEND) is left alone, and so is a Qt whose
// plugin folders hold no FFmpeg plugin: naming a missing back end leaves no
// camera at all.
QString startupMediaBackend(const QString &namedBackend, const QStringList &pluginFolders);

// Applies startupMediaBackend to this process. Call after the application
// object exists (it knows the plugin folders) and before anything reaches
// Qt Multimedia, which reads the choice once.
void chooseMediaBackend();

// Whether recordings go through a RecordingFrameFeed (NV12 copies of the
// camera's frames) rather than straight from the camera's capture session.
// Qt 6.8's FFmpeg back end (Linux, and macOS with Homebrew's Qt) picks the
// encoder's pixel format by the bits per pixel of the camera's, so a YUYV
// camera gave H.264 High 4:2:2 and an MJPEG one 4:4:4, which browsers,
// QuickTime and phones refuse, and no recorder setting reaches that choice;
// NV12 frames make it pick 4:2:0. Recording the camera directly also gave
// files of the wrong length on a slow machine (a 6 s recording lasted 3.6 s):
// the feed times frames by their arrival from the recording's start. Qt 6.4 has no frame input (its FFmpeg back end
// converts to 4:2:0 itself), and Qt's GStreamer back end does not take one
// (there preparePlayableH264Encoder's encoder converts). True on Qt 6.8 and later
// when the back end named (`namedBackend`, QT_MEDIA_BACKEND) is FFmpeg, or none
// is named and the plugin folders hold FFmpeg's, Qt's default then.
bool recordsThroughFrameFeed(const QString &namedBackend, const QStringList &pluginFolders);

// recordsThroughFrameFeed for this process (after the application object exists).
bool recordsThroughFrameFeed();

// Qt 6.8's GStreamer back end leaves the video sink's last frame in place
// when the camera leaves the capture session, and a moment later hands it to
// the sink once more (Qt 6.4's gives the sink an empty frame there). So the
// picture of a released or stopped session stays or comes back, and the
// repeat passes for the next session's first frame. Whether `frame` is such
// a repeat of `lastBeforeClear`, the last valid frame the preview had when its
// picture last went blank (an invalid frame when a newer one has arrived
// since).
bool isRepeatAfterCameraLeft(const QVideoFrame &frame, const QVideoFrame &lastBeforeClear);

// Whether every start of a camera needs a capture session that no camera ran
// in before. Qt's GStreamer back end runs a capture session as one pipeline
// for the session's whole life, and GStreamer marks a pipeline in which any
// element reported an error (a camera pulled out: "Could not read from
// resource.", a full disk under a recording) as failed until the pipeline's
// own state is set again, which Qt never does; from then on the pipeline
// ignores the preroll of the elements that join it, so they stay paused.
// Qt 6.4 adds the preview's branch anew with each camera that joins: the
// next camera's preview stops at its first frame, a recording then receives
// nothing, and taking that camera out of the session hangs the window for
// good (the camera's thread waits for the paused preview). A new session has
// no such past. True when the back end named (`namedBackend`,
// QT_MEDIA_BACKEND) is GStreamer, or none is named and Qt picks GStreamer:
// its plugin is in the plugin folders and FFmpeg's is not (Qt 6.4 on Linux
// picks GStreamer beside FFmpeg too).
bool startsEachCameraInNewCaptureSession(const QString &namedBackend, const QStringList &pluginFolders);

// startsEachCameraInNewCaptureSession for this process (after the
// application object exists).
bool startsEachCameraInNewCaptureSession();

// Starts `camera` as the session's camera, and stops it and takes it out of
// the session. Qt's GStreamer back end keeps delivering frames from an
// inactive camera as long as it belongs to the capture session: on every back
// end a camera is part of the session exactly while it runs.
void startCameraInSession(QMediaCaptureSession &session, QCamera *camera);
void stopCameraInSession(QMediaCaptureSession &session, QCamera *camera);

// The row of `cameras` that is the camera the user chose last, stored as
// `lastId` with its `lastDescription`; -1 when none is. Qt's GStreamer back end
// on Linux numbers its cameras anew at every plug-in and every start,
// so an id alone may name another camera, or none: the stored description
// confirms the id, and stands in for it when no camera has it. An id stored
// without a description is trusted alone.
int rememberedCameraRow(const QList<QCameraDevice> &cameras, const QByteArray &lastId,
                        const QString &lastDescription);

// The format a camera opens with when the user leaves the choice to the
// program: the recommended one of `formats` (formats.h), never the back end's
// own choice. Given no format, Qt 6.4's FFmpeg back end opened a 4K camera at
// 320 × 180.
QCameraFormat formatInsteadOfBackendChoice(const QList<QCameraFormat> &formats);

// The frame rate a frame format carries, and setting it. Qt 6.8 renamed
// QVideoFrameFormat's frameRate to streamFrameRate and deprecated the old
// name, which Qt 6.4 alone has.
qreal streamFrameRateOf(const QVideoFrameFormat &format);
void setStreamFrameRateOf(QVideoFrameFormat &format, qreal rate);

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
// when it falls behind (capture/gstreamerh264encoder.h), is registered for it
// to pick. Does nothing with other back ends. Returns false where the 4:2:0
// encoder could not be provided.
bool preparePlayableH264Encoder();

// Ends, with an error, a recording whose stop has not finished. Qt's GStreamer
// back end (6.4, 6.8) finishes a stop only when the end of the stream reaches
// the file, and the recorder's destructor waits for that without a limit: a
// stream that never ends would freeze the window for good. The file keeps what
// was written up to then. Does nothing with other back ends.
void abortUnfinishedRecording();

// Whether a recording may start now, with the camera running (`cameraActive`)
// and its first frame shown (`frameShown`); otherwise it waits for that frame.
// With Qt's GStreamer back end a recorder started before its camera delivered
// anything never finishes stopping, and destroying it then blocks the window
// for good.
bool recordingCanStartNow(bool cameraActive, bool frameShown);

// Whether a recording took the camera's stream down as it started: after its
// first moments it is still recording, has recorded nothing and the preview
// stands still (`previewMoves` false). Qt 6.4's GStreamer back end links a new
// recording into the running stream while the recording's elements are still
// starting; a frame that arrives in that moment stops the stream for good,
// preview included, and nothing reaches the file. A camera that stalls looks
// the same. Such a recording is stopped and the stream restarted.
bool recordingStoppedTheStream(QMediaRecorder::RecorderState state, qint64 recordedDuration, bool previewMoves);

// Whether a recorder error arrives after the recording it belongs to has
// ended and the window has said how (outcomeShown): such an error is not the
// recording's to report. Qt's GStreamer back end (6.4, 6.8) reports every
// error of the capture pipeline through the recorder; after a camera is
// pulled out, the camera's later errors ("Internal data stream error",
// "Cannot identify device") would hide what became of the recording.
bool isLateRecorderError(QMediaRecorder::RecorderState state, bool outcomeShown);

// The file a finished recording is in, under the name that was asked for.
// Qt 6.4's FFmpeg back end writes to the percent-encoded form of the path it
// was given (录像_….mp4 becomes %E5%BD%95…_….mp4); such a file is renamed to
// the requested name. Returns the requested path either way.
QString claimRecordedFile(const QString &requestedPath);

// Whether a recording asked for at `requestedPath` is on disk, under that
// name or under the percent-encoded one claimRecordedFile takes it from.
bool recordedFileExists(const QString &requestedPath);

// `image` as PNG, or empty when it cannot be encoded. Encoded in memory: Qt's
// PNG writer leaks its row buffer when libpng reports a write error (seen on
// Qt 6.4 with a full disk), and a write to memory cannot fail that way.
QByteArray encodedPng(const QImage &image);

// Writes out what `file` still buffers, before its commit; false (with the
// temporary file discarded) when that fails. Qt 6.4's QSaveFile::commit()
// ignores a failed flush of its last buffered block: on a full disk it renamed
// a cut or empty file over the target and reported success (measured with
// Qt 6.4.2; 6.8's commit() checks it). A flush of our own sees the failure on
// every version.
bool flushBeforeCommit(QSaveFile &file);

// Kept in their own seam, which links Qt Core alone: the V4L2 hardware
// controls take a camera id as its node path, which is how Qt's FFmpeg back
// end (6.4 and later, Linux) names a camera (hardware/v4l2/v4l2cameracontrols.cpp).
