#pragma once

#include <QVideoFrame>

// A copy of a video frame in NV12 (4:2:0: a full-size luma plane and one
// plane of interleaved blue and red chroma at half width and height), with the
// source's size and colour description, and the given stream frame rate (the
// source's when 0). Packed 4:2:2 (YUYV,
// UYVY) and planar 4:2:0 sources are copied sample by sample, chroma of two
// rows averaged; anything else (MJPEG, RGB) goes through QVideoFrame::toImage
// and BT.601 limited range. An odd last row or column of chroma is dropped.
// Returns an invalid frame when the source cannot be read.
QVideoFrame nv12Copy(const QVideoFrame &source, qreal streamFrameRate = 0);
