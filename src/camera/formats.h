#pragma once

// The rules behind the format list: its order, its row texts and the
// conservative format a struggling camera falls back to.

#include <QCameraFormat>
#include <QList>
#include <QSize>
#include <QString>

// Larger pictures first; within one pixel count, higher frame rates first.
bool formatComesFirst(const QCameraFormat &a, const QCameraFormat &b);

QList<QCameraFormat> sortedFormats(QList<QCameraFormat> formats);

// "1920 × 1080   30 fps": size and the maximum frame rate without decimals.
QString cameraFormatLabel(QSize resolution, float maxFrameRate);
QString cameraFormatLabel(const QCameraFormat &format);

// Distance from a 1920 × 1080 picture, with a heavy penalty above 30.5 fps.
quint32 stableFormatScore(QSize resolution, float maxFrameRate);
quint32 stableFormatScore(const QCameraFormat &format);

// The lowest-scoring format in the device's own order (the earliest on a
// tie), or a null format when there is none.
QCameraFormat closestStableFormat(const QList<QCameraFormat> &formats);
