#include "videoframes.h"

#include <QVideoFrameFormat>

#include <cstring>

QVideoFrame videoFrameFromImage(const QImage &source)
{
    // QImage::Format_RGB32 is 0xffRRGGBB per pixel, which little-endian memory
    // holds as B, G, R, X.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRX8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const int rowBytes = image.width() * 4;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), size_t(rowBytes));
    frame.unmap();
    return frame;
}
