#pragma once

// The one place that decides where CoreMediaIO comes from: the SDK on Apple
// platforms; elsewhere the tests' in-memory stand-in (tests/support/coremediaio),
// so the back end above it compiles unchanged for its tests.

#if defined(__APPLE__)
#include <CoreAudio/CoreAudioTypes.h> // AudioValueRange, the native range's type
#include <CoreFoundation/CoreFoundation.h>
#include <CoreMediaIO/CMIOHardware.h>
#else
#include "coremediaiostandin.h"
#endif
