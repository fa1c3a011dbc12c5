// The settings store: a file written by an earlier version reads as it was
// meant, absent keys read as their defaults, and a preset saved now keeps the
// stored layout.

#include "isolatedenvironment.h"
#include "mainwindow/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {
const QString sideCamera = QStringLiteral("Side Camera");
const QString twinCamera = QStringLiteral("USB 摄像头 A/B");

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The lines of one camera's preset group, as the file holds them.
QList<QByteArray> presetLines(const QByteArray &file, const QString &description)
{
    QList<QByteArray> lines;
    const QByteArray prefix = presetGroupName(description).toLatin1() + '\\';
    for (const QByteArray &line : file.split('\n')) {
        if (line.startsWith(prefix))
            lines.append(line);
    }
    return lines;
}
} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void storedFileReadsAsWritten();
    void absentKeysReadAsTheirDefaults();
    void storedPresetReadsAsWritten();
    void savedPresetKeepsTheStoredLayout();
    void optionsBelongToTheirCamera();

private:
    bool storeFixture();
};

void TestSettingsStore::init()
{
    clearSettings();
}

// The store as an earlier version left it: every key and two presets.
bool TestSettingsStore::storeFixture()
{
    const QString fixture = QFINDTESTDATA("fixtures/Orvanta.conf");
    return !fixture.isEmpty() && writeFile(QSettings().fileName(), fileContent(fixture));
}

void TestSettingsStore::storedFileReadsAsWritten()
{
    QVERIFY(storeFixture());
    QCOMPARE(readSetting(Settings::lastDeviceId), QByteArray("/dev/video2"));
    QCOMPARE(readSetting(Settings::lastDeviceDescription), sideCamera);
    QCOMPARE(readSetting(Settings::language), QStringLiteral("en_US"));
    QCOMPARE(readSetting(Settings::mirrored), true);
    QCOMPARE(readSetting(Settings::flippedVertically), true);
    QCOMPARE(readSetting(Settings::rotation), 270);
    QCOMPARE(readSetting(Settings::lastControlTab), 1);
}

void TestSettingsStore::absentKeysReadAsTheirDefaults()
{
    QCOMPARE(readSetting(Settings::lastDeviceId), QByteArray());
    QCOMPARE(readSetting(Settings::lastDeviceDescription), QString());
    QCOMPARE(readSetting(Settings::language), QStringLiteral("system"));
    QCOMPARE(readSetting(Settings::mirrored), false);
    QCOMPARE(readSetting(Settings::flippedVertically), false);
    QCOMPARE(readSetting(Settings::rotation), 0);
    QCOMPARE(readSetting(Settings::lastControlTab), 0);
    QVERIFY(!PresetStore::load(sideCamera));
    QCOMPARE(PresetStore::option(sideCamera, PresetOption::ApplyOnConnect), false);
    QCOMPARE(PresetStore::option(sideCamera, PresetOption::KeepSettings), false);
}

void TestSettingsStore::storedPresetReadsAsWritten()
{
    QVERIFY(storeFixture());
    const std::optional<StoredPreset> preset = PresetStore::load(sideCamera);
    QVERIFY(preset);
    QCOMPARE(preset->deviceName, sideCamera);
    // Control 7 has a mode but no value: it is no part of the preset.
    QCOMPARE(preset->controls.keys(), QStringList({ "1", "12", "5", "9" }));
    QCOMPARE(preset->controls.value("1").value, std::optional<qint64>(-250));
    QCOMPARE(preset->controls.value("1").automatic, false);
    QCOMPARE(preset->controls.value("9").value, std::optional<qint64>(600));
    QCOMPARE(preset->controls.value("9").automatic, true);
    QCOMPARE(preset->controls.value("12").value, std::optional<qint64>(9000000000LL));
    // A value that is not a number is kept apart from a number.
    QVERIFY(!preset->controls.value("5").value);

    const std::optional<StoredPreset> twin = PresetStore::load(twinCamera);
    QVERIFY(twin);
    QCOMPARE(twin->deviceName, twinCamera);
    QCOMPARE(twin->controls.value("3").value, std::optional<qint64>(42));
}

void TestSettingsStore::savedPresetKeepsTheStoredLayout()
{
    QVERIFY(storeFixture());
    const QByteArray before = fileContent(QSettings().fileName());
    StoredPreset preset{ sideCamera, {} };
    preset.controls.insert("1", { -250, false, {} });
    preset.controls.insert("9", { 600, true, {} });
    preset.controls.insert("12", { 9000000000LL, false, {} });
    QVERIFY(PresetStore::save(sideCamera, preset));

    // The entries of controls not saved again are gone; the rest, the option
    // and the other camera's preset are written as before.
    QList<QByteArray> expected = presetLines(before, sideCamera);
    expected.removeIf([](const QByteArray &line) { return line.contains("\\5\\") || line.contains("\\7\\"); });
    const QByteArray after = fileContent(QSettings().fileName());
    QCOMPARE(presetLines(after, sideCamera), expected);
    QCOMPARE(presetLines(after, twinCamera), presetLines(before, twinCamera));
    QCOMPARE(PresetStore::option(sideCamera, PresetOption::ApplyOnConnect), true);
}

void TestSettingsStore::optionsBelongToTheirCamera()
{
    QVERIFY(storeFixture());
    QCOMPARE(PresetStore::option(sideCamera, PresetOption::ApplyOnConnect), true);
    QCOMPARE(PresetStore::option(sideCamera, PresetOption::KeepSettings), false);
    QCOMPARE(PresetStore::option(twinCamera, PresetOption::ApplyOnConnect), false);
    QCOMPARE(PresetStore::option(twinCamera, PresetOption::KeepSettings), true);

    // An option of a camera without a saved preset makes no preset.
    const QString newCamera = QStringLiteral("New Camera");
    QVERIFY(PresetStore::storeOption(newCamera, PresetOption::KeepSettings, true));
    QCOMPARE(PresetStore::option(newCamera, PresetOption::KeepSettings), true);
    QVERIFY(!PresetStore::load(newCamera));
}

ORVANTA_TEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
