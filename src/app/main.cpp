#include "app/commandline.h"
#include "app/startup.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareProcess();
    answerHelpAndVersion(argc, argv);
    QApplication app(argc, argv);
    setApplicationIdentity();
    rejectUnknownOptions(app);
    prepareApplication(app);

    MainWindow window;
    window.show();
    return app.exec();
}
