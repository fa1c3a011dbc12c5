#include "mainwindow/mainwindow.h"

void MainWindow::rebuildNativeControls() {}
