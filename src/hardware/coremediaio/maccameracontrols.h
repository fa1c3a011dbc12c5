#pragma once

#include "hardware/nativecameracontrols.h"

#include <memory>

// The CoreMediaIO back end: the camera's feature controls, matched to the Qt
// camera by the device UID, or by the device name where no UID matches.
std::unique_ptr<NativeCameraControls> createMacCameraControls();
