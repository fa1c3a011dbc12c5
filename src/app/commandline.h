#pragma once

class QCoreApplication;

// The command line a terminal user expects: --help and --version print their
// answer and end the process; an option nothing knows ends it with a message.
// --background starts the program without its window, keeping the cameras'
// settings (how it starts at login).

namespace CommandLine {
// The option's name, as the login item passes it.
inline constexpr char backgroundOption[] = "background";
} // namespace CommandLine

struct StartOptions
{
    bool background = false;
};

// Called before the application object exists. When the arguments ask for
// help or the version, prints the answer and ends the process without
// opening a window, so both work without a display; returns otherwise.
void answerHelpAndVersion(int argc, char *argv[]);

// Called once the application object has taken Qt's own options (-platform,
// -style, ...) out of the arguments: ends the process with a message when an
// unknown option is left, and returns how to start otherwise.
StartOptions readStartOptions(const QCoreApplication &app);
