#include "capture/nv12frames.h"

#include "app/mediabackend.h"

#include <QImage>
#include <QtGlobal>
#include <QVideoFrameFormat>

#include <cstring>

namespace {
struct Nv12Planes
{
    uchar *luma;
    int lumaStride;
    uchar *chroma;
    int chromaStride;
};

// Packed 4:2:2, two pixels in four bytes: Y0 U Y1 V (YUYV) or U Y0 V Y1 (UYVY).
void packed422ToNv12(const uchar *source, int sourceStride, int width, int height, bool lumaFirst,
                     const Nv12Planes &target)
{
    const int lumaAt = lumaFirst ? 0 : 1;
    const int blueAt = lumaFirst ? 1 : 0;
    const int redAt = lumaFirst ? 3 : 2;
    for (int y = 0; y < height; ++y) {
        const uchar *row = source + y * sourceStride;
        uchar *luma = target.luma + y * target.lumaStride;
        for (int x = 0; x < width; ++x)
            luma[x] = row[2 * x + lumaAt];
    }
    for (int y = 0; y + 1 < height; y += 2) {
        const uchar *upper = source + y * sourceStride;
        const uchar *lower = upper + sourceStride;
        uchar *chroma = target.chroma + (y / 2) * target.chromaStride;
        for (int pair = 0; pair < width / 2; ++pair) {
            const int at = 4 * pair;
            chroma[2 * pair] = uchar((upper[at + blueAt] + lower[at + blueAt] + 1) >> 1);
            chroma[2 * pair + 1] = uchar((upper[at + redAt] + lower[at + redAt] + 1) >> 1);
        }
    }
}

void copyRows(const uchar *source, int sourceStride, uchar *target, int targetStride, int bytes, int rows)
{
    for (int y = 0; y < rows; ++y)
        std::memcpy(target + y * targetStride, source + y * sourceStride, size_t(bytes));
}

// Planar 4:2:0 with separate blue and red planes (I420; YV12 has them swapped).
void planar420ToNv12(const QVideoFrame &source, int width, int height, bool redFirst, const Nv12Planes &target)
{
    copyRows(source.bits(0), source.bytesPerLine(0), target.luma, target.lumaStride, width, height);
    const int blue = redFirst ? 2 : 1;
    const int red = redFirst ? 1 : 2;
    for (int y = 0; y < height / 2; ++y) {
        const uchar *blueRow = source.bits(blue) + y * source.bytesPerLine(blue);
        const uchar *redRow = source.bits(red) + y * source.bytesPerLine(red);
        uchar *chroma = target.chroma + y * target.chromaStride;
        for (int x = 0; x < width / 2; ++x) {
            chroma[2 * x] = blueRow[x];
            chroma[2 * x + 1] = redRow[x];
        }
    }
}

// BT.601, limited range, in 8-bit fixed point.
void imageToNv12(const QImage &image, int width, int height, const Nv12Planes &target)
{
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uchar *luma = target.luma + y * target.lumaStride;
        for (int x = 0; x < width; ++x) {
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            luma[x] = uchar(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        }
    }
    for (int y = 0; y + 1 < height; y += 2) {
        const auto *upper = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *lower = reinterpret_cast<const QRgb *>(image.constScanLine(y + 1));
        uchar *chroma = target.chroma + (y / 2) * target.chromaStride;
        for (int x = 0; x + 1 < width; x += 2) {
            const int r = qRed(upper[x]) + qRed(upper[x + 1]) + qRed(lower[x]) + qRed(lower[x + 1]);
            const int g = qGreen(upper[x]) + qGreen(upper[x + 1]) + qGreen(lower[x]) + qGreen(lower[x + 1]);
            const int b = qBlue(upper[x]) + qBlue(upper[x + 1]) + qBlue(lower[x]) + qBlue(lower[x + 1]);
            // Sums of four pixels: a shift by 10 instead of 8 averages them.
            chroma[x] = uchar(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
            chroma[x + 1] = uchar(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
        }
    }
}
} // namespace

QVideoFrame nv12Copy(const QVideoFrame &source, qreal streamFrameRate)
{
    if (!source.isValid())
        return {};
    const QVideoFrameFormat sourceFormat = source.surfaceFormat();
    const QSize size = source.size();
    QVideoFrameFormat format(size, QVideoFrameFormat::Format_NV12);
    setStreamFrameRateOf(format, streamFrameRate > 0 ? streamFrameRate : streamFrameRateOf(sourceFormat));

    const QVideoFrameFormat::PixelFormat pixelFormat = source.pixelFormat();
    const bool sampleBySample = pixelFormat == QVideoFrameFormat::Format_YUYV
            || pixelFormat == QVideoFrameFormat::Format_UYVY || pixelFormat == QVideoFrameFormat::Format_NV12
            || pixelFormat == QVideoFrameFormat::Format_YUV420P || pixelFormat == QVideoFrameFormat::Format_YV12;
    if (sampleBySample) {
        format.setColorSpace(sourceFormat.colorSpace());
        format.setColorRange(sourceFormat.colorRange());
        format.setColorTransfer(sourceFormat.colorTransfer());
    } else {
        format.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
        format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    }

    QVideoFrame target(format);
    if (!target.map(QVideoFrame::WriteOnly))
        return {};
    const Nv12Planes planes{ target.bits(0), target.bytesPerLine(0), target.bits(1), target.bytesPerLine(1) };
    const int width = size.width();
    const int height = size.height();
    bool converted = true;
    if (sampleBySample) {
        QVideoFrame mapped(source);
        if (!mapped.map(QVideoFrame::ReadOnly)) {
            converted = false;
        } else {
            switch (pixelFormat) {
            case QVideoFrameFormat::Format_YUYV:
            case QVideoFrameFormat::Format_UYVY:
                packed422ToNv12(mapped.bits(0), mapped.bytesPerLine(0), width, height,
                                pixelFormat == QVideoFrameFormat::Format_YUYV, planes);
                break;
            case QVideoFrameFormat::Format_NV12:
                copyRows(mapped.bits(0), mapped.bytesPerLine(0), planes.luma, planes.lumaStride, width, height);
                copyRows(mapped.bits(1), mapped.bytesPerLine(1), planes.chroma, planes.chromaStride, width / 2 * 2,
                         height / 2);
                break;
            default:
                planar420ToNv12(mapped, width, height, pixelFormat == QVideoFrameFormat::Format_YV12, planes);
                break;
            }
            mapped.unmap();
        }
    } else {
        const QImage image = source.toImage().convertToFormat(QImage::Format_RGB32);
        if (image.size() != size)
            converted = false;
        else
            imageToNv12(image, width, height, planes);
    }
    target.unmap();
    if (!converted)
        return {};
    target.setStartTime(source.startTime());
    target.setEndTime(source.endTime());
    return target;
}
