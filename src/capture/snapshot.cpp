#include "mainwindow/mainwindow.h"

void MainWindow::takeSnapshot() {}
