#pragma once

#include "nativecameracontrols.h"

#include <memory>

// The CoreMediaIO back end: the camera's feature controls, matched to the Qt
// camera by the device name.
std::unique_ptr<NativeCameraControls> createMacCameraControls();
