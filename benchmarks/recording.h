#pragma once

class QTextStream;
class QWidget;

// The recording section of the benchmark, measured in a child process on the
// real window once its preview runs: the preview alone for `seconds`, then the
// same preview while recording for `seconds`, then the file the recording
// left. Prints "RESULT key value" lines (CPU per frame of each, the encoder's
// share, frames and length of the file); returns the child's exit code.
int measureRecording(QWidget &window, int seconds);

// The cost of the NV12 copy the window makes of each camera frame where the
// back end records from it (recordingframefeed.h): per 1080p frame of a
// YUYV, an NV12, an MJPEG and an RGB camera, on this thread, over `frames`
// frames, printed as rows of a table (ms per frame, share of a core at 30 fps).
void printNv12CopyCosts(QTextStream &out, int frames);
