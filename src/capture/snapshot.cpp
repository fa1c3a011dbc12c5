#include "mainwindow/mainwindow.h"

#include "app/mediabackend.h"
#include "app/wholefile.h"
#include "preview/videopreviewwidget.h"

#include <QDateTime>
#include <QDir>
#include <QFutureWatcher>
#include <QImage>
#include <QLabel>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// A complete PNG or none: the picture is written beside the target and
// replaces it only once whole, so a full disk leaves no empty or cut file.
bool writePng(const QImage &image, const QString &path)
{
    const QByteArray png = encodedPng(image);
    if (png.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return false;
    return commitWholeFile(file);
}
} // namespace

void MainWindow::takeSnapshot()
{
    // Only the frame conversion stays on the GUI thread: Qt's QVideoFrame::toImage
    // may render through the calling thread's graphics context, which a pool
    // thread must not do (QTBUG-131107, QTBUG-130970). Turning and PNG encoding
    // take several times longer at 4K and run in the writer, so the preview's
    // sink never waits on them.
    const QImage frameImage = preview->lastVideoFrame().toImage();
    if (frameImage.isNull()) {
        statusLabel->setText(tr("截图失败：当前还没有可用画面"));
        return;
    }

    const QDir folder(mediaDirectory(QStandardPaths::PicturesLocation));
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        statusLabel->setText(tr("截图失败：无法创建图片保存目录"));
        return;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    const QString path = folder.filePath(QStringLiteral("截图_%1.png").arg(stamp));
    const PreviewOrientation orientation = preview->orientation();

    // One writer thread: two snapshots of the same millisecond share a name,
    // and the later one must replace the earlier, not interleave with it.
    snapshotWriter.setMaxThreadCount(1);
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, path] {
        statusLabel->setText(watcher->result() ? tr("截图已保存：%1").arg(QDir::toNativeSeparators(path))
                                               : tr("截图失败：无法写入文件"));
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&snapshotWriter, [frameImage, orientation, path] {
        return writePng(orientedAsPreview(frameImage, orientation), path);
    }));
}
