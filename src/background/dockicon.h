#pragma once

// macOS: whether the program has a Dock icon (and a menu bar of its own). While
// only the background keeper runs it has none, and it comes back with the
// window (the application's activation policy). Elsewhere this does nothing:
// a program without windows shows nowhere but in the tray.
void showInDock(bool shown);
