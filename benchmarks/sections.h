#pragma once

// The benchmark's sections, one file each. A section has a child's side, one
// measurement in its own process that reports "RESULT key value" lines and
// returns the process's exit code, and the parent's side, which runs such
// children and prints the section's tables.

#include <QSize>
#include <QString>

struct Benchmark;

// preview.cpp: the window, the bare Qt floor and a plain GStreamer pipeline
// showing the same stream, for `seconds` each.
int childPreviewApp(int seconds);
int childPreviewFloor(int seconds, QSize viewportSize);
int childPreviewGst(int seconds, QSize viewportSize, const QString &format);
// "preview": every stream at the conversion asked for, with the reference.
void printPreviewSection(Benchmark &bench);
// "default": a few streams as a user of this machine gets them (auto).
void printDefaultPreviewSection(Benchmark &bench);

// handlers.cpp: the cost of the frame handlers, painting excluded.
int childHandlers();
void printHandlersSection(Benchmark &bench);

// startup.cpp: launch to the window shown and to its first frame on screen,
// against the floor's first frame.
int childStartup();
int childStartupFloor();
void printStartupSection(Benchmark &bench);

// snapshot.cpp: the window's snapshot against a bare PNG write of the frame.
int childSnapshot(int repeats);
void printSnapshotSection(Benchmark &bench);

// memory.cpp: resident memory over a preview and over unplug/plug cycles.
int childMemoryPreview(int seconds);
int childMemoryFloor(int seconds, QSize viewportSize);
int childMemoryPlug(int cycles, const QString &format);
void printMemorySection(Benchmark &bench);

// sessions.cpp: repeated session starts in one window.
int childSessions(int starts);
void printSessionsSection(Benchmark &bench);

// recording.cpp: the preview alone for `seconds`, then the same preview while
// recording, then the file the recording left (CPU per frame of each, the
// encoder's share, frames and length of the file).
int childRecording(int seconds);
// The cost of the NV12 copy the window makes of each camera frame where the
// back end records from it (recordingframefeed.h), on this thread, over
// `frames` 1080p frames of a YUYV, an NV12, an MJPEG and an RGB camera.
int childNv12Copies(int frames);
void printRecordingSection(Benchmark &bench);

// controls.cpp (Linux): binding a slow camera's controls, applying a preset and
// restoring, each request taking `delayMs` (the V4L2 device model): how long
// each took and how late the GUI thread's timers ran meanwhile.
int childControls(int delayMs);
void printControlsSection(Benchmark &bench);
// background.cpp: the program without its window (a start at login), idle
// with one camera's preset kept: resident memory, CPU, wake-ups.
int childBackgroundIdle(int seconds);
void printBackgroundSection(Benchmark &bench);
