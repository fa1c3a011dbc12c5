#include "formats.h"

#include "app/mediabackend.h"
#include "mainwindow/mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr qint64 fullHdPixels = 1920 * 1080;
constexpr float stableFrameRateLimit = 30.5f;
constexpr quint32 fastFormatPenalty = 100000000;
constexpr int formatCheckDelayMs = 3000;
// The rate that counts as 30 fps: NTSC-style cameras report 29.97.
constexpr float smoothFrameRate = 29.5f;

qint32 pixelCount(const QCameraFormat &format)
{
    const QSize size = format.resolution();
    return size.width() * size.height();
}

qint64 pixelCount(const FormatTraits &format)
{
    return qint64(format.resolution.width()) * format.resolution.height();
}

// Compressed frames are decoded before they can be shown.
bool isCompressed(const FormatTraits &format)
{
    return format.pixelFormat == QVideoFrameFormat::Format_Jpeg;
}

bool betterAutomaticChoice(const FormatTraits &a, const FormatTraits &b)
{
    const bool aSmooth = a.maxFrameRate >= smoothFrameRate;
    const bool bSmooth = b.maxFrameRate >= smoothFrameRate;
    if (aSmooth != bSmooth)
        return aSmooth;
    if (aSmooth) {
        // Faster rates cap the exposure time (a darker picture in a dim room)
        // and multiply the work per second.
        if (pixelCount(a) != pixelCount(b))
            return pixelCount(a) > pixelCount(b);
        if (a.maxFrameRate != b.maxFrameRate)
            return a.maxFrameRate < b.maxFrameRate;
    } else {
        if (a.maxFrameRate != b.maxFrameRate)
            return a.maxFrameRate > b.maxFrameRate;
        if (pixelCount(a) != pixelCount(b))
            return pixelCount(a) > pixelCount(b);
    }
    return !isCompressed(a) && isCompressed(b);
}

QString frameRateText(float frameRate)
{
    return QString::number(double(frameRate), 'f', 0);
}

// The size with the range of frame rates, "1920 × 1080   5–30 fps".
QString cameraFormatRangeLabel(const FormatTraits &format)
{
    if (frameRateText(format.minFrameRate) == frameRateText(format.maxFrameRate))
        return cameraFormatLabel(format.resolution, format.maxFrameRate);
    return QStringLiteral("%1 × %2   %3–%4 fps")
            .arg(format.resolution.width())
            .arg(format.resolution.height())
            .arg(frameRateText(format.minFrameRate), frameRateText(format.maxFrameRate));
}

QList<FormatTraits> traitsOf(const QList<QCameraFormat> &formats)
{
    QList<FormatTraits> traits;
    traits.reserve(formats.size());
    for (const QCameraFormat &format : formats)
        traits.append(formatTraits(format));
    return traits;
}
} // namespace

bool formatComesFirst(const QCameraFormat &a, const QCameraFormat &b)
{
    if (pixelCount(a) != pixelCount(b))
        return pixelCount(a) > pixelCount(b);
    return a.maxFrameRate() > b.maxFrameRate();
}

QList<QCameraFormat> sortedFormats(QList<QCameraFormat> formats)
{
    std::sort(formats.begin(), formats.end(), formatComesFirst);
    return formats;
}

QString cameraFormatLabel(QSize resolution, float maxFrameRate)
{
    return QStringLiteral("%1 × %2   %3 fps")
            .arg(resolution.width())
            .arg(resolution.height())
            .arg(double(maxFrameRate), 0, 'f', 0);
}

QString cameraFormatLabel(const QCameraFormat &format)
{
    return cameraFormatLabel(format.resolution(), format.maxFrameRate());
}

FormatTraits formatTraits(const QCameraFormat &format)
{
    return { format.resolution(), format.minFrameRate(), format.maxFrameRate(), format.pixelFormat() };
}

QString pixelFormatName(QVideoFrameFormat::PixelFormat pixelFormat)
{
    switch (pixelFormat) {
    case QVideoFrameFormat::Format_Invalid:
        return {};
    case QVideoFrameFormat::Format_Jpeg:
        return QStringLiteral("MJPEG");
    default:
        return QVideoFrameFormat::pixelFormatToString(pixelFormat);
    }
}

