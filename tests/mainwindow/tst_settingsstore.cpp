// The settings store: a file written by an earlier version reads as it was
// meant, absent keys read as their defaults, and a preset saved now keeps the
// stored layout.

#include "isolatedenvironment.h"
#include "mainwindow/settingsfile.h"
#include "mainwindow/settingsstore.h"
#include "smallfilesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString sideCamera = QStringLiteral("Side Camera");
// The slash matters: QSettings treats it as a separator between groups. Together with the Chinese
// characters it makes this name a harder case for the preset's group name than the plain one
// above.
const QString twinCamera = QStringLiteral("USB 摄像头 A/B");

// Gives an empty array for a file that cannot be opened as well as for an empty one. Tests that
// must tell the two apart need a check of their own.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folder first, then replaces the whole content. The result is false if the file
// cannot be opened or takes fewer bytes than given.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Every key and value as the next start reads them from the file.
QMap<QString, QString> storedInFile(const QString &path)
{
    QTemporaryDir folder;
    // QSettings objects for the same path share what the process has already parsed. Reading a
    // copy under a fresh path goes around that, so the result comes from the bytes on disk.
    const QString copy = folder.filePath(QStringLiteral("Orvanta.conf"));
    // An empty map also stands for a failed copy, so a caller that builds on the result should
    // first check that it holds something.
    if (!QFile::copy(path, copy))
        return {};
    const QSettings settings(copy, QSettings::IniFormat);
    QMap<QString, QString> stored;
    for (const QString &key : settings.allKeys())
        stored.insert(key, settings.value(key).toString());
    return stored;
}

// Stored and Fails demand that result from each write. Either accepts both, but the file must
// still match the result that was reported.
enum class Outcome { Stored, Fails, Either };

// The lines of one camera's preset group, as the file holds them.
QList<QByteArray> presetLines(const QByteArray &file, const QString &description)
{
    QList<QByteArray> lines;
    // In its ini format QSettings writes the separator between nested groups as a backslash.
    // Ending the prefix with one keeps out a group whose name merely begins with the same
    // characters.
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
    void writeOnANearlyFullDiskIsWholeOrNothing_data();
    void writeOnANearlyFullDiskIsWholeOrNothing();
    void everyWriteIsReadAtOnce();
    void writtenFileIsTheLastGoodCopy();
    void startFindsTheFileLostOrWhole_data();
    void startFindsTheFileLostOrWhole();
    void absentFileStaysAbsent();

private:
    bool storeFixture();
};

void TestSettingsStore::init()
{
    clearSettings();
    // The last good copy is a separate file. One left by an earlier test would be there for the
    // rows that expect none, and could be brought back for the one with an empty file.
    QFile::remove(SettingsFile::lastGoodCopyPath());
}

// The store as an earlier version left it: every key and two presets.
bool TestSettingsStore::storeFixture()
{
    // The fixture is copied byte for byte rather than written through QSettings, so the tests meet
    // its exact layout. If it is not found, the path is empty and the result is false, which stops
    // the calling test.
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
    // No fixture is stored here, so each read has to fall back to the default of its own type,
    // such as an empty QByteArray for the device id and "system" for the language.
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
    // The control keys are strings and are listed in text order, which puts "12" before "5" and
    // "9".
    const std::optional<StoredPreset> preset = PresetStore::load(sideCamera);
    QVERIFY(preset);
    QCOMPARE(preset->deviceName, sideCamera);
    // Control 7 has a mode but no value: it is no part of the preset.
    QCOMPARE(preset->controls.keys(), QStringList({ "1", "12", "5", "9" }));
    QCOMPARE(preset->controls.value("1").value, std::optional<qint64>(-250));
    QCOMPARE(preset->controls.value("1").automatic, false);
    QCOMPARE(preset->controls.value("9").value, std::optional<qint64>(600));
    QCOMPARE(preset->controls.value("9").automatic, true);
    // Nine thousand million does not fit into 32 bits, whose signed limit is 2147483647, so this
    // fails if a value is narrowed to int on the way.
    QCOMPARE(preset->controls.value("12").value, std::optional<qint64>(9000000000LL));
    // A value that is not a number is kept apart from a number.
    QVERIFY(!preset->controls.value("5").value);

    const std::optional<StoredPreset> twin = PresetStore::load(twinCamera);
    QVERIFY(twin);
    // The name must come back with its slash and Chinese characters intact, however the group name
    // is spelled in the file.
    QCOMPARE(twin->deviceName, twinCamera);
    QCOMPARE(twin->controls.value("3").value, std::optional<qint64>(42));
}

