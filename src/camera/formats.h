#pragma once

// The rules behind the format list: its order, its row texts, the format the
// automatic row stands for and the conservative format a struggling camera
// falls back to.

#include <QCameraFormat>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVideoFrameFormat>

// Larger pictures first; within one pixel count, higher frame rates first.
bool formatComesFirst(const QCameraFormat &a, const QCameraFormat &b);

QList<QCameraFormat> sortedFormats(QList<QCameraFormat> formats);

// "1920 × 1080   30 fps": size and the maximum frame rate without decimals.
QString cameraFormatLabel(QSize resolution, float maxFrameRate);
QString cameraFormatLabel(const QCameraFormat &format);

// What the automatic choice and the row texts look at in a format.
struct FormatTraits
{
    QSize resolution;
    float minFrameRate = 0;
    float maxFrameRate = 0;
    QVideoFrameFormat::PixelFormat pixelFormat = QVideoFrameFormat::Format_Invalid;
};
FormatTraits formatTraits(const QCameraFormat &format);

// The pixel format as cameras name it ("YUYV", "NV12", "MJPEG"); empty when
// Qt does not know it.
QString pixelFormatName(QVideoFrameFormat::PixelFormat pixelFormat);

// One text per format, in the same order: the size-and-rate label, and for
// formats whose labels read alike, what tells them apart (the pixel format,
// else the range of frame rates).
QStringList distinctFormatLabels(const QList<FormatTraits> &formats);
QStringList distinctFormatLabels(const QList<QCameraFormat> &formats);

// The format "自动（推荐）" stands for: the largest picture at 30 fps or more
// (at the lowest such rate, uncompressed before compressed), else the fastest
// format at its largest picture; the earliest on a tie; -1 when there is none.
qsizetype recommendedFormatIndex(const QList<FormatTraits> &formats);
QCameraFormat recommendedFormat(const QList<QCameraFormat> &formats);

// Distance from a 1920 × 1080 picture, with a heavy penalty above 30.5 fps.
quint32 stableFormatScore(QSize resolution, float maxFrameRate);
quint32 stableFormatScore(const QCameraFormat &format);

// The lowest-scoring format in the device's own order (the earliest on a
// tie), or a null format when there is none.
QCameraFormat closestStableFormat(const QList<QCameraFormat> &formats);
