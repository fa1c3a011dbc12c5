#include "keepsettings.h"

bool keepsBeingUndone(QList<qint64> &undoTimesMs, qint64 nowMs)
{
    undoTimesMs.removeIf([nowMs](qint64 time) { return nowMs - time >= keptControlUndoWindowMs; });
    undoTimesMs.append(nowMs);
    return undoTimesMs.size() >= keptControlUndoLimit;
}
