#include "capture/recordingsupport.h"

#ifdef ORVANTA_HAVE_GSTREAMER_ENCODER
#include "capture/gstreamerh264encoder.h"
#endif

#include <QFile>
#include <QList>
#include <QUrl>

QString recordingElapsedText(qint64 milliseconds)
{
    const qint64 hours = milliseconds / 3600000;
    const qint64 minutes = (milliseconds / 60000) % 60;
    const qint64 seconds = (milliseconds / 1000) % 60;
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
            .arg(hours, 2, 10, zero)
            .arg(minutes, 2, 10, zero)
            .arg(seconds, 2, 10, zero);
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

QString claimRecordedFile(const QString &requestedPath)
{
    if (requestedPath.isEmpty() || QFile::exists(requestedPath))
        return requestedPath;
    const QString encodedPath = QUrl::fromLocalFile(requestedPath).path(QUrl::FullyEncoded);
    if (encodedPath != requestedPath && QFile::exists(encodedPath))
        QFile::rename(encodedPath, requestedPath);
    return requestedPath;
}
