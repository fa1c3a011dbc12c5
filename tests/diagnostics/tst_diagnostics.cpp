// The diagnostics report as the user gets it: through the save dialog, into
// a real file, byte for byte.

#include "../camera/camerafixture.h"
#include "diagnostics/controlreport.h"
#include "isolatedenvironment.h"
#include "smallfilesystem.h"
#include "../capture/userfolders.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTimer>

#include <memory>
#include <optional>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace {
const QString savedPrefix = QStringLiteral("诊断信息已保存：");

// The keys of the lines before the empty line, in order; the two camera
// error rows appear only while a camera object exists.
QStringList headKeys(bool withCamera)
{
    QStringList keys{ "GeneratedAt", "AppVersion", "BuildId", "QtVersion", "OperatingSystem", "Kernel",
                      "CpuArchitecture", "SystemLocale", "LanguageSetting", "SelectedDevice", "SelectedFormat",
                      "PreviewRequested", "CameraCreated", "CameraActive", "FrameReceived", "LastFrameSize" };
    if (withCamera)
        keys << "CameraErrorCode" << "CameraErrorText";
    keys << "RecorderState" << "RecorderErrorCode" << "RecorderErrorText" << "RecorderOutput"
         << "MirrorHorizontal" << "FlipVertical" << "Rotation" << "BackgroundKeeper" << "BackgroundKeeperCameras";
    return keys;
}

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}
} // namespace

// Answers the save dialog as a user would: chooses a path (confirming the
// question whether to replace an existing file) or cancels.
class SaveDialogUser : public QObject
{
public:
    explicit SaveDialogUser(const QString &answer)
        : answer(answer)
    {
        connect(&poll, &QTimer::timeout, this, [this] { act(); });
        poll.start(20);
    }

    QString caption;
    QString proposedPath;
    QStringList filters;
    bool askedToReplace = false;

private:
    void act()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // Answers go through the event loop: this timer does not fire again
        // while its handler still runs, and the replace question is a modal
        // loop inside the dialog's accept().
        if (auto *question = qobject_cast<QMessageBox *>(modal)) {
            if (!askedToReplace) {
                askedToReplace = true;
                QTimer::singleShot(0, question, [question] { question->button(QMessageBox::Yes)->click(); });
            }
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog || answered)
            return;
        answered = true;
        caption = dialog->windowTitle();
        proposedPath = dialog->selectedFiles().value(0);
        filters = dialog->nameFilters();
        if (answer.isEmpty()) {
            dialog->reject();
            return;
        }
        // QFileDialog's own accept() (protected there) checks the path and
        // asks before replacing a file.
        QTimer::singleShot(0, dialog, [dialog, path = answer] {
            // selectFile() leaves a file name field that has the focus alone.
            if (QWidget *focus = dialog->focusWidget())
                focus->clearFocus();
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();
        });
    }

    QString answer;
    QTimer poll;
    bool answered = false;
};

class TestDiagnostics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void reportWithoutCamera();
    void reportWithACamera();
    void reportBeforeTheFirstFrame();
    void controlLinesDescribeEachControl_data();
    void controlLinesDescribeEachControl();
    void existingFileIsReplaced();
    void cancellingWritesNothing();
    void fileThatCannotBeOpenedIsReported();
    void failedWriteIsReported();
    void pipeWithoutReaderIsNotWaitedFor();
    void failedExportLeavesTheFolderAsItWas_data();
    void failedExportLeavesTheFolderAsItWas();

private:
    // Exports through the dialog, answering it with the path; the written bytes.
    QByteArray exportTo(const QString &path, SaveDialogUser *user = nullptr);
    MainWindowTestAccess access() { return { *window }; }

    std::unique_ptr<MainWindow> window;
};

void TestDiagnostics::initTestCase()
{
    SKIP_UNLESS_USER_FOLDERS_ARE_ISOLATED();
    if (!SimulatedCameras::isAvailable())
        QSKIP("The simulated cameras are not available here");
}

void TestDiagnostics::cleanupTestCase()
{
    // The isolated home outlives the run; what the tests wrote goes with it.
    removeUserFolders();
}

void TestDiagnostics::init()
{
    clearSettings();
    QVERIFY(unplugAllCameras());
    QDir(documentsFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(documentsFolder()));
}

