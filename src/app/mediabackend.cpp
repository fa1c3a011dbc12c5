#include "app/mediabackend.h"

#include "camera/formats.h"

#ifdef ORVANTA_HAVE_GSTREAMER_ENCODER
#include "capture/gstreamerh264encoder.h"
#endif

#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMediaCaptureSession>
#include <QSaveFile>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>

namespace {
constexpr char backendVariable[] = "QT_MEDIA_BACKEND";

// Whether a plugin folder holds the Qt Multimedia back end `backend`
// ("ffmpeg", "gstreamer"), on any platform's file naming.
bool holdsBackendPlugin(const QStringList &pluginFolders, const QString &backend)
{
    for (const QString &folder : pluginFolders) {
        const QDir plugins(QDir(folder).filePath(QStringLiteral("multimedia")));
        if (!plugins.entryList({ QLatin1Char('*') + backend + QStringLiteral("mediaplugin*") }, QDir::Files).isEmpty())
            return true;
    }
    return false;
}
} // namespace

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
    return holdsBackendPlugin(pluginFolders, QStringLiteral("ffmpeg"));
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

bool startsEachCameraInNewCaptureSession(const QString &namedBackend, const QStringList &pluginFolders)
{
    const QString gstreamer = QStringLiteral("gstreamer");
    if (!namedBackend.isEmpty())
        return namedBackend == gstreamer;
    if (!holdsBackendPlugin(pluginFolders, gstreamer))
        return false;
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    return true;
#else
    return !holdsBackendPlugin(pluginFolders, QStringLiteral("ffmpeg"));
#endif
}

bool startsEachCameraInNewCaptureSession()
{
    return startsEachCameraInNewCaptureSession(qEnvironmentVariable(backendVariable),
                                               QCoreApplication::libraryPaths());
}

bool isRepeatAfterCameraLeft(const QVideoFrame &frame, const QVideoFrame &lastBeforeClear)
{
    // Frames compare equal only when they share one buffer: the very frame.
    return frame.isValid() && frame == lastBeforeClear;
}

void startCameraInSession(QMediaCaptureSession &session, QCamera *camera)
{
    if (session.camera() != camera)
        session.setCamera(camera);
    camera->setActive(true);
}

void stopCameraInSession(QMediaCaptureSession &session, QCamera *camera)
{
    camera->setActive(false);
    session.setCamera(nullptr);
}

int rememberedCameraRow(const QList<QCameraDevice> &cameras, const QByteArray &lastId,
                        const QString &lastDescription)
{
    if (lastId.isEmpty())
        return -1;
    for (qsizetype row = 0; row < cameras.size(); ++row) {
        const QCameraDevice &camera = cameras.at(row);
        if (camera.id() == lastId && (lastDescription.isEmpty() || camera.description() == lastDescription))
            return int(row);
    }
    if (lastDescription.isEmpty())
        return -1;
    for (qsizetype row = 0; row < cameras.size(); ++row) {
        if (cameras.at(row).description() == lastDescription)
            return int(row);
    }
    return -1;
}

QCameraFormat formatInsteadOfBackendChoice(const QList<QCameraFormat> &formats)
{
    return recommendedFormat(formats);
}

qreal streamFrameRateOf(const QVideoFrameFormat &format)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    return format.streamFrameRate();
#else
    return format.frameRate();
#endif
}

void setStreamFrameRateOf(QVideoFrameFormat &format, qreal rate)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    format.setStreamFrameRate(rate);
#else
    format.setFrameRate(rate);
#endif
}

QMediaFormat playableRecordingFormat(const QMediaFormat &requested)
{
    QMediaFormat mpeg4(QMediaFormat::MPEG4);
    if (!mpeg4.supportedVideoCodecs(QMediaFormat::Encode).contains(QMediaFormat::VideoCodec::H264))
        return requested;
    mpeg4.setVideoCodec(QMediaFormat::VideoCodec::H264);
    return mpeg4;
}

bool preparePlayableH264Encoder()
{
#ifdef ORVANTA_HAVE_GSTREAMER_ENCODER
    return orvanta_register_gstreamer_h264_encoder() != 0;
#else
    return true;
#endif
}

void abortUnfinishedRecording()
{
#ifdef ORVANTA_HAVE_GSTREAMER_ENCODER
    orvanta_abort_gstreamer_recordings();
#endif
}

bool recordingCanStartNow(bool cameraActive, bool frameShown)
{
    return cameraActive && frameShown;
}

bool recordingStoppedTheStream(QMediaRecorder::RecorderState state, qint64 recordedDuration, bool previewMoves)
{
    return state == QMediaRecorder::RecordingState && recordedDuration <= 0 && !previewMoves;
}

bool isLateRecorderError(QMediaRecorder::RecorderState state, bool outcomeShown)
{
    return outcomeShown && state == QMediaRecorder::StoppedState;
}

namespace {
QString encodedRecordingPath(const QString &requestedPath)
{
    return QUrl::fromLocalFile(requestedPath).path(QUrl::FullyEncoded);
}
} // namespace

QString claimRecordedFile(const QString &requestedPath)
{
    if (requestedPath.isEmpty() || QFile::exists(requestedPath))
        return requestedPath;
    const QString encodedPath = encodedRecordingPath(requestedPath);
    if (encodedPath != requestedPath && QFile::exists(encodedPath))
        QFile::rename(encodedPath, requestedPath);
    return requestedPath;
}

bool recordedFileExists(const QString &requestedPath)
{
    return QFile::exists(requestedPath) || QFile::exists(encodedRecordingPath(requestedPath));
}

QByteArray encodedPng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "PNG").write(image))
        return {};
    return png;
}

bool flushBeforeCommit(QSaveFile &file)
{
    if (file.flush())
        return true;
    // Makes commit() discard the temporary file now.
    file.cancelWriting();
    file.commit();
    return false;
}
