#pragma once

#include <functional>

class QSettings;

// Makes the writes of `write` on the application's settings store, syncs them
// and tells whether they reached the file: false when it could not be written
// (a full or read-only disk, a folder in its place), whatever the file held
// before, garbage included.
bool writeSettings(const std::function<void(QSettings &)> &write);
