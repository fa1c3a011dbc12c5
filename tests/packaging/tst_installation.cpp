#include "app/appidentity.h"
#include "isolatedenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <QXmlStreamReader>
#include <QtTest/QtTest>

namespace {
constexpr int toolTimeoutMs = 120000;

struct ToolRun
{
    bool started = false;
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForStarted())
        return {};
    if (!tool.waitForFinished(toolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished();
    }
    const int exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return {true, exitCode, QString::fromUtf8(tool.readAll())};
}

// AppStream 1.0 warns about a component without a homepage and lets a
// validation mark it as information instead, which AppStream 0.16 (Debian
// 12) neither warns about nor knows; Orvanta has no public web page.
QStringList appstreamOptions()
{
    static const QRegularExpression versionText(QStringLiteral("(\\d+\\.\\d+(\\.\\d+)?)"));
    const ToolRun version = runTool(QStringLiteral("appstreamcli"), {QStringLiteral("--version")});
    const QVersionNumber installed = QVersionNumber::fromString(versionText.match(version.output).captured(1));
    QStringList options{QStringLiteral("--no-net"), QStringLiteral("--pedantic")};
    if (installed >= QVersionNumber(1, 0))
        options.append(QStringLiteral("--override=url-homepage-missing=info"));
    return options;
}

QString desktopFileName()
{
    return QLatin1String(AppIdentity::desktopFileName) + QStringLiteral(".desktop");
}

// The keys of the [Desktop Entry] group, localised ones under "Key[lang]".
QHash<QString, QString> desktopEntryKeys(const QString &path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        const qsizetype separator = line.indexOf(QLatin1Char('='));
        if (inEntry && separator > 0)
            keys.insert(line.left(separator).trimmed(), line.mid(separator + 1).trimmed());
    }
    return keys;
}

// The text of each element by its path from the root ("component/id"), in
// document order, and the version of each release.
struct Metainfo
{
    QHash<QString, QStringList> texts;
    QStringList releases;

    QString text(const char *path) const { return texts.value(QLatin1String(path)).value(0); }
};

Metainfo readMetainfo(const QString &path)
{
    Metainfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return info;
    QXmlStreamReader xml(&file);
    QStringList elements;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            elements.append(xml.name().toString());
            if (elements.join(QLatin1Char('/')) == QLatin1String("component/releases/release"))
                info.releases.append(xml.attributes().value(QLatin1String("version")).toString());
            break;
        case QXmlStreamReader::Characters:
            if (!xml.isWhitespace())
                info.texts[elements.join(QLatin1Char('/'))].append(xml.text().toString().trimmed());
            break;
        case QXmlStreamReader::EndElement:
            elements.removeLast();
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return {};
    return info;
}
} // namespace

class TestInstallation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void validatorsAcceptTheInstalledFiles_data();
    void validatorsAcceptTheInstalledFiles();
    void desktopEntryStartsTheInstalledProgram();
    void installedProgramRuns();
    void themeIconsAtTheUsualSizes_data();
    void themeIconsAtTheUsualSizes();
    void metainfoDescribesTheInstalledProgram();
    void listedScreenshotsAreInTheRepository();

private:
    QString installed(const QString &relativePath) const { return prefix.filePath(relativePath); }

    QTemporaryDir prefix;
};

void TestInstallation::initTestCase()
{
    QVERIFY(prefix.isValid());
    const ToolRun install = runTool(QStringLiteral(ORVANTA_CMAKE),
                                    {QStringLiteral("--install"), QStringLiteral(ORVANTA_BUILD_DIR),
                                     QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(install.started && install.exitCode == 0, qPrintable(install.output));
}

void TestInstallation::validatorsAcceptTheInstalledFiles_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    const QString metainfo = installed(QStringLiteral("share/metainfo/%1.metainfo.xml")
                                           .arg(QLatin1String(AppIdentity::desktopFileName)));
    QTest::newRow("desktop entry") << QStringLiteral("desktop-file-validate")
                                   << QStringList{installed(QStringLiteral("share/applications/") + desktopFileName())};
    const QStringList appstream = appstreamOptions();
    QTest::newRow("metainfo") << QStringLiteral("appstreamcli")
                              << QStringList{QStringLiteral("validate")} + appstream + QStringList{metainfo};
    QTest::newRow("metainfo listing screenshots")
        << QStringLiteral("appstreamcli")
        << QStringList{QStringLiteral("validate")} + appstream + QStringList{QStringLiteral(ORVANTA_SAMPLE_METAINFO)};
    // The metainfo, desktop entry and icons together, as a software centre
    // reads them.
    QTest::newRow("installed tree") << QStringLiteral("appstreamcli")
                                    << QStringList{QStringLiteral("validate-tree")} + appstream
                                           + QStringList{prefix.path()};
}

void TestInstallation::validatorsAcceptTheInstalledFiles()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    const ToolRun validation = runTool(program, arguments);
    QVERIFY2(validation.started,
             qPrintable(QStringLiteral("%1 is missing: scripts/dependencies.sh installs it").arg(program)));
    QVERIFY2(validation.exitCode == 0, qPrintable(validation.output));
    static const QRegularExpression complaint(QStringLiteral("error|warning"),
                                              QRegularExpression::CaseInsensitiveOption);
    QVERIFY2(!complaint.match(validation.output).hasMatch(), qPrintable(validation.output));
}

