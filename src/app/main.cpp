#include "app/appidentity.h"
#include "app/commandline.h"
#include "app/language.h"
#include "app/mallocarenas.h"
#include "app/softwareopengl.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStyleFactory>
#include <QTranslator>

namespace {
constexpr char englishTranslation[] = ":/i18n/orvanta_en.qm";
constexpr char windowIcon[] = ":/icons/app-icon.png";
constexpr char styleSheet[] = ":/theme/orvanta.qss";

QString resourceText(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Qt 6.4 picks its GStreamer back end on Linux, which keeps an unplugged V4L2
// camera in the device list (under a new id), so the window reopens a camera
// that is gone. The FFmpeg back end reads the V4L2 nodes itself, lists each
// camera once under its card name and reports removals; later Qt versions
// choose it by default. A back end named by the user is left alone, and so is
// a Qt without the FFmpeg plugin (naming a missing back end leaves no camera).
void preferFfmpegMediaBackend()
{
#if defined(Q_OS_LINUX) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    if (qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        return;
    const QStringList pluginFolders = QCoreApplication::libraryPaths();
    for (const QString &folder : pluginFolders) {
        if (QFile::exists(QDir(folder).filePath(QStringLiteral("multimedia/libffmpegmediaplugin.so")))) {
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
            return;
        }
    }
#endif
}
} // namespace

int main(int argc, char *argv[])
{
    useOneMallocArena();
    answerHelpAndVersion(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::applicationName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::organizationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentity::version));
    rejectUnknownOptions(app);
    // Lets Wayland compositors and task bars match the window to the
    // installed desktop entry, for its icon and name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::desktopFileName));
    // Before anything reaches Qt Multimedia, which reads the choice once.
    preferFfmpegMediaBackend();

    QTranslator translator;
    const QString language = resolveDisplayLanguage(storedDisplayLanguage(), QLocale::system().language());
    if (usesEnglishTranslation(language) && translator.load(QString::fromLatin1(englishTranslation)))
        QCoreApplication::installTranslator(&translator);

    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(windowIcon)));
    app.setStyleSheet(resourceText(styleSheet));
    avoidSoftwareOpenGLVideoConversion();

    MainWindow window;
    window.show();
    return app.exec();
}
