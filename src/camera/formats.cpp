#include "formats.h"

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

qint32 pixelCount(const QCameraFormat &format)
{
    const QSize size = format.resolution();
    return size.width() * size.height();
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
        for (const QCameraFormat &format : sortedFormats(device.videoFormats()))
            formatCombo->addItem(formatLabel(format), QVariant::fromValue(format));
    }
    if (camera)
        camera->setCameraFormat(QCameraFormat());
    formatCombo->setCurrentIndex(0);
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
    const QCameraFormat format = formatCombo->itemData(index).value<QCameraFormat>();
    const bool wasActive = camera->isActive();
    if (wasActive)
        camera->setActive(false);
    frameReceived = false;
    camera->setCameraFormat(format);
    if (wasActive)
        camera->setActive(true);

    const quint64 generation = sessionGeneration;
    QTimer::singleShot(formatCheckDelayMs, Qt::PreciseTimer, this, [this, generation] {
        if (generation == sessionGeneration && camera && camera->isActive() && !frameReceived)
            statusLabel->setText(tr("当前格式没有收到画面，请改回“自动（推荐）”。"));
    });
}