void TestInstallation::desktopEntryStartsTheInstalledProgram()
{
    const QHash<QString, QString> entry =
        desktopEntryKeys(installed(QStringLiteral("share/applications/") + desktopFileName()));
    QVERIFY(!entry.isEmpty());

    const QFileInfo program(installed(QStringLiteral("bin/") + entry.value(QStringLiteral("Exec"))));
    QVERIFY2(program.isFile() && program.isExecutable(), qPrintable(program.filePath()));
    QCOMPARE(program.fileName(), QStringLiteral("orvanta"));

    const QString icon = entry.value(QStringLiteral("Icon"));
    QVERIFY(QFile::exists(installed(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon))));
    QVERIFY(QFile::exists(installed(QStringLiteral("share/icons/hicolor/48x48/apps/%1.png").arg(icon))));

    // Qt's X11 window class is the application name: the desktop matches
    // the running window to this entry by it.
    QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), QLatin1String(AppIdentity::applicationName));
    QVERIFY(!entry.value(QStringLiteral("Name")).isEmpty());
    QVERIFY(!entry.value(QStringLiteral("Comment[zh_CN]")).isEmpty());
    QVERIFY(!entry.value(QStringLiteral("GenericName[zh_CN]")).isEmpty());
}

void TestInstallation::installedProgramRuns()
{
    const ToolRun version = runTool(installed(QStringLiteral("bin/orvanta")), {QStringLiteral("--version")});
    QVERIFY2(version.started && version.exitCode == 0, qPrintable(version.output));
    QCOMPARE(version.output, QStringLiteral("%1 %2\n").arg(QLatin1String(AppIdentity::applicationName),
                                                          QLatin1String(AppIdentity::version)));
}

void TestInstallation::themeIconsAtTheUsualSizes_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        QTest::addRow("%dx%d", size, size) << size;
}

void TestInstallation::themeIconsAtTheUsualSizes()
{
    QFETCH(int, size);

    const QString path = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png")
                                       .arg(size)
                                       .arg(QLatin1String(AppIdentity::desktopFileName)));
    const QImage icon(path);
    QVERIFY2(!icon.isNull(), qPrintable(path));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    // The rounded tile: clear corners, an opaque centre.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size - 1, size - 1)), 0);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
}

void TestInstallation::metainfoDescribesTheInstalledProgram()
{
    const Metainfo info = readMetainfo(installed(
        QStringLiteral("share/metainfo/%1.metainfo.xml").arg(QLatin1String(AppIdentity::desktopFileName))));
    QCOMPARE(info.text("component/id"), QLatin1String(AppIdentity::desktopFileName));
    QCOMPARE(info.text("component/launchable"), desktopFileName());
    QVERIFY(QFile::exists(installed(QStringLiteral("share/applications/") + info.text("component/launchable"))));
    QCOMPARE(info.texts.value(QStringLiteral("component/provides/binary")), QStringList{QStringLiteral("orvanta")});
    QVERIFY(QFileInfo(installed(QStringLiteral("bin/") + info.text("component/provides/binary"))).isExecutable());

    // A new version needs its own release entry, newest first.
    QVERIFY(!info.releases.isEmpty());
    QCOMPARE(info.releases.first(), QLatin1String(AppIdentity::version));
    for (qsizetype i = 1; i < info.releases.size(); ++i)
        QVERIFY(QVersionNumber::fromString(info.releases.at(i - 1)) > QVersionNumber::fromString(info.releases.at(i)));
}

void TestInstallation::listedScreenshotsAreInTheRepository()
{
    const Metainfo info = readMetainfo(QStringLiteral(ORVANTA_SAMPLE_METAINFO));
    const QStringList images = info.texts.value(QStringLiteral("component/screenshots/screenshot/image"));
    QVERIFY(!images.isEmpty());
    for (const QString &image : images) {
        const QString inRepository = QDir(QStringLiteral(ORVANTA_SOURCE_DIR "/packaging/screenshots"))
                                         .filePath(QFileInfo(image).fileName());
        QVERIFY2(!QImage(inRepository).isNull(), qPrintable(inRepository));
    }
}

ORVANTA_TEST_MAIN(TestInstallation)

#include "tst_installation.moc"
