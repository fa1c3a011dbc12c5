#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QVideoFrame>

// A video frame holding a copy of an image's pixels (Qt 6.4 cannot wrap a
// QImage in a QVideoFrame by itself).
QVideoFrame videoFrameFromImage(const QImage &image);

// Four quadrants of four colours (red, green / blue, yellow): any mirror,
// flip or turn shows in where each colour ends up.
QImage quadrantImage(int width, int height);

// Colours at the centres of the four quadrants of an area of an image:
// top-left, top-right, bottom-left, bottom-right.
QList<QRgb> quadrantColours(const QImage &image, const QRect &area);

// The part of a screenshot of the preview that is not its background.
QRect pictureArea(const QImage &screenshot);
