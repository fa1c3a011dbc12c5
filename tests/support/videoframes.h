#pragma once

#include <QImage>
#include <QVideoFrame>

// A video frame holding a copy of an image's pixels (Qt 6.4 cannot wrap a
// QImage in a QVideoFrame by itself).
QVideoFrame videoFrameFromImage(const QImage &image);
