#include "app/commandline.h"

#include "app/appidentity.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace {
struct CommandLineOptions
{
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption background;
};

// Qt's addHelpOption() also offers --help-all, which lists Qt's own options;
// the window-less answer below cannot know those, so help is declared here.
CommandLineOptions describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Previews a USB camera and adjusts its hardware controls."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on the command line options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption background(
        QLatin1String(CommandLine::backgroundOption),
        QStringLiteral("Starts without the window and keeps the cameras' saved settings (how Orvanta starts at "
                       "login); a later start without this option shows the window."));
    parser.addOption(background);
    return {help, version, background};
}

QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
} // namespace

void answerHelpAndVersion(int argc, char *argv[])
{
    QCommandLineParser parser;
    const CommandLineOptions options = describeOptions(parser);
    // Qt's own options are still in the list and read as unknown here; only
    // whether help or the version was asked for matters at this point.
    parser.parse(argumentList(argc, argv));
    if (!parser.isSet(options.help) && !parser.isSet(options.version))
        return;

    // A window-less application object is enough for the answer (it names
    // the program in the usage line) and needs no window system.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::applicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentity::version));
    if (parser.isSet(options.version))
        parser.showVersion();
    parser.showHelp(0);
}

StartOptions readStartOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    const CommandLineOptions options = describeOptions(parser);
    parser.process(app);
    StartOptions start;
    start.background = parser.isSet(options.background);
    return start;
}
