#pragma once

// The rules that exist for one Qt version or one media back end. Each says the
// Qt version, the back end and the symptom it prevents; the code elsewhere
// reads the same on every Qt.

#include <QString>
#include <QStringList>

class QVideoFrame;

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
// (there the encoder of recordingsupport.h converts). True on Qt 6.8 and later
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