void TestDiagnostics::cleanup()
{
    window.reset();
    QVERIFY(unplugAllCameras());
}

QByteArray TestDiagnostics::exportTo(const QString &path, SaveDialogUser *user)
{
    std::optional<SaveDialogUser> ownUser;
    if (!user)
        ownUser.emplace(path);
    access().exportDiagnostics();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestDiagnostics::reportWithoutCamera()
{
    window = std::make_unique<MainWindow>();
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  未连接"), cameraTimeoutMs);

    const QString path = QDir(documentsFolder()).filePath(QStringLiteral("report.txt"));
    SaveDialogUser user(path);
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    const QByteArray bytes = exportTo(path, &user);
    QCOMPARE(access().statusLabel()->text(), savedPrefix + QDir::toNativeSeparators(path));

    // The dialog as the user saw it: documents folder, time-stamped name.
    QCOMPARE(user.caption, QStringLiteral("导出诊断信息"));
    QCOMPARE(user.filters, QStringList{ QStringLiteral("文本文件 (*.txt)") });
    QCOMPARE(QFileInfo(user.proposedPath).absolutePath(), QDir(documentsFolder()).absolutePath());
    QVERIFY2(QRegularExpression(QStringLiteral("^Orvanta-Diagnostics-\\d{8}-\\d{6}\\.txt$"))
                     .match(QFileInfo(user.proposedPath).fileName())
                     .hasMatch(),
             qPrintable(user.proposedPath));

    // UTF-8 without a byte-order mark, LF only, one LF at the end.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(bytes.endsWith("\nCount: 0\n"));
    QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);

    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    const qsizetype blank = lines.indexOf(QString());
    QCOMPARE(blank, 25);
    // No camera, so no controls were read.
    QCOMPARE(lines.mid(blank, 11),
             (QStringList{ QString(), QStringLiteral("[HardwareControls]"),
                           QStringLiteral("Available: ") + (access().controlChannel().isAvailable() ? "true" : "false"),
                           QStringLiteral("BoundDevice: "), QStringLiteral("Bound: false"), QStringLiteral("LastError: "),
                           QStringLiteral("Unresponsive: false"), QStringLiteral("ApplyOnConnect: false"),
                           QStringLiteral("KeepSettings: false"), QStringLiteral("Count: 0"), QString() }));
    QCOMPARE(lines.mid(blank + 10), (QStringList{ QString(), QStringLiteral("[VideoDevices]"), QStringLiteral("Count: 0") }));

    QStringList keys;
    QMap<QString, QString> values;
    for (const QString &line : lines.first(blank)) {
        const qsizetype separator = line.indexOf(QLatin1String(": "));
        QVERIFY2(separator > 0, qPrintable(line));
        keys << line.left(separator);
        values.insert(line.left(separator), line.mid(separator + 2));
    }
    QCOMPARE(keys, headKeys(false));

    const QDateTime generated = QDateTime::fromString(values.value("GeneratedAt"), Qt::ISODateWithMs);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                     .match(values.value("GeneratedAt"))
                     .hasMatch(),
             qPrintable(values.value("GeneratedAt")));
    QVERIFY(generated >= before && generated <= QDateTime::currentDateTime());
    QCOMPARE(values.value("AppVersion"), QStringLiteral("0.9.4"));
    QCOMPARE(values.value("BuildId"), QStringLiteral("ui-test"));
    QCOMPARE(values.value("QtVersion"), QString::fromLatin1(qVersion()));
    QCOMPARE(values.value("Kernel"), QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion());
    QCOMPARE(values.value("SystemLocale"), QLocale::system().name());
    QCOMPARE(values.value("LanguageSetting"), QStringLiteral("system"));
    QCOMPARE(values.value("SelectedDevice"), QString());
    QCOMPARE(values.value("PreviewRequested"), QStringLiteral("true"));
    QCOMPARE(values.value("CameraCreated"), QStringLiteral("false"));
    QCOMPARE(values.value("CameraActive"), QStringLiteral("false"));
    QCOMPARE(values.value("FrameReceived"), QStringLiteral("false"));
    QCOMPARE(values.value("LastFrameSize"), QStringLiteral("none"));
    QCOMPARE(values.value("RecorderState"), QStringLiteral("0"));
    QCOMPARE(values.value("RecorderErrorCode"), QStringLiteral("0"));
    // Empty values leave the line ending in the colon and the space.
    QVERIFY(lines.contains(QStringLiteral("RecorderOutput: ")));
    QCOMPARE(values.value("MirrorHorizontal"), QStringLiteral("false"));
    QCOMPARE(values.value("FlipVertical"), QStringLiteral("false"));
    QCOMPARE(values.value("Rotation"), QStringLiteral("0"));
    // A window of its own, without the background keeper.
    QCOMPARE(values.value("BackgroundKeeper"), QStringLiteral("off"));
    QVERIFY(lines.contains(QStringLiteral("BackgroundKeeperCameras: ")));
}

