/*
 * Works out the application's own folders under the user's pictures and movies locations, creates
 * one when it is first opened and hands it to the desktop to show. The status label tells how each
 * attempt ended.
 */
#include "mainwindow/mainwindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QUrl>

QString MainWindow::mediaDirectory(QStandardPaths::StandardLocation location) const
{
    return QDir(QStandardPaths::writableLocation(location)).filePath(QStringLiteral("Orvanta"));
}

bool MainWindow::openFolder(const QString &path, const QString &label)
{
    const QDir folder(path);
    // mkpath(".") creates the folder itself with any missing parents; it runs only when the folder
    // does not exist yet.
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        statusLabel->setText(tr("无法创建%1保存目录").arg(label));
        return false;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absolutePath()))) {
        statusLabel->setText(tr("无法打开%1保存目录").arg(label));
        return false;
    }
    statusLabel->setText(tr("已打开%1保存目录").arg(label));
    return true;
}

void MainWindow::openPicturesFolder()
{
    openFolder(mediaDirectory(QStandardPaths::PicturesLocation), tr("图片"));
}

void MainWindow::openMoviesFolder()
{
    openFolder(mediaDirectory(QStandardPaths::MoviesLocation), tr("视频"));
}
