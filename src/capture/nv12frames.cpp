/*
 * Turns a video frame into a new NV12 frame. nv12Copy chooses a route by pixel format, maps the
 * target, has its two planes filled and then copies the timing over. YUV formats are only
 * rearranged or averaged, so they keep the source's colour description; everything else passes
 * through an RGB32 image and comes out as BT.601 limited range. On the routes that map the source,
 * plane sizes are checked before a pixel is read, and a failed step gives back an invalid frame.
 */
#include "capture/nv12frames.h"

#include "app/mediabackend.h"

#include <QImage>
#include <QtGlobal>
#include <QVideoFrameFormat>

#include <cstring>

namespace {
// Borrowed pointers into the mapped target frame, valid only until nv12Copy unmaps it. Strides are
// in bytes and may exceed the width. The chroma plane holds blue and red in turn, one pair for
// each 2 x 2 block of pixels.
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
    // Byte offsets within a four-byte group. Luma repeats every two bytes, so in UYVY pixel 3 has
    // its luma at 2 * 3 + 1 = 7, while blue and red occur once per group, at 0 and 2.
    const int lumaAt = lumaFirst ? 0 : 1;
    const int blueAt = lumaFirst ? 1 : 0;
    const int redAt = lumaFirst ? 3 : 2;
    for (int y = 0; y < height; ++y) {
        const uchar *row = source + y * sourceStride;
        uchar *luma = target.luma + y * target.lumaStride;
        for (int x = 0; x < width; ++x)
            luma[x] = row[2 * x + lumaAt];
    }
    // 4:2:2 has chroma on every row and NV12 on every second one, so two source rows merge into
    // one. The y + 1 test keeps the lower row inside the picture when the height is odd.
    for (int y = 0; y + 1 < height; y += 2) {
        const uchar *upper = source + y * sourceStride;
        const uchar *lower = upper + sourceStride;
        uchar *chroma = target.chroma + (y / 2) * target.chromaStride;
        for (int pair = 0; pair < width / 2; ++pair) {
            const int at = 4 * pair;
            // The added 1 rounds halves up: 100 and 101 give (201 + 1) >> 1 = 101. The sum is
            // computed as int, so two bytes cannot overflow.
            chroma[2 * pair] = uchar((upper[at + blueAt] + lower[at + blueAt] + 1) >> 1);
            chroma[2 * pair + 1] = uchar((upper[at + redAt] + lower[at + redAt] + 1) >> 1);
        }
    }
}

void copyRows(const uchar *source, int sourceStride, uchar *target, int targetStride, int bytes, int rows)
{
    // Row by row, because the two strides may differ; only the picture bytes are copied and the
    // padding at the end of a target row stays untouched.
    for (int y = 0; y < rows; ++y)
        std::memcpy(target + y * targetStride, source + y * sourceStride, size_t(bytes));
}

