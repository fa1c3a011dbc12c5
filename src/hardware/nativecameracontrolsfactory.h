#pragma once

// Where the window gets its hardware-control back end from.

#include "nativecameracontrols.h"

#include <functional>
#include <memory>

// The platform's back end, or an empty pointer where the platform has none.
std::unique_ptr<NativeCameraControls> createNativeCameraControls();

// Lets a test put another back end behind createNativeCameraControls();
// an empty function restores the platform's own.
using NativeCameraControlsFactory = std::function<std::unique_ptr<NativeCameraControls>()>;
void setNativeCameraControlsFactory(NativeCameraControlsFactory factory);