void TestSettingsStore::savedPresetKeepsTheStoredLayout()
{
    QVERIFY(storeFixture());
    // Taken before the save, because the expected lines are derived from it.
    const QByteArray before = fileContent(QSettings().fileName());
    StoredPreset preset{ sideCamera, {} };
    preset.controls.insert("1", { -250, false, {} });
    preset.controls.insert("9", { 600, true, {} });
    preset.controls.insert("12", { 9000000000LL, false, {} });
    QVERIFY(PresetStore::save(sideCamera, preset));

    // The entries of controls not saved again are gone; the rest, the option
    // and the other camera's preset are written as before.
    QList<QByteArray> expected = presetLines(before, sideCamera);
    // The control number is matched between two backslashes, as a part of the key. A line for
    // control 12, or one with the value -250, is therefore not removed by mistake.
    expected.removeIf([](const QByteArray &line) { return line.contains("\\5\\") || line.contains("\\7\\"); });
    const QByteArray after = fileContent(QSettings().fileName());
    // The lists are compared in order, so a line that moved within the group fails as well as one
    // that changed.
    QCOMPARE(presetLines(after, sideCamera), expected);
    QCOMPARE(presetLines(after, twinCamera), presetLines(before, twinCamera));
    QCOMPARE(PresetStore::option(sideCamera, PresetOption::ApplyOnConnect), true);
}

void TestSettingsStore::optionsBelongToTheirCamera()
{
    QVERIFY(storeFixture());
    // The fixture sets opposite options for the two cameras: the first applies on connect, the
    // second keeps its settings. Mixing up either the cameras or the options would turn at least
    // one of these answers around.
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

void TestSettingsStore::writeOnANearlyFullDiskIsWholeOrNothing_data()
{
    // The numbers in the rows are written as qint64(...) because Qt Test checks the type of each
    // value against its column, and a plain 0 would be an int.
    QTest::addColumn<qint64>("bytesLeft");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("no room") << qint64(0) << Outcome::Fails;
    QTest::newRow("1 KB left") << qint64(1024) << Outcome::Fails;
    // Qt 6.4's QSettings left an empty file here, then one of 24 bytes.
    QTest::newRow("4 KB left") << qint64(4096) << Outcome::Either;
    QTest::newRow("6 KB left") << qint64(6144) << Outcome::Either;
    QTest::newRow("8 KB left") << qint64(8192) << Outcome::Either;
    QTest::newRow("32 KB left") << qint64(32768) << Outcome::Stored;
}

void TestSettingsStore::writeOnANearlyFullDiskIsWholeOrNothing()
{
    QFETCH(qint64, bytesLeft);
    QFETCH(Outcome, outcome);
    const QString fileName = QSettings().fileName();
    // The small disk has to be in place before the fixture is stored, so that the settings file
    // lies on it. It is filled up only afterwards, since the fixture needs room itself.
    SmallFileSystem disk(QFileInfo(fileName).absolutePath(), 64 * 1024);
    SKIP_UNLESS_MOUNTED(disk);
    QVERIFY(storeFixture());
    const QMap<QString, QString> fixture = storedInFile(fileName);
    // Guards against an empty map from a failed copy, which would make the later comparisons
    // meaningless.
    QVERIFY(fixture.size() > 10);
    QVERIFY(disk.fill(bytesLeft));

    // What the mirror check box does, three times over.
    QByteArray before = fileContent(fileName);
    // The fixture holds true, so false, true, false changes the value each time and no write can
    // pass by leaving things as they are.
    for (const bool mirrored : { false, true, false }) {
        const bool stored = writeSetting(Settings::mirrored, mirrored);
        if (outcome != Outcome::Either)
            QCOMPARE(stored, outcome == Outcome::Stored);
        const QByteArray after = fileContent(fileName);
        if (!stored) {
            // A failed write must leave the file identical byte by byte, neither emptied nor cut
            // short.
            QCOMPARE(after, before);
            continue;
        }
        // Starts from the fixture each time and changes one key, so losing any other key in a
        // successful write is noticed.
        QMap<QString, QString> expected = fixture;
        expected.insert(QStringLiteral("preview/mirrored"), mirrored ? QStringLiteral("true") : QStringLiteral("false"));
        // Checked twice: first from the bytes on disk, as a new process would see them, then
        // through the store in this process.
        QCOMPARE(storedInFile(fileName), expected);
        QCOMPARE(readSetting(Settings::mirrored), mirrored);
        // A later failure is measured against the last successful write, not against the fixture.
        before = after;
    }
}

void TestSettingsStore::everyWriteIsReadAtOnce()
{
    // Files of one size, written faster than the file system's clock ticks.
    for (int i = 0; i < 20; ++i) {
        // Even rounds write 90 and odd rounds 180, so a read that still returns the previous
        // round's value gives the wrong number.
        const int degrees = i % 2 == 0 ? 90 : 180;
        QVERIFY(writeSetting(Settings::rotation, degrees));
        QCOMPARE(readSetting(Settings::rotation), degrees);
    }
}

void TestSettingsStore::writtenFileIsTheLastGoodCopy()
{
    QVERIFY(storeFixture());
    QVERIFY(writeSetting(Settings::language, QStringLiteral("zh_CN")));
    const QByteArray written = fileContent(QSettings().fileName());
    // Shows that the new value really reached the file. Without it, two unreadable files would
    // both read as empty and pass the comparison below.
    QVERIFY(written.contains("language=zh_CN"));
    QCOMPARE(fileContent(SettingsFile::lastGoodCopyPath()), written);
}

void TestSettingsStore::startFindsTheFileLostOrWhole_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("copy"); // what the last good copy holds; empty: there is none
    QTest::addColumn<bool>("broughtBack");

    // The two contents differ only in the language, so the language read afterwards tells which of
    // them is in use.
    const QByteArray good = "[ui]\nlanguage=en_US\n";
    const QByteArray older = "[ui]\nlanguage=zh_CN\n";
    QTest::newRow("empty") << QByteArray() << good << true;
    QTest::newRow("damaged") << QByteArray("[ui\nlanguage=zh_CN\n") << good << true;
    // The length is given because the bytes include a zero. Without it the array would end there,
    // after four bytes instead of six.
    QTest::newRow("garbage") << QByteArray("\x01\x02\xff\xfe\x00\x17", 6) << good << true;
    // A readable file wins over the copy, even when the two differ.
    QTest::newRow("whole") << good << older << false;
    QTest::newRow("whole, no copy yet") << good << QByteArray() << false;
    QTest::newRow("empty, no copy") << QByteArray() << QByteArray() << false;
    // A copy that is damaged itself must not be brought back: the empty file stays as it is.
    QTest::newRow("empty, damaged copy") << QByteArray() << QByteArray("[ui\nlanguage=zh_CN\n") << false;
}