// Planar 4:2:0 with separate blue and red planes (I420; YV12 has them swapped).
void planar420ToNv12(const QVideoFrame &source, int width, int height, bool redFirst, const Nv12Planes &target)
{
    copyRows(source.bits(0), source.bytesPerLine(0), target.luma, target.lumaStride, width, height);
    // Plane numbers, not offsets: I420 stores blue in plane 1 and red in plane 2, YV12 the other
    // way round. The chroma already has NV12's resolution, so it is interleaved without averaging.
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

// Planar 4:2:2: blue and red planes at half width and full height.
void planar422ToNv12(const QVideoFrame &source, int width, int height, const Nv12Planes &target)
{
    copyRows(source.bits(0), source.bytesPerLine(0), target.luma, target.lumaStride, width, height);
    // Steps over two chroma rows at a time and averages them, since these planes have full height.
    // Only the vertical resolution is halved; the width is already that of NV12.
    for (int y = 0; y + 1 < height; y += 2) {
        const uchar *blueUpper = source.bits(1) + y * source.bytesPerLine(1);
        const uchar *blueLower = blueUpper + source.bytesPerLine(1);
        const uchar *redUpper = source.bits(2) + y * source.bytesPerLine(2);
        const uchar *redLower = redUpper + source.bytesPerLine(2);
        uchar *chroma = target.chroma + (y / 2) * target.chromaStride;
        for (int x = 0; x < width / 2; ++x) {
            chroma[2 * x] = uchar((blueUpper[x] + blueLower[x] + 1) >> 1);
            chroma[2 * x + 1] = uchar((redUpper[x] + redLower[x] + 1) >> 1);
        }
    }
}

// NV21: NV12 with red before blue in the chroma plane.
void nv21ToNv12(const QVideoFrame &source, int width, int height, const Nv12Planes &target)
{
    copyRows(source.bits(0), source.bytesPerLine(0), target.luma, target.lumaStride, width, height);
    for (int y = 0; y < height / 2; ++y) {
        const uchar *row = source.bits(1) + y * source.bytesPerLine(1);
        uchar *chroma = target.chroma + y * target.chromaStride;
        for (int x = 0; x < width / 2; ++x) {
            // Each pair is swapped: the source's second byte is blue, which NV12 wants first.
            chroma[2 * x] = row[2 * x + 1];
            chroma[2 * x + 1] = row[2 * x];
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
            // Reads pixels as QRgb, so the image must be 32-bit and at least width by height;
            // copyImage sees to both before calling.
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            // The weights add up to 220, so white gives ((220 * 255 + 128) >> 8) + 16 = 219 + 16 =
            // 235 and black gives 16: the ends of limited range. The result always fits a byte.
            luma[x] = uchar(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        }
    }
    for (int y = 0; y + 1 < height; y += 2) {
        const auto *upper = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *lower = reinterpret_cast<const QRgb *>(image.constScanLine(y + 1));
        uchar *chroma = target.chroma + (y / 2) * target.chromaStride;
        for (int x = 0; x + 1 < width; x += 2) {
            // One chroma pair stands for a 2 x 2 block, so each channel is summed over its four
            // pixels, up to 1020. x moves in steps of two and therefore also serves as the byte
            // offset of the pair in the chroma row.
            const int r = qRed(upper[x]) + qRed(upper[x + 1]) + qRed(lower[x]) + qRed(lower[x + 1]);
            const int g = qGreen(upper[x]) + qGreen(upper[x + 1]) + qGreen(lower[x]) + qGreen(lower[x + 1]);
            const int b = qBlue(upper[x]) + qBlue(upper[x + 1]) + qBlue(lower[x]) + qBlue(lower[x + 1]);
            // Sums of four pixels: a shift by 10 instead of 8 averages them.
            chroma[x] = uchar(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
            // Both sets of weights add up to zero, so any grey gives exactly 128. Pure red has r =
            // 1020: (112 * 1020 + 512) >> 10 is 112, and 240 is stored, the upper end of the
            // range.
            chroma[x + 1] = uchar(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
        }
    }
}

// How nv12Copy reads a format.
enum class Route
{
    YuvSamples, // sample by sample from the mapped planes
    Jpeg, // decoded from the mapped bytes
    RgbBytes, // four bytes a pixel, red, green and blue at fixed places
    Raster, // the mapped plane read as a QImage of this format
    ToImage, // QVideoFrame::toImage
};

// Where red, green and blue are in the four bytes of a pixel (the fourth is
// alpha or padding, and a camera's picture is opaque). QImage has no format
// for some of these byte orders on a little-endian machine.
struct RgbPlaces
{
    // -1 marks a format without a known byte order; routeOf and planesHold test red >= 0 to tell
    // whether the places can be used.
    int red = -1;
    int green = -1;
    int blue = -1;
};

// The places follow the byte order in memory, whatever the machine's endianness: ARGB has alpha at
// byte 0, so red is at 1. Formats with and without alpha share a case because the fourth byte is
// never read.
RgbPlaces rgbPlacesOf(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
        return { 1, 2, 3 };
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
        return { 2, 1, 0 };
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
        return { 3, 2, 1 };
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        return { 0, 1, 2 };
    default:
        return {};
    }
}

QImage rgbBytesToImage(const QVideoFrame &mapped, int width, int height)
{
    // The places must be known here, as -1 would index before the pixel; the RgbBytes route is
    // chosen only for formats that have them. qRgb sets alpha to opaque.
    const RgbPlaces at = rgbPlacesOf(mapped.pixelFormat());
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const uchar *row = mapped.bits(0) + y * mapped.bytesPerLine(0);
        auto *target = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            target[x] = qRgb(row[4 * x + at.red], row[4 * x + at.green], row[4 * x + at.blue]);
    }
    return image;
}

// Whether a mapped plane holds `rows` rows of `rowBytes` bytes: a frame whose
// buffer is shorter than its format needs is refused, never read past.
bool planeHolds(const QVideoFrame &mapped, int plane, int rowBytes, int rows)
{
    // An empty plane needs no bytes, so it passes without a look at its pointer. A picture one row
    // high has height / 2 = 0 chroma rows, for example.
    if (rows <= 0 || rowBytes <= 0)
        return true;
    // 64-bit arithmetic keeps the product from overflowing. The last row needs no padding: 480
    // rows of 640 bytes at a stride of 704 need 704 * 479 + 640 = 337856 bytes, not 337920.
    const qint64 stride = mapped.bytesPerLine(plane);
    return mapped.bits(plane) && stride >= rowBytes
            && qint64(mapped.mappedBytes(plane)) >= stride * (rows - 1) + rowBytes;
}

// What each plane of a format nv12Copy reads itself must hold.
bool planesHold(const QVideoFrame &mapped, int width, int height)
{
    // Rounded down like the loops that read the chroma: a width of 641 gives 320 pairs, so an NV12
    // chroma row must hold 640 bytes, just what copyYuv copies.
    const int halfWidth = width / 2;
    switch (mapped.pixelFormat()) {
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY:
        return planeHolds(mapped, 0, 2 * width, height);
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
        return planeHolds(mapped, 0, width, height) && planeHolds(mapped, 1, 2 * halfWidth, height / 2);
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
        return planeHolds(mapped, 0, width, height) && planeHolds(mapped, 1, halfWidth, height / 2)
                && planeHolds(mapped, 2, halfWidth, height / 2);
    case QVideoFrameFormat::Format_YUV422P:
        return planeHolds(mapped, 0, width, height) && planeHolds(mapped, 1, halfWidth, height)
                && planeHolds(mapped, 2, halfWidth, height);
    case QVideoFrameFormat::Format_Jpeg:
        // Compressed data has no rows to measure; whether it is complete shows only when it is
        // decoded.
        return mapped.bits(0) && mapped.mappedBytes(0) > 0;
    default:
        if (rgbPlacesOf(mapped.pixelFormat()).red >= 0)
            return planeHolds(mapped, 0, 4 * width, height);
        // The bits of a row are rounded up to whole bytes, so formats with less than a byte per
        // pixel are measured correctly too: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
        const QImage::Format format = QVideoFrameFormat::imageFormatFromPixelFormat(mapped.pixelFormat());
        return planeHolds(mapped, 0, (width * QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8, height);
    }
}

// The YUV cases here must agree with copyYuv and planesHold. A format listed only here would be
// measured by planesHold's default branch and then refused by copyYuv, so its copy would fail.
// Known RGB byte orders are tried before QImage formats, and toImage is the last resort.
Route routeOf(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_YUV422P:
        return Route::YuvSamples;
    case QVideoFrameFormat::Format_Jpeg:
        return Route::Jpeg;
    default:
        if (rgbPlacesOf(format).red >= 0)
            return Route::RgbBytes;
        return QVideoFrameFormat::imageFormatFromPixelFormat(format) != QImage::Format_Invalid ? Route::Raster
                                                                                              : Route::ToImage;
    }
}

bool copyYuv(const QVideoFrame &mapped, int width, int height, const Nv12Planes &planes)
{
    switch (mapped.pixelFormat()) {
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY:
        packed422ToNv12(mapped.bits(0), mapped.bytesPerLine(0), width, height,
                        mapped.pixelFormat() == QVideoFrameFormat::Format_YUYV, planes);
        return true;
    case QVideoFrameFormat::Format_NV12:
        copyRows(mapped.bits(0), mapped.bytesPerLine(0), planes.luma, planes.lumaStride, width, height);
        // Chroma rows are as wide in bytes as the luma, since half as many pairs take two bytes
        // each; width / 2 * 2 drops the odd column.
        copyRows(mapped.bits(1), mapped.bytesPerLine(1), planes.chroma, planes.chromaStride, width / 2 * 2,
                 height / 2);
        return true;
    case QVideoFrameFormat::Format_NV21:
        nv21ToNv12(mapped, width, height, planes);
        return true;
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
        planar420ToNv12(mapped, width, height, mapped.pixelFormat() == QVideoFrameFormat::Format_YV12, planes);
        return true;
    case QVideoFrameFormat::Format_YUV422P:
        planar422ToNv12(mapped, width, height, planes);
        return true;
    default:
        return false;
    }
}

bool copyImage(const QImage &image, int width, int height, const Nv12Planes &planes)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // A decoded JPEG may differ in size from what the frame announces. It is refused rather than
    // scaled, because imageToNv12 would otherwise read outside the image.
    if (rgb.width() != width || rgb.height() != height)
        return false;
    imageToNv12(rgb, width, height, planes);
    return true;
}

// Reads the source itself (no toImage); false when it cannot be mapped or read.
bool copyMapped(const QVideoFrame &source, Route route, int width, int height, const Nv12Planes &planes)
{
    // map() changes the frame object, and the source is const, so a second handle to the same
    // buffer is mapped. Every return after a successful map must unmap it first.
    QVideoFrame mapped(source);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;
    // Has to come after mapping, which provides the pointers and sizes, and before any route
    // reads, since the converters check no bounds themselves.
    if (!planesHold(mapped, width, height)) {
        mapped.unmap();
        return false;
    }
    bool copied = false;
    switch (route) {
    case Route::YuvSamples:
        copied = copyYuv(mapped, width, height, planes);
        break;
    case Route::Jpeg: {
        QImage image;
        copied = image.loadFromData(mapped.bits(0), mapped.mappedBytes(0), "JPG")
                && copyImage(image, width, height, planes);
        break;
    }
    case Route::RgbBytes:
        copied = copyImage(rgbBytesToImage(mapped, width, height), width, height, planes);
        break;
    case Route::Raster: {
        // Converted while the frame is still mapped: the wrapping image does not own the bytes.
        const QImage image(mapped.bits(0), width, height, mapped.bytesPerLine(0),
                           QVideoFrameFormat::imageFormatFromPixelFormat(mapped.pixelFormat()));
        copied = copyImage(image, width, height, planes);
        break;
    }
    // nv12Copy handles this route without mapping; arriving here leaves copied false.
    case Route::ToImage:
        break;
    }
    mapped.unmap();
    return copied;
}
} // namespace

