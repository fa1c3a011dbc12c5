#include "mainwindow/mainwindow.h"

void MainWindow::exportDiagnostics() {}
