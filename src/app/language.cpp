#include "language.h"

#include "mainwindow/settingskeys.h"

#include <QSettings>

QString resolveDisplayLanguage(const QString &storedLanguage, QLocale::Language systemLanguage)
{
    if (storedLanguage != QLatin1String(SettingsKeys::languageSystem))
        return storedLanguage;
    return systemLanguage == QLocale::Chinese ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
}

bool usesEnglishTranslation(const QString &resolvedLanguage)
{
    return resolvedLanguage.startsWith(QLatin1String("en"), Qt::CaseSensitive);
}

QString storedDisplayLanguage()
{
    const QSettings settings;
    return settings.value(QLatin1String(SettingsKeys::language), QLatin1String(SettingsKeys::languageSystem)).toString();
}
