#include "app/softwareopengl.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QtGui/qtguiglobal.h>

#if QT_CONFIG(opengl)
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#endif

bool isSoftwareOpenGLRenderer(const QByteArray &renderer)
{
    const QByteArray name = renderer.toLower();
    for (const char *software : { "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
                                  "gdi generic", "microsoft basic render" }) {
        if (name.contains(software))
            return true;
    }
    return false;
}

bool hasGpuDeviceNodes(const QString &deviceFolder)
{
    const QDir devices(deviceFolder);
    const QDir dri(devices.filePath(QStringLiteral("dri")));
    if (!dri.entryList({ QStringLiteral("card*"), QStringLiteral("renderD*") }, QDir::System | QDir::Files).isEmpty())
        return true;
    return !devices.entryList({ QStringLiteral("nvidia[0-9]*") }, QDir::System | QDir::Files).isEmpty();
}

QByteArray openGLRendererName()
{
#if QT_CONFIG(opengl)
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QByteArray name(renderer);
    context.doneCurrent();
    return name;
#else
    return {};
#endif
}

void avoidSoftwareOpenGLVideoConversion()
{
#if defined(Q_OS_DARWIN) || defined(Q_OS_WIN)
    // Qt Multimedia converts through Metal or Direct3D there, not OpenGL.
#else
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    // Qt Multimedia's frame conversion and widget windows both stay off
    // OpenGL under this attribute; the widgets here never draw through OpenGL.
#if defined(Q_OS_LINUX)
    // No GPU node at all: decided without a probe, which would load the
    // software rasteriser (tens of MiB) only to find it.
    if (!hasGpuDeviceNodes(QStringLiteral("/dev"))) {
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
        return;
    }
#endif
    if (isSoftwareOpenGLRenderer(openGLRendererName()))
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
#endif
}
