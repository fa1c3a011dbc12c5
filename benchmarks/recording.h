#pragma once

class QWidget;

// The recording section of the benchmark, measured in a child process on the
// real window once its preview runs: the preview alone for `seconds`, then the
// same preview while recording for `seconds`, then the file the recording
// left. Prints "RESULT key value" lines (CPU per frame of each, the encoder's
// share, frames and length of the file); returns the child's exit code.
int measureRecording(QWidget &window, int seconds);

// The cost of the NV12 copy the window makes of each camera frame where the
// back end records from it (recordingframefeed.h), on this thread, over
// `frames` 1080p frames of a YUYV, an NV12, an MJPEG and an RGB camera.
// Prints "RESULT nv12_copy_ms_<source> value" lines; returns the exit code.
int measureNv12Copies(int frames);

// The names of the sources measureNv12Copies reports, in its order.
const char *const nv12CopySources[] = { "YUYV", "NV12", "MJPEG", "RGB" };
