// The login items that start Orvanta in the background: the XDG autostart
// entry (Linux) and the LaunchAgent property list (macOS), both written into
// the isolated home of this test, read back as their readers would.

#include "app/loginitem.h"
#include "isolatedenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "Key" -> value of a desktop entry's [Desktop Entry] group, as written.
QMap<QString, QString> desktopEntryFields(const QByteArray &contents)
{
    QMap<QString, QString> fields;
    const QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            fields.insert(line.left(equals), line.mid(equals + 1));
    }
    return fields;
}

// The strings of the ProgramArguments array of a property list, and whether
// RunAtLoad is true.
struct LaunchAgent
{
    QString label;
    QStringList arguments;
    bool runAtLoad = false;
    bool wellFormed = false;
};

LaunchAgent readLaunchAgent(const QByteArray &contents)
{
    LaunchAgent agent;
    QXmlStreamReader xml(contents);
    QString key;
    bool inArguments = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == QLatin1String("key")) {
                key = xml.readElementText();
            } else if (name == QLatin1String("array")) {
                inArguments = key == QLatin1String("ProgramArguments");
            } else if (name == QLatin1String("string")) {
                const QString text = xml.readElementText();
                if (inArguments)
                    agent.arguments << text;
                else if (key == QLatin1String("Label"))
                    agent.label = text;
            } else if (name == QLatin1String("true") && key == QLatin1String("RunAtLoad")) {
                agent.runAtLoad = true;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("array")) {
            inArguments = false;
        }
    }
    agent.wellFormed = !xml.hasError();
    return agent;
}
} // namespace

class TestLoginItem : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void execArgumentsAreQuotedAsTheSpecificationSays_data();
    void execArgumentsAreQuotedAsTheSpecificationSays();
    void itemsGoWhereTheirReadersLook();
    void autostartEntryStartsTheProgramInTheBackground();
    void launchAgentStartsTheProgramInTheBackground();
    void turningOffRemovesTheItem_data();
    void turningOffRemovesTheItem();
    void anUnwritableFolderLeavesNoItemAndSaysSo();
};

void TestLoginItem::init()
{
    QDir(isolatedHome() + QStringLiteral("/.config/autostart")).removeRecursively();
    QDir(isolatedHome() + QStringLiteral("/Library")).removeRecursively();
}

void TestLoginItem::execArgumentsAreQuotedAsTheSpecificationSays_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain path") << "/usr/bin/orvanta" << "/usr/bin/orvanta";
    QTest::newRow("space") << "/opt/My Apps/orvanta" << "\"/opt/My Apps/orvanta\"";
    // Quoted, then escaped as a string value: a backslash becomes four.
    QTest::newRow("backslash") << "/opt/a\\b/orvanta" << "\"/opt/a\\\\\\\\b/orvanta\"";
    QTest::newRow("quote, dollar, backtick") << "/o/\"$`x" << "\"/o/\\\\\"\\\\$\\\\`x\"";
    QTest::newRow("percent starts no field code") << "/opt/100%/orvanta" << "/opt/100%%/orvanta";
    QTest::newRow("reserved without quoting it") << "/opt/x&y/orvanta" << "\"/opt/x&y/orvanta\"";
}

void TestLoginItem::execArgumentsAreQuotedAsTheSpecificationSays()
{
    QFETCH(QString, argument);
    QFETCH(QString, written);
    QCOMPARE(desktopEntryExecArgument(argument), written);
}

void TestLoginItem::itemsGoWhereTheirReadersLook()
{
    // The test's XDG_CONFIG_HOME is <home>/.config.
    QCOMPARE(loginItemPath(LoginItemKind::XdgAutostartEntry),
             isolatedHome() + QStringLiteral("/.config/autostart/com.brackwater.orvanta.desktop"));
    QCOMPARE(loginItemPath(LoginItemKind::LaunchAgent),
             isolatedHome() + QStringLiteral("/Library/LaunchAgents/com.brackwater.orvanta.plist"));

    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    const QString fallback = loginItemPath(LoginItemKind::XdgAutostartEntry);
    qputenv("XDG_CONFIG_HOME", configHome);
    QCOMPARE(fallback, QDir::homePath() + QStringLiteral("/.config/autostart/com.brackwater.orvanta.desktop"));
}

