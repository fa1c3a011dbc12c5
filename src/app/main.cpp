#include "app/appidentity.h"
#include "app/commandline.h"
#include "app/language.h"
#include "app/mallocarenas.h"
#include "app/mediabackend.h"
#include "app/softwareopengl.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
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
    chooseMediaBackend();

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
