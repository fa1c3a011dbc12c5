#include "mainwindow/mainwindow.h"

QString MainWindow::mediaDirectory(QStandardPaths::StandardLocation) const { return {}; }
bool MainWindow::openFolder(const QString &, const QString &) { return false; }
void MainWindow::openPicturesFolder() {}
void MainWindow::openMoviesFolder() {}
