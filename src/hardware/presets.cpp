#include "mainwindow/mainwindow.h"

void MainWindow::saveNativePreset() {}
void MainWindow::loadNativePreset() {}
void MainWindow::resetNativeControls() {}
QString MainWindow::presetGroup() const { return {}; }