void TestSettingsStore::startFindsTheFileLostOrWhole()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, copy);
    QFETCH(bool, broughtBack);
    const QString fileName = QSettings().fileName();
    QVERIFY(writeFile(fileName, file));
    // An empty column leaves the copy absent instead of creating an empty one.
    if (!copy.isEmpty())
        QVERIFY(writeFile(SettingsFile::lastGoodCopyPath(), copy));

    QCOMPARE(SettingsFile::restoreLastGoodCopy(), broughtBack);
    // When brought back, the file equals the copy byte for byte. Otherwise it is untouched, so an
    // empty file without a usable copy remains empty.
    QCOMPARE(fileContent(fileName), broughtBack ? copy : file);
    if (broughtBack)
        QCOMPARE(readSetting(Settings::language), QStringLiteral("en_US"));
    // A whole file is the last good copy from then on.
    if (!broughtBack && !file.isEmpty())
        QCOMPARE(fileContent(SettingsFile::lastGoodCopyPath()), file);
}

void TestSettingsStore::absentFileStaysAbsent()
{
    const QString fileName = QSettings().fileName();
    // The file has to be really gone here. An empty file is restored from a good copy, as the rows
    // above show, while an absent one is left alone.
    QFile::remove(fileName);
    QVERIFY(writeFile(SettingsFile::lastGoodCopyPath(), "[ui]\nlanguage=en_US\n"));
    QVERIFY(!SettingsFile::restoreLastGoodCopy());
    // Asks for the file's existence, because reading its content could not tell an absent file
    // from an empty one.
    QVERIFY(!QFileInfo::exists(fileName));
}

ORVANTA_TEST_MAIN_PREPARED(TestSettingsStore, SmallFileSystem::prepareProcess())
#include "tst_settingsstore.moc"
