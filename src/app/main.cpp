#include "app/apphost.h"
#include "app/commandline.h"
#include "app/singleinstance.h"
#include "app/startup.h"
#include "mainwindow/settingsstore.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    prepareProcess();
    answerHelpAndVersion(argc, argv);
    QApplication app(argc, argv);
    setApplicationIdentity();
    const StartOptions options = readStartOptions(app);
    if (options.background && !readSetting(Settings::keepInBackground)) {
        // A login item left behind, or a start by hand: there is nothing to keep.
        std::fprintf(stderr, "Orvanta: keeping settings in the background is off; nothing to do\n");
        return 0;
    }

    // Before anything slow: a later start hands over and ends at once.
    SingleInstance instance;
    switch (instance.claim(options.background ? SingleInstance::Request::KeepInBackground
                                              : SingleInstance::Request::ShowWindow)) {
    case SingleInstance::Claim::HandedOver:
        return 0;
    case SingleInstance::Claim::NoAnswer:
        return 1;
    case SingleInstance::Claim::First:
    case SingleInstance::Claim::Unavailable:
        break;
    }

    prepareApplication(app);
    AppHost host(options.background ? AppHost::Start::InBackground : AppHost::Start::WithWindow);
    QObject::connect(&instance, &SingleInstance::requested, &host, &AppHost::answer);
    QObject::connect(&host, &AppHost::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}
