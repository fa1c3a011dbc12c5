#pragma once

#include "nativecameracontrols.h"

#include <QString>

// The name a control's row shows: translated for the twelve known keys
// ("Gamma" stays as it is), the descriptor's own label for any other key.
QString controlDisplayName(const NativeControlDescriptor &descriptor);

// Zoom and focus go to the lens group; every other control is a colour or
// exposure control.
bool isLensControl(int key);
