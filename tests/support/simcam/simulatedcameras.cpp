#include "simulatedcameras.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#ifdef ORVANTA_SIMCAM_WITH_GSTREAMER
#include <gst/gst.h>
#endif

namespace {
constexpr char environmentName[] = "ORVANTA_SIMCAM";
[[maybe_unused]] constexpr char providerName[] = "orvantasimcamprovider";

#ifdef ORVANTA_SIMCAM_WITH_GSTREAMER
// The provider is a singleton of its factory, shared with Qt's device monitor;
// this only borrows a reference for one call.
class Provider
{
public:
    Provider()
    {
        // Qt initialises GStreamer when it first needs it; a test may come first.
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        m_provider = gst_device_provider_factory_get_by_name(providerName);
    }
    ~Provider()
    {
        if (m_provider)
            gst_object_unref(m_provider);
    }
    Provider(const Provider &) = delete;
    Provider &operator=(const Provider &) = delete;

    GstDeviceProvider *get() const { return m_provider; }

private:
    GstDeviceProvider *m_provider = nullptr;
};

template<typename... Args>
bool emitAction(const char *signal, Args... args)
{
    Provider provider;
    if (!provider.get())
        return false;
    gboolean done = FALSE;
    g_signal_emit_by_name(provider.get(), signal, args..., &done);
    return done;
}
#endif
} // namespace

QString SimulatedCamera::configEntry() const
{
    QStringList fields{name};
    if (isDefault)
        fields << QStringLiteral("default");
    if (!formats.isEmpty())
        fields << formats.join(QLatin1Char(','));
    if (stalled)
        fields << QStringLiteral("stall");
    if (!description.isEmpty())
        fields << QStringLiteral("description=") + description;
    if (photography)
        fields << QStringLiteral("photography");
    return fields.join(QLatin1Char('|'));
}

void SimulatedCameras::setCamerasAtStart(const QList<SimulatedCamera> &cameras)
{
    QStringList entries;
    for (const SimulatedCamera &camera : cameras)
        entries << camera.configEntry();
    qputenv(environmentName, entries.join(QLatin1Char(';')).toUtf8());
}

void SimulatedCameras::useOwnRegistry()
{
    const QString shared = qEnvironmentVariable("GST_REGISTRY");
    const QString folder = shared.isEmpty() ? QDir::tempPath() : QFileInfo(shared).absolutePath();
    // Before QCoreApplication exists the executable's name is only known here.
    QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    program = program.isEmpty() ? QStringLiteral("test") : QFileInfo(program).fileName();
    qputenv("GST_REGISTRY",
            QFile::encodeName(folder + QStringLiteral("/gst-registry-") + program + QStringLiteral(".bin")));
}

#ifdef ORVANTA_SIMCAM_WITH_GSTREAMER

bool SimulatedCameras::isAvailable()
{
    return Provider().get() != nullptr;
}

bool SimulatedCameras::plug(const SimulatedCamera &camera)
{
    return emitAction("plug", camera.configEntry().toUtf8().constData());
}

bool SimulatedCameras::unplug(const QString &name)
{
    return emitAction("unplug", name.toUtf8().constData());
}

bool SimulatedCameras::setStalled(const QString &name, bool stalled)
{
    return emitAction("set-stalled", name.toUtf8().constData(), gboolean(stalled ? TRUE : FALSE));
}

bool SimulatedCameras::fail(const QString &name)
{
    return emitAction("fail", name.toUtf8().constData());
}

qint64 SimulatedCameras::firstDroppedFrameTime(const QString &name)
{
    Provider provider;
    if (!provider.get())
        return -1;
    guint64 nanoseconds = GST_CLOCK_TIME_NONE;
    g_signal_emit_by_name(provider.get(), "first-dropped", name.toUtf8().constData(), &nanoseconds);
    return GST_CLOCK_TIME_IS_VALID(nanoseconds) ? qint64(nanoseconds / 1000) : -1;
}

bool SimulatedCameras::pullOut(const QString &name)
{
    return emitAction("pull-out", name.toUtf8().constData());
}

QString SimulatedCameras::pluggedCameras()
{
    Provider provider;
    if (!provider.get())
        return {};
    gchar *cameras = nullptr;
    g_object_get(provider.get(), "cameras", &cameras, nullptr);
    const QString result = QString::fromUtf8(cameras);
    g_free(cameras);
    return result;
}

#else

bool SimulatedCameras::isAvailable()
{
    return false;
}

bool SimulatedCameras::plug(const SimulatedCamera &)
{
    return false;
}

bool SimulatedCameras::unplug(const QString &)
{
    return false;
}

bool SimulatedCameras::setStalled(const QString &, bool)
{
    return false;
}

bool SimulatedCameras::fail(const QString &)
{
    return false;
}

qint64 SimulatedCameras::firstDroppedFrameTime(const QString &)
{
    return -1;
}

bool SimulatedCameras::pullOut(const QString &)
{
    return false;
}

QString SimulatedCameras::pluggedCameras()
{
    return {};
}

#endif

bool SimulatedCameras::plug(const QString &name, const QStringList &formats, bool isDefault, bool stalled)
{
    return plug(SimulatedCamera{name, formats, isDefault, stalled});
}
