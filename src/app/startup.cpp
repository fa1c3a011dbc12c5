#include "app/startup.h"

#include "app/appidentity.h"
#include "app/language.h"
#include "app/mallocarenas.h"
#include "app/mediabackend.h"
#include "app/softwareopengl.h"
#include "mainwindow/settingsfile.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLocale>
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

void prepareProcess()
{
    useOneMallocArena();
}

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::applicationName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::organizationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentity::version));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::desktopFileName));
}

void prepareApplication(QApplication &app, FrameConversion conversion)
{
    // Before anything reaches Qt Multimedia, which reads the choice once.
    chooseMediaBackend();

    // Before the first setting is read: the language is.
    SettingsFile::restoreLastGoodCopy();

    auto *translator = new QTranslator(&app);
    const QString language = resolveDisplayLanguage(storedDisplayLanguage(), QLocale::system().language());
    if (usesEnglishTranslation(language) && translator->load(QString::fromLatin1(englishTranslation)))
        QCoreApplication::installTranslator(translator);

    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(windowIcon)));
    app.setStyleSheet(resourceText(styleSheet));
    if (conversion == FrameConversion::Decided)
        avoidSoftwareOpenGLVideoConversion();
}
