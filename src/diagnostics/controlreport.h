#pragma once

#include "hardware/nativecameracontrols.h"

#include <QStringList>

// The report's lines for a camera's hardware controls: for each, in the
// camera's order, "Control<n>.<Key>: <value>" lines with its id, name, type,
// range, value, the value found at open, its mode and flags and, for a
// menu, its items. Keys are fixed and never translated.
QStringList controlReportLines(const QList<NativeControlDescriptor> &controls);
