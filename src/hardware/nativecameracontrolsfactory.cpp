#include "nativecameracontrolsfactory.h"

#if defined(ORVANTA_HAVE_COREMEDIAIO_BACKEND)
#include "coremediaio/maccameracontrols.h"
#endif
#if defined(ORVANTA_HAVE_V4L2_BACKEND)
#include "v4l2/v4l2cameracontrols.h"
#endif

namespace {
NativeCameraControlsFactory &factoryOverride()
{
    static NativeCameraControlsFactory factory;
    return factory;
}
} // namespace

void setNativeCameraControlsFactory(NativeCameraControlsFactory factory)
{
    factoryOverride() = std::move(factory);
}

std::unique_ptr<NativeCameraControls> createNativeCameraControls()
{
    if (factoryOverride())
        return factoryOverride()();
#if defined(ORVANTA_HAVE_COREMEDIAIO_BACKEND)
    return createMacCameraControls();
#elif defined(ORVANTA_HAVE_V4L2_BACKEND)
    return createV4l2CameraControls();
#else
    return nullptr;
#endif
}