void TestDiagnostics::reportWithACamera()
{
    // A percent sign and a placeholder in a value are written as they are.
    const QString name = QStringLiteral("Desk %1 Camera 100%");
    QVERIFY(plugCameras({ { name, { QStringLiteral("YUY2:640x480@30"), QStringLiteral("YUY2:640x480@15") }, true, false } }));
    QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("en_US"));
    window = std::make_unique<MainWindow>();
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    access().mirrorCheck()->setChecked(true);
    access().rotationCombo()->setCurrentIndex(3);

    const QString path = QDir(documentsFolder()).filePath(QStringLiteral("camera.txt"));
    const QStringList lines = QString::fromUtf8(exportTo(path)).split(QLatin1Char('\n'));
    const QCameraDevice device = cameraNamed(name);

    QStringList head = lines.first(lines.indexOf(QString()));
    QStringList keys;
    for (const QString &line : head)
        keys << line.section(QLatin1String(": "), 0, 0);
    QCOMPARE(keys, headKeys(true));
    for (const QString &expected : {
                 QStringLiteral("LanguageSetting: en_US"), QStringLiteral("SelectedDevice: ") + name,
                 QStringLiteral("SelectedFormat: ") + access().formatCombo()->currentText(),
                 QStringLiteral("CameraCreated: true"), QStringLiteral("CameraActive: true"),
                 QStringLiteral("FrameReceived: true"),
                 // A 640 × 480 picture turned by 270°.
                 QStringLiteral("LastFrameSize: 480x640"), QStringLiteral("CameraErrorCode: 0"),
                 QStringLiteral("CameraErrorText: "), QStringLiteral("MirrorHorizontal: true"),
                 QStringLiteral("FlipVertical: false"), QStringLiteral("Rotation: 270") }) {
        QVERIFY2(head.contains(expected), qPrintable(expected));
    }

    const qsizetype devices = lines.indexOf(QStringLiteral("[VideoDevices]"));
    QVERIFY(lines.mid(head.size(), devices - head.size()).contains(QStringLiteral("BoundDevice: ") + name));
    QCOMPARE(lines.mid(devices - 1), (QStringList{
                                             QString(),
                                             QStringLiteral("[VideoDevices]"),
                                             QStringLiteral("Count: 1"),
                                             QStringLiteral("Device1.Name: ") + name,
                                             QStringLiteral("Device1.Id: ") + QString::fromLatin1(device.id().toHex()),
                                             QStringLiteral("Device1.Default: true"),
                                             QStringLiteral("Device1.FormatCount: 2"),
                                             QString(),
                                     }));
}

