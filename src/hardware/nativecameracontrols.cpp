#include "nativecameracontrols.h"

#if defined(ORVANTA_HAVE_COREMEDIAIO_BACKEND)
#include "maccameracontrols.h"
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

QString controlLabel(int key)
{
    for (const ControlSpec &spec : controlSpecs) {
        if (spec.key == key)
            return QString::fromUtf8(spec.label);
    }
    return {};
}

bool offersControl(const QList<NativeControlDescriptor> &controls, int key)
{
    for (const NativeControlDescriptor &descriptor : controls) {
        if (descriptor.key == key)
            return true;
    }
    return false;
}

void setNativeCameraControlsFactory(NativeCameraControlsFactory factory)
{
    factoryOverride() = std::move(factory);
}

std::unique_ptr<NativeCameraControls> createNativeCameraControls()
{
    if (factoryOverride())
        return factoryOverride()();
#if defined(Q_OS_MACOS) && defined(ORVANTA_HAVE_COREMEDIAIO_BACKEND)
    return createMacCameraControls();
#elif defined(ORVANTA_HAVE_V4L2_BACKEND)
    return createV4l2CameraControls();
#else
    return nullptr;
#endif
}