bool nv12CopyReadsDirectly(QVideoFrameFormat::PixelFormat format)
{
    // True means nv12Copy ignores its sourceImage argument for this format, so a caller need not
    // prepare one.
    return routeOf(format) != Route::ToImage;
}

QVideoFrame nv12Copy(const QVideoFrame &source, qreal streamFrameRate, const QImage &sourceImage)
{
    if (!source.isValid())
        return {};
    const QVideoFrameFormat sourceFormat = source.surfaceFormat();
    const QSize size = source.size();
    QVideoFrameFormat format(size, QVideoFrameFormat::Format_NV12);
    // A positive rate from the caller wins over the one in the source's format. It is set before
    // the target frame is built from this format.
    setStreamFrameRateOf(format, streamFrameRate > 0 ? streamFrameRate : streamFrameRateOf(sourceFormat));

    const Route route = routeOf(source.pixelFormat());
    if (route == Route::YuvSamples) {
        // The samples keep their values, so they still mean what the source's colour space, range
        // and transfer say. The other routes compute new samples with imageToNv12 and must be
        // labelled with its matrix and range instead.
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
    // sourceImage spares a second toImage when the caller already has the picture. It is used on
    // this route only and must have the frame's size, or copyImage refuses it.
    const bool converted = route == Route::ToImage
            ? copyImage(sourceImage.isNull() ? source.toImage() : sourceImage, size.width(), size.height(), planes)
            : copyMapped(source, route, size.width(), size.height(), planes);
    // Unmapped before the result is tested, so the failing path releases the mapping too; planes
    // must not be used from here on.
    target.unmap();
    if (!converted)
        return {};
    // A new frame has no times of its own; the source's keep the copy at its place in the stream.
    target.setStartTime(source.startTime());
    target.setEndTime(source.endTime());
    return target;
}
