#include "language.h"

#include "mainwindow/settingsstore.h"

QString resolveDisplayLanguage(const QString &storedLanguage, QLocale::Language systemLanguage)
{
    if (storedLanguage != Settings::languageFollowsSystem)
        return storedLanguage;
    return systemLanguage == QLocale::Chinese ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
}

bool usesEnglishTranslation(const QString &resolvedLanguage)
{
    return resolvedLanguage.startsWith(QLatin1String("en"), Qt::CaseSensitive);
}

QString storedDisplayLanguage()
{
    return readSetting(Settings::language);
}