void TestDiagnostics::controlLinesDescribeEachControl_data()
{
    QTest::addColumn<NativeControlDescriptor>("descriptor");
    QTest::addColumn<QStringList>("lines");

    NativeControlDescriptor exposure;
    exposure.key = Exposure;
    exposure.id = ControlId(Exposure);
    exposure.label = QStringLiteral("曝光");
    exposure.initialValue = 250;
    exposure.value = 500;
    exposure.supportsAutomatic = true;
    exposure.automatic = true;
    QTest::newRow("named control with its mode")
            << exposure
            << QStringList{ "Control1.Id: 10", "Control1.Name: 曝光", "Control1.Type: integer",
                            "Control1.Range: 0..1000 step 1", "Control1.Value: 500", "Control1.InitialValue: 250",
                            "Control1.Automatic: true", "Control1.Flags: none" };

    NativeControlDescriptor menu;
    menu.key = extraControlKey;
    menu.id = ControlId(QStringLiteral("v4l2-00980918"));
    menu.label = QStringLiteral("Power Line Frequency 100%");
    menu.group = QStringLiteral("User Controls");
    menu.type = ControlType::Menu;
    menu.minimum = 0;
    menu.maximum = 2;
    menu.value = 1;
    menu.initialValue = 2;
    menu.inactive = true;
    menu.menuItems = { { 0, QStringLiteral("Disabled") }, { 2, QStringLiteral("60 Hz") } };
    QTest::newRow("menu with a hole, inactive")
            << menu
            << QStringList{ "Control1.Id: v4l2-00980918", "Control1.Name: Power Line Frequency 100%",
                            "Control1.Group: User Controls", "Control1.Type: menu", "Control1.Range: 0..2 step 1",
                            "Control1.Value: 1", "Control1.InitialValue: 2", "Control1.Flags: inactive",
                            "Control1.Menu: 0=Disabled; 2=60 Hz" };

    NativeControlDescriptor text;
    text.key = extraControlKey;
    text.id = ControlId(QStringLiteral("v4l2-0098f905"));
    text.label = QStringLiteral("String");
    text.type = ControlType::String;
    text.text = QStringLiteral("abc");
    text.readOnly = true;
    text.isVolatile = true;
    QTest::newRow("read-only volatile string")
            << text
            << QStringList{ "Control1.Id: v4l2-0098f905", "Control1.Name: String", "Control1.Type: string",
                            "Control1.Value: abc", "Control1.Flags: read-only,volatile" };

    NativeControlDescriptor button;
    button.key = extraControlKey;
    button.id = ControlId(QStringLiteral("v4l2-0098f900"));
    button.label = QStringLiteral("Button");
    button.type = ControlType::Button;
    QTest::newRow("button") << button
                            << QStringList{ "Control1.Id: v4l2-0098f900", "Control1.Name: Button",
                                            "Control1.Type: button", "Control1.Flags: none" };
}

void TestDiagnostics::controlLinesDescribeEachControl()
{
    QFETCH(NativeControlDescriptor, descriptor);
    QFETCH(QStringList, lines);

    QCOMPARE(controlReportLines({ descriptor }), lines);
    // Numbered in the camera's order.
    QCOMPARE(controlReportLines({ descriptor, descriptor }).mid(lines.size()).first(),
             QString(lines.first()).replace(QStringLiteral("Control1."), QStringLiteral("Control2.")));
}

void TestDiagnostics::reportBeforeTheFirstFrame()
{
    QVERIFY(plugCameras({ stalledCamera(QStringLiteral("Dead Camera")) }));
    window = std::make_unique<MainWindow>();
    QTRY_COMPARE_WITH_TIMEOUT(access().connectionBadge()->text(), QStringLiteral("●  等待画面"), cameraTimeoutMs);

    const QString path = QDir(documentsFolder()).filePath(QStringLiteral("waiting.txt"));
    const QStringList lines = QString::fromUtf8(exportTo(path)).split(QLatin1Char('\n'));
    for (const QString &expected : { QStringLiteral("CameraCreated: true"), QStringLiteral("FrameReceived: false"),
                                     QStringLiteral("LastFrameSize: none"), QStringLiteral("CameraErrorCode: 0") }) {
        QVERIFY2(lines.contains(expected), qPrintable(expected));
    }
}

void TestDiagnostics::existingFileIsReplaced()
{
    window = std::make_unique<MainWindow>();
    const QString path = QDir(documentsFolder()).filePath(QStringLiteral("old.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(20000, 'x') + "\r\n");
    old.close();

    SaveDialogUser user(path);
    const QByteArray bytes = exportTo(path, &user);
    QVERIFY(user.askedToReplace);
    QVERIFY(bytes.startsWith("GeneratedAt: "));
    QVERIFY(bytes.endsWith("\nCount: 0\n"));
    QVERIFY(bytes.size() < 20000);
    QVERIFY(!bytes.contains("xxxx"));
    QVERIFY(!bytes.contains('\r'));
}

void TestDiagnostics::cancellingWritesNothing()
{
    window = std::make_unique<MainWindow>();
    access().statusLabel()->setText(QStringLiteral("unchanged"));
    SaveDialogUser user{ QString() };
    access().exportDiagnostics();
    QVERIFY(!user.proposedPath.isEmpty());
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("unchanged"));
    QVERIFY(QDir(documentsFolder()).isEmpty());
}

void TestDiagnostics::fileThatCannotBeOpenedIsReported()
{
    window = std::make_unique<MainWindow>();
    // A regular file in place of the folder of the chosen path.
    const FolderBlocker blocker(QDir(documentsFolder()).filePath(QStringLiteral("blocked")));
    QVERIFY(blocker.isPlaced());

    exportTo(QDir(blocker.path()).filePath(QStringLiteral("report.txt")));
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("诊断信息导出失败：无法写入文件"));
    QCOMPARE(QFileInfo(blocker.path()).size(), 0);
}

