#pragma once

class QCoreApplication;

// The command line a terminal user expects: --help and --version print their
// answer and end the process; an option nothing knows ends it with a message.

// Called before the application object exists. When the arguments ask for
// help or the version, prints the answer and ends the process without
// opening a window, so both work without a display; returns otherwise.
void answerHelpAndVersion(int argc, char *argv[]);

// Called once the application object has taken Qt's own options (-platform,
// -style, ...) out of the arguments: ends the process with a message when an
// unknown option is left.
void rejectUnknownOptions(const QCoreApplication &app);
