#pragma once

// The one place that decides where CoreMediaIO comes from: the SDK on Apple
// platforms, our in-memory stand-in elsewhere, so the back end above it
// compiles unchanged on every platform.

#if defined(__APPLE__)
#include <CoreAudio/CoreAudioTypes.h> // AudioValueRange, the native range's type
#include <CoreFoundation/CoreFoundation.h>
#include <CoreMediaIO/CMIOHardware.h>
#else
#include "standin/coremediaiostandin.h"
#endif
