#include "app/language.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QSettings>
#include <QtTest>

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void storedChoiceResolves_data();
    void storedChoiceResolves();
    void absentChoiceReadsAsSystem();
};

void TestLanguage::storedChoiceResolves_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QLocale::Language>("system");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<bool>("english");

    QTest::newRow("system on Chinese") << "system" << QLocale::Chinese << "zh_CN" << false;
    QTest::newRow("system on English") << "system" << QLocale::English << "en_US" << true;
    QTest::newRow("system on French") << "system" << QLocale::French << "en_US" << true;
    QTest::newRow("system on German") << "system" << QLocale::German << "en_US" << true;
    QTest::newRow("zh_CN on English") << "zh_CN" << QLocale::English << "zh_CN" << false;
    QTest::newRow("en_US on Chinese") << "en_US" << QLocale::Chinese << "en_US" << true;
    QTest::newRow("bare en") << "en" << QLocale::Chinese << "en" << true;
    QTest::newRow("en_GB") << "en_GB" << QLocale::Chinese << "en_GB" << true;
    QTest::newRow("traditional Chinese") << "zh_TW" << QLocale::English << "zh_TW" << false;
    QTest::newRow("French code") << "fr_FR" << QLocale::English << "fr_FR" << false;
    QTest::newRow("empty") << "" << QLocale::English << "" << false;
    QTest::newRow("upper-case EN") << "EN_us" << QLocale::English << "EN_us" << false;
    QTest::newRow("capital System") << "System" << QLocale::English << "System" << false;
}

void TestLanguage::storedChoiceResolves()
{
    QFETCH(QString, stored);
    QFETCH(QLocale::Language, system);
    QFETCH(QString, resolved);
    QFETCH(bool, english);
    QCOMPARE(resolveDisplayLanguage(stored, system), resolved);
    QCOMPARE(usesEnglishTranslation(resolveDisplayLanguage(stored, system)), english);
}

void TestLanguage::absentChoiceReadsAsSystem()
{
    clearSettings();
    QCOMPARE(storedDisplayLanguage(), QStringLiteral("system"));
    QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("en_US"));
    QCOMPARE(storedDisplayLanguage(), QStringLiteral("en_US"));
}

ORVANTA_TEST_MAIN(TestLanguage)
#include "tst_language.moc"
