#pragma once

#include <QLocale>
#include <QString>

// The display language, decided once at start-up from the stored choice
// ("system", "zh_CN", "en_US" or anything a hand-edited store holds).
QString resolveDisplayLanguage(const QString &storedLanguage, QLocale::Language systemLanguage);

// Whether a resolved language is shown with the English translation.
bool usesEnglishTranslation(const QString &resolvedLanguage);

// The stored choice, "system" when absent.
QString storedDisplayLanguage();
