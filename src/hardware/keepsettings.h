#pragma once

#include <QList>
#include <QtGlobal>

// How often a kept control may be undone from outside before the window stops
// writing the preset's value back: a device or program that undoes every
// write would otherwise be fought in a loop.
inline constexpr int keptControlUndoLimit = 3;
inline constexpr qint64 keptControlUndoWindowMs = 10000;

// Records an outside undo of a kept control at nowMs (a monotonic clock) in
// undoTimesMs, forgetting the ones older than the window, and tells whether
// the control has now been undone keptControlUndoLimit times within it.
bool keepsBeingUndone(QList<qint64> &undoTimesMs, qint64 nowMs);
