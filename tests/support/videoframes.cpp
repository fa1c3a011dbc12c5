/*
 * Makes test pictures and video frames with known colours, and reads colours and positions back
 * out of images. The corner order of quadrantColours matches the layout quadrantImage paints, and
 * the rectangle from pictureArea can serve as its area.
 */
#include "videoframes.h"

#include <QPainter>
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
    // Copied row by row because the frame's bytesPerLine may exceed rowBytes through padding.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), size_t(rowBytes));
    frame.unmap();
    return frame;
}

QImage quadrantImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    // The right and bottom parts take the remainder, so odd sizes leave no unpainted edge: width 5
    // splits into 2 and 3.
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::yellow);
    return image;
}

QList<QRgb> quadrantColours(const QImage &image, const QRect &area)
{
    const int x1 = area.left() + area.width() / 4;
    const int x2 = area.left() + area.width() * 3 / 4;
    const int y1 = area.top() + area.height() / 4;
    const int y2 = area.top() + area.height() * 3 / 4;
    QList<QRgb> colours;
    // The mask drops alpha, so red reads as 0xff0000 whatever the image's format.
    for (const QPoint &point : { QPoint(x1, y1), QPoint(x2, y1), QPoint(x1, y2), QPoint(x2, y2) })
        colours.append(image.pixel(point) & 0xffffff);
    return colours;
}

QRect pictureArea(const QImage &screenshot)
{
    // One pixel near the left edge, at mid-height, stands for the whole background, so the picture
    // must not cover it. With no differing pixel the result is a null rectangle.
    const QRgb background = screenshot.pixel(2, screenshot.height() / 2);
    QRect area;
    for (int y = 0; y < screenshot.height(); ++y) {
        for (int x = 0; x < screenshot.width(); ++x) {
            if (screenshot.pixel(x, y) != background)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}
