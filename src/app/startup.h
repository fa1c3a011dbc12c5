#pragma once

class QApplication;

// What the program sets up around its window, in three steps that main() and
// the benchmark both take, so the window the benchmark measures starts as the
// one users get. The command line is main()'s alone: it is read between the
// second step, whose names its messages show, and the third.

// Before the application object and any thread exist.
void prepareProcess();

// First thing once the application object exists: the names that select the
// settings store and that messages show, and the desktop entry Wayland
// compositors and task bars match the window to, for its icon and name.
void setApplicationIdentity();

// How prepareApplication leaves Qt's conversion of preview frames.
enum class FrameConversion {
    // The program's choice: off OpenGL where it is a software rasteriser.
    Decided,
    // Whatever the platform offers, for the benchmark to compare with.
    AsPlatformOffers,
};

// Before the window: the media back end, the display language, style, icon,
// style sheet and the frame conversion. The translator belongs to `app`.
void prepareApplication(QApplication &app, FrameConversion conversion = FrameConversion::Decided);