void TestDiagnostics::failedWriteIsReported()
{
    // Opening /dev/full succeeds; every write to it fails. Where the test may
    // make device nodes (root), it writes to a node of its own of that kind:
    // a node replaced by a file would then not be the system's.
    QString device = QStringLiteral("/dev/full");
#ifdef Q_OS_LINUX
    const QString ownDevice = QDir(documentsFolder()).filePath(QStringLiteral("full"));
    if (mknod(QFile::encodeName(ownDevice).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        device = ownDevice;
#endif
    if (!QFileInfo::exists(device))
        QSKIP("No /dev/full on this system");
    window = std::make_unique<MainWindow>();
    SaveDialogUser user(device);
    access().exportDiagnostics();
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("诊断信息导出失败：文件写入不完整"));
    // Written to, not replaced.
    QVERIFY(!QFileInfo(device).isFile());
}

void TestDiagnostics::pipeWithoutReaderIsNotWaitedFor()
{
#ifndef Q_OS_UNIX
    QSKIP("Named pipes are made on Unix systems only");
#else
    window = std::make_unique<MainWindow>();
    const QString pipe = QDir(documentsFolder()).filePath(QStringLiteral("pipe"));
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    // An export that waits for a reader gets one after ten seconds, so that
    // the test ends; it then fails.
    std::mutex lock;
    std::condition_variable exported;
    bool done = false;
    bool rescued = false;
    std::thread reader([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (exported.wait_for(guard, std::chrono::seconds(10), [&] { return done; }))
            return;
        rescued = true;
        const int descriptor = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        exported.wait(guard, [&] { return done; });
        if (descriptor >= 0)
            ::close(descriptor);
    });
    SaveDialogUser user(pipe);
    access().exportDiagnostics();
    {
        const std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    exported.notify_all();
    reader.join();

    QVERIFY2(!rescued, "the export waited for a reader of the pipe");
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("诊断信息导出失败：无法写入文件"));
    QVERIFY(!QFileInfo(pipe).isFile());
#endif
}

void TestDiagnostics::failedExportLeavesTheFolderAsItWas_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("replacing an earlier report") << true;
    QTest::newRow("new report") << false;
}

void TestDiagnostics::failedExportLeavesTheFolderAsItWas()
{
    QFETCH(bool, replacing);
    const QString folder = QDir(documentsFolder()).filePath(QStringLiteral("full"));
    SmallFileSystem disk(folder, 64 * 1024);
    SKIP_UNLESS_MOUNTED(disk);
    window = std::make_unique<MainWindow>();
    const QString path = QDir(folder).filePath(QStringLiteral("report.txt"));
    const QByteArray earlierReport = replacing ? exportTo(path) : QByteArray();
    QCOMPARE(earlierReport.isEmpty(), !replacing);

    // A new report longer than the earlier one (the report shows the stored
    // language as it is): cutting the earlier one to nothing first does not
    // make room for it.
    QSettings().setValue(QStringLiteral("ui/language"), QString(3 * 4096, QLatin1Char('x')));
    QVERIFY(disk.fill());
    const QByteArray left = exportTo(path);
    QCOMPARE(access().statusLabel()->text(), QStringLiteral("诊断信息导出失败：文件写入不完整"));
    // The earlier report as it was, and no fragment of the new one.
    QCOMPARE(left, earlierReport);
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             replacing ? QStringList{ QStringLiteral("report.txt") } : QStringList());
}

ORVANTA_TEST_MAIN_PREPARED(TestDiagnostics, (SmallFileSystem::prepareProcess(), startWithoutCameras()))
#include "tst_diagnostics.moc"
