#include "app/mediabackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QVideoFrame>
#include <QtGlobal>

namespace {
constexpr char backendVariable[] = "QT_MEDIA_BACKEND";
}

QString startupMediaBackend(const QString &namedBackend, const QStringList &pluginFolders)
{
#if defined(Q_OS_LINUX) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    if (!namedBackend.isEmpty())
        return {};
    for (const QString &folder : pluginFolders) {
        if (QFile::exists(QDir(folder).filePath(QStringLiteral("multimedia/libffmpegmediaplugin.so"))))
            return QStringLiteral("ffmpeg");
    }
#else
    Q_UNUSED(namedBackend)
    Q_UNUSED(pluginFolders)
#endif
    return {};
}

void chooseMediaBackend()
{
    const QString backend =
            startupMediaBackend(qEnvironmentVariable(backendVariable), QCoreApplication::libraryPaths());
    if (!backend.isEmpty())
        qputenv(backendVariable, backend.toUtf8());
}

bool recordsThroughFrameFeed(const QString &namedBackend, const QStringList &pluginFolders)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (!namedBackend.isEmpty())
        return namedBackend == QLatin1String("ffmpeg");
    for (const QString &folder : pluginFolders) {
        const QDir plugins(QDir(folder).filePath(QStringLiteral("multimedia")));
        if (!plugins.entryList({ QStringLiteral("*ffmpegmediaplugin*") }, QDir::Files).isEmpty())
            return true;
    }
    return false;
#else
    Q_UNUSED(namedBackend)
    Q_UNUSED(pluginFolders)
    return false;
#endif
}

bool recordsThroughFrameFeed()
{
    return recordsThroughFrameFeed(qEnvironmentVariable(backendVariable), QCoreApplication::libraryPaths());
}

bool isRepeatAfterCameraLeft(const QVideoFrame &frame, const QVideoFrame &lastBeforeClear)
{
    // Frames compare equal only when they share one buffer: the very frame.
    return frame.isValid() && frame == lastBeforeClear;
}
