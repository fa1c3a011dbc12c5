#pragma once

class QWidget;

// The recording section of the benchmark, measured in a child process on the
// real window once its preview runs: the preview alone for `seconds`, then the
// same preview while recording for `seconds`, then the file the recording
// left. Prints "RESULT key value" lines (CPU per frame of each, the encoder's
// share, frames and length of the file); returns the child's exit code.
int measureRecording(QWidget &window, int seconds);