QStringList distinctFormatLabels(const QList<FormatTraits> &formats)
{
    QStringList plain;
    for (const FormatTraits &format : formats)
        plain.append(cameraFormatLabel(format.resolution, format.maxFrameRate));

    QStringList labels;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        bool readsAlike = false;
        bool samePixelFormat = false;
        for (qsizetype j = 0; j < formats.size(); ++j) {
            if (j == i || plain.at(j) != plain.at(i))
                continue;
            readsAlike = true;
            samePixelFormat = samePixelFormat || formats.at(j).pixelFormat == formats.at(i).pixelFormat;
        }
        if (!readsAlike) {
            labels.append(plain.at(i));
            continue;
        }
        QString label = samePixelFormat ? cameraFormatRangeLabel(formats.at(i)) : plain.at(i);
        const QString name = pixelFormatName(formats.at(i).pixelFormat);
        if (!name.isEmpty())
            label += QStringLiteral("   ") + name;
        labels.append(label);
    }
    return labels;
}

QStringList distinctFormatLabels(const QList<QCameraFormat> &formats)
{
    return distinctFormatLabels(traitsOf(formats));
}

qsizetype recommendedFormatIndex(const QList<FormatTraits> &formats)
{
    qsizetype best = -1;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        if (best < 0 || betterAutomaticChoice(formats.at(i), formats.at(best)))
            best = i;
    }
    return best;
}

QCameraFormat recommendedFormat(const QList<QCameraFormat> &formats)
{
    const qsizetype index = recommendedFormatIndex(traitsOf(formats));
    return index < 0 ? QCameraFormat() : formats.at(index);
}

quint32 stableFormatScore(QSize resolution, float maxFrameRate)
{
    const qint32 pixels = resolution.width() * resolution.height();
    const qint64 distance = std::llabs(qint64(pixels) - fullHdPixels);
    const quint32 penalty = maxFrameRate > stableFrameRateLimit ? fastFormatPenalty : 0;
    return quint32(distance) + penalty;
}

quint32 stableFormatScore(const QCameraFormat &format)
{
    return stableFormatScore(format.resolution(), format.maxFrameRate());
}

QCameraFormat closestStableFormat(const QList<QCameraFormat> &formats)
{
    qsizetype best = -1;
    quint32 bestScore = 0;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        const quint32 score = stableFormatScore(formats.at(i));
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best < 0 ? QCameraFormat() : formats.at(best);
}

void MainWindow::populateFormats(const QCameraDevice &device)
{
    {
        const QSignalBlocker blocker(formatCombo);
        formatCombo->clear();
        formatCombo->addItem(tr("自动（推荐）"), QVariant::fromValue(QCameraFormat()));
        const QList<QCameraFormat> formats = sortedFormats(device.videoFormats());
        const QStringList labels = distinctFormatLabels(formats);
        for (qsizetype i = 0; i < formats.size(); ++i)
            formatCombo->addItem(labels.at(i), QVariant::fromValue(formats.at(i)));
    }
    if (camera)
        camera->setCameraFormat(automaticFormat(device));
    formatCombo->setCurrentIndex(0);
}

QCameraFormat MainWindow::automaticFormat(const QCameraDevice &device) const
{
    return formatInsteadOfBackendChoice(device.videoFormats());
}

QCameraFormat MainWindow::stableCameraFormat(const QCameraDevice &device) const
{
    return closestStableFormat(device.videoFormats());
}

QString MainWindow::formatLabel(const QCameraFormat &format) const
{
    return cameraFormatLabel(format);
}

void MainWindow::selectFormat(int index)
{
    if (index < 0 || !camera)
        return;
    QCameraFormat format = formatCombo->itemData(index).value<QCameraFormat>();
    if (format.isNull())
        format = automaticFormat(camera->cameraDevice());
    const bool wasActive = camera->isActive();
    if (wasActive)
        camera->setActive(false);
    frameReceived = false;
    camera->setCameraFormat(format);
    if (wasActive) {
        camera->setActive(true);
        checkForFirstFrame(sessionGeneration);
    }

    const quint64 generation = sessionGeneration;
    QTimer::singleShot(formatCheckDelayMs, Qt::PreciseTimer, this, [this, generation] {
        if (generation == sessionGeneration && camera && camera->isActive() && !frameReceived)
            statusLabel->setText(tr("当前格式没有收到画面，请改回“自动（推荐）”。"));
    });
}
