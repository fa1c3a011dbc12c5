#pragma once

#include "nativecameracontrols.h"

#include <QString>

// The name a control's row shows: translated for the twelve named keys
// ("Gamma" stays as it is), the driver's own name for any other control.
QString controlDisplayName(const NativeControlDescriptor &descriptor);

// Zoom and focus go to the lens group; every other named control is a colour
// or exposure control.
bool isLensControl(int key);
