#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>

// A copy of a video frame in NV12 (4:2:0: a full-size luma plane and one
// plane of interleaved blue and red chroma at half width and height), with the
// source's size and colour description, and the given stream frame rate (the
// source's when 0). YUV sources (packed 4:2:2 YUYV/UYVY, planar 4:2:2, planar
// and semi-planar 4:2:0) are copied sample by sample, chroma of two rows
// averaged; MJPEG is decoded from the mapped bytes and RGB or grey read from
// them, both through BT.601 limited range. An odd last row or column of chroma
// is dropped. Returns an invalid frame when the source cannot be read, or its
// planes hold fewer bytes than its format and size need.
//
// Any other format is converted with QVideoFrame::toImage, which may render
// through a graphics context of the calling thread (on Qt 6.8 it creates one
// per thread, with an offscreen surface that only the GUI thread may create,
// and shares an unguarded shader cache between threads): for such a format
// the caller on another thread passes `sourceImage`, the source's toImage made
// on the GUI thread, and nv12Copy uses that instead.
QVideoFrame nv12Copy(const QVideoFrame &source, qreal streamFrameRate = 0, const QImage &sourceImage = QImage());

// Whether nv12Copy reads frames of this format without QVideoFrame::toImage,
// so that it may copy them on any thread.
bool nv12CopyReadsDirectly(QVideoFrameFormat::PixelFormat format);
