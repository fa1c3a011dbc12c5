#include "mainwindow/mainwindow.h"

void MainWindow::toggleRecording() {}
void MainWindow::updateRecorderState() {}
void MainWindow::showRecorderError() {}
void MainWindow::showRecordingDuration(qint64) {}