void TestLoginItem::autostartEntryStartsTheProgramInTheBackground()
{
    const QString executable = QStringLiteral("/opt/Orvanta Apps/orvanta");
    QVERIFY(writeLoginItem(LoginItemKind::XdgAutostartEntry, executable));

    const QString path = loginItemPath(LoginItemKind::XdgAutostartEntry);
    const QByteArray contents = contentsOf(path);
    QVERIFY(contents.startsWith("[Desktop Entry]\n"));
    const QMap<QString, QString> fields = desktopEntryFields(contents);
    QCOMPARE(fields.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(fields.value(QStringLiteral("Exec")), QStringLiteral("\"/opt/Orvanta Apps/orvanta\" --background"));
    QCOMPARE(fields.value(QStringLiteral("TryExec")), executable);
    QCOMPARE(fields.value(QStringLiteral("Icon")), QStringLiteral("com.brackwater.orvanta"));
    QCOMPARE(fields.value(QStringLiteral("X-GNOME-Autostart-enabled")), QStringLiteral("true"));

    // What desktop environments are checked against, where it is installed.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, { path });
        QVERIFY(validate.waitForFinished(30000));
        QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());
    }

    // Written again only when its contents change: the same item keeps its file.
    const QDateTime written = QFileInfo(path).lastModified();
    QFile::setPermissions(path, QFile::ReadOwner); // a rewrite would replace it, read-only or not
    QVERIFY(writeLoginItem(LoginItemKind::XdgAutostartEntry, executable));
    QCOMPARE(QFileInfo(path).lastModified(), written);
    QCOMPARE(QFileInfo(path).permissions() & QFile::WriteOwner, QFile::Permissions());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    // A program that moved gets an item that names its new place.
    QVERIFY(writeLoginItem(LoginItemKind::XdgAutostartEntry, QStringLiteral("/usr/bin/orvanta")));
    QCOMPARE(desktopEntryFields(contentsOf(path)).value(QStringLiteral("Exec")),
             QStringLiteral("/usr/bin/orvanta --background"));
}

void TestLoginItem::launchAgentStartsTheProgramInTheBackground()
{
    const QString executable = QStringLiteral("/Applications/Orvanta & Co.app/Contents/MacOS/Orvanta");
    QVERIFY(writeLoginItem(LoginItemKind::LaunchAgent, executable));

    const QByteArray contents = contentsOf(loginItemPath(LoginItemKind::LaunchAgent));
    QVERIFY(contents.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(contents.contains("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
    const LaunchAgent agent = readLaunchAgent(contents);
    QVERIFY(agent.wellFormed);
    QCOMPARE(agent.label, QStringLiteral("com.brackwater.orvanta"));
    QCOMPARE(agent.arguments, (QStringList{ executable, QStringLiteral("--background") }));
    QVERIFY(agent.runAtLoad);
}

void TestLoginItem::turningOffRemovesTheItem_data()
{
    QTest::addColumn<LoginItemKind>("kind");
    QTest::newRow("XDG autostart entry") << LoginItemKind::XdgAutostartEntry;
    QTest::newRow("LaunchAgent") << LoginItemKind::LaunchAgent;
}

void TestLoginItem::turningOffRemovesTheItem()
{
    QFETCH(LoginItemKind, kind);
    const QString path = loginItemPath(kind);
    QVERIFY(writeLoginItem(kind, QStringLiteral("/usr/bin/orvanta")));
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(removeLoginItem(kind));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(removeLoginItem(kind)); // none there: nothing to do
}

void TestLoginItem::anUnwritableFolderLeavesNoItemAndSaysSo()
{
    // A file where the autostart folder should be.
    const QString folder = QFileInfo(loginItemPath(LoginItemKind::XdgAutostartEntry)).absolutePath();
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!writeLoginItem(LoginItemKind::XdgAutostartEntry, QStringLiteral("/usr/bin/orvanta")));
    QVERIFY(QFileInfo(folder).isFile());
    QVERIFY(QFile::remove(folder));
}

ORVANTA_TEST_MAIN(TestLoginItem)

#include "tst_loginitem.moc"
