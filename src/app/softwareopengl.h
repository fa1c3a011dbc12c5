#pragma once

#include <QByteArray>
#include <QString>

// Whether an OpenGL renderer string (GL_RENDERER) names a software rasteriser,
// as virtual machines and remote desktops without a GPU offer: Mesa's
// llvmpipe, softpipe and swrast, and the generic software renderers of other
// drivers.
bool isSoftwareOpenGLRenderer(const QByteArray &renderer);

// Whether a Linux device folder ("/dev") holds a node through which OpenGL can
// reach a GPU: a DRM node under dri/ or an NVIDIA node. Without one, Mesa can
// only rasterise in software.
bool hasGpuDeviceNodes(const QString &deviceFolder);

// The GL_RENDERER string of a short-lived probe context; empty when the
// platform offers no OpenGL. Needs the application object.
QByteArray openGLRendererName();

// Qt Multimedia turns every preview frame into an image through OpenGL when it
// can; on a software rasteriser that costs several times the CPU conversion
// and drops frames. Makes Qt take the CPU path there; GPUs are left alone.
// Call after the application object exists, before the first window.
void avoidSoftwareOpenGLVideoConversion();
