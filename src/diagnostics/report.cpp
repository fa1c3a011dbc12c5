/*
 * Collects the state of the window, camera, recorder, background keeper, hardware controls and
 * video devices as text and saves it to a file the user picks. The export asks for the path first
 * and gathers the lines only after the dialog closes, so the report shows the state at that
 * moment. The lines are then joined into UTF-8 bytes and handed to the writer, whose result
 * selects the message in the status label. The writer takes one of two ways, directly into a
 * device or pipe, or through a temporary file for anything else.
 */
#include "mainwindow/mainwindow.h"

#include "app/appidentity.h"
#include "app/wholefile.h"
#include "background/backgroundkeeper.h"
#include "diagnostics/controlreport.h"
#include "hardware/controlkeeper.h"
#include "mainwindow/settingsstore.h"
#include "preview/videopreviewwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QSaveFile>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
// Key and value filled in one step, so a '%' in the value stays as it is.
QString reportLine(const QString &key, const QString &value)
{
    return QStringLiteral("%1: %2").arg(key, value);
}

QString reportBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// NotOpened means that no byte was written. Incomplete means that the target opened but a write,
// the flush or the final commit failed. The export shows a different message for each.
enum class ReportWrite { Written, NotOpened, Incomplete };

// Opens a device or pipe for writing without waiting for it: opening a named
// pipe waits for a reader, for ever when none comes, and a full pipe would
// hold up every write. Without a reader it does not open; what does not fit
// at once counts as not written.
bool openWithoutWaiting(QFile &device, const QString &path)
{
#ifdef Q_OS_UNIX
    // O_NONBLOCK makes opening a pipe without a reader fail at once, and O_CLOEXEC keeps the
    // descriptor out of programs started later. O_CREAT is left out, so a node that has vanished
    // since the caller's check is not replaced by a new regular file.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // With AutoCloseHandle the QFile closes the descriptor once this succeeds. If it fails, the
    // descriptor still belongs to this function and is closed by hand.
    if (device.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(descriptor);
    return false;
#else
    device.setFileName(path);
    return device.open(QIODevice::WriteOnly);
#endif
}

// The whole report or nothing: it is written beside the chosen file and
// replaces it only once complete, so a failed export leaves an earlier
// report as it was and no fragment behind.
ReportWrite writeReport(const QString &path, const QByteArray &bytes)
{
    // A device or pipe holds no report to keep, and a file renamed over it
    // would replace the node itself (root may create files in /dev): it is
    // written directly.
    const QFileInfo target(path);
    // A directory is kept out of this branch: it goes on to QSaveFile, which refuses to open it,
    // and is reported as NotOpened.
    if (target.exists() && !target.isFile() && !target.isDir()) {
        QFile device;
        if (!openWithoutWaiting(device, path))
            return ReportWrite::NotOpened;
        // write() may only fill QFile's buffer, so its count alone does not show that the device
        // took the bytes. The flush hands them over while a failure can still be returned.
        return device.write(bytes) == bytes.size() && device.flush() ? ReportWrite::Written
                                                                     : ReportWrite::Incomplete;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ReportWrite::NotOpened;
    // Returning without a commit lets QSaveFile's destructor discard the temporary file.
    if (file.write(bytes) != bytes.size())
        return ReportWrite::Incomplete;
    return commitWholeFile(file) ? ReportWrite::Written : ReportWrite::Incomplete;
}
} // namespace

// Builds general lines first, then the sections [HardwareControls] and [VideoDevices]. "Count"
// occurs in both sections, so a key is unique only together with its section.
QStringList MainWindow::diagnosticsReportLines() const
{
    QStringList lines;
    const auto add = [&lines](const char *key, const QString &value) {
        lines << reportLine(QLatin1String(key), value);
    };

    add("GeneratedAt", QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    add("AppVersion", QString::fromLatin1(AppIdentity::version));
    add("BuildId", QString::fromLatin1(AppIdentity::buildId));
    add("QtVersion", QString::fromLatin1(qVersion()));
    add("OperatingSystem", QSysInfo::prettyProductName());
    add("Kernel", QStringLiteral("%1 %2").arg(QSysInfo::kernelType(), QSysInfo::kernelVersion()));
    add("CpuArchitecture", QSysInfo::currentCpuArchitecture());
    add("SystemLocale", QLocale::system().name());
    add("LanguageSetting", readSetting(Settings::language));
    add("SelectedDevice", currentDeviceName);
    add("SelectedFormat", formatCombo->currentText());
    add("PreviewRequested", reportBool(previewRequested));
    add("CameraCreated", reportBool(camera != nullptr));
    add("CameraActive", reportBool(camera && camera->isActive()));
    add("FrameReceived", reportBool(frameReceived));
    const QSize frameSize = preview->currentImageSize();
    add("LastFrameSize", frameSize.isEmpty() ? QStringLiteral("none")
                                             : QStringLiteral("%1x%2").arg(frameSize.width()).arg(frameSize.height()));
    // Without a camera these two lines are left out, while CameraCreated and CameraActive above
    // are still written as false.
    if (camera) {
        add("CameraErrorCode", QString::number(camera->error()));
        add("CameraErrorText", camera->errorString());
    }
    // States and error codes are written as the enum's numbers. Unlike the camera, the recorder is
    // used without a null check, so it must exist whenever a report is made.
    add("RecorderState", QString::number(recorder->recorderState()));
    add("RecorderErrorCode", QString::number(recorder->error()));
    add("RecorderErrorText", recorder->errorString());
    add("RecorderOutput", QDir::toNativeSeparators(recorder->actualLocation().toLocalFile()));
    add("MirrorHorizontal", reportBool(mirrorCheck->isChecked()));
    add("FlipVertical", reportBool(flipCheck->isChecked()));
    add("Rotation", QString::number(rotationCombo->currentData().toInt()));
    add("BackgroundKeeper", !backgroundKeeper ? QStringLiteral("off")
                                              : backgroundKeeper->isPaused() ? QStringLiteral("paused")
                                                                             : QStringLiteral("running"));
    // The list stays empty when the keeper is off, but its line is still written, with no value.
    // Inside the loop `camera` is the kept entry and hides the window's own camera.
    QStringList kept;
    if (backgroundKeeper) {
        for (const BackgroundKeeper::KeptCamera &camera : backgroundKeeper->keptCameras())
            kept << QStringLiteral("%1 (%2)").arg(camera.description, QString::fromUtf8(camera.deviceId));
    }
    add("BackgroundKeeperCameras", kept.join(QStringLiteral(", ")));

    lines << QString() << QStringLiteral("[HardwareControls]");
    const CameraControlChannel &controls = controlKeeper->channel();
    add("Available", reportBool(controls.isAvailable()));
    add("BoundDevice", controlKeeper->deviceName());
    add("Bound", reportBool(controls.isBound()));
    add("LastError", controls.lastError());
    add("Unresponsive", reportBool(controls.isUnresponsive()));
    add("ApplyOnConnect", reportBool(applyOnConnectCheck->isChecked()));
    add("KeepSettings", reportBool(keepSettingsCheck->isChecked()));
    add("Count", QString::number(controls.controls().size()));
    lines << controlReportLines(controls.controls());

    lines << QString() << QStringLiteral("[VideoDevices]");
    // Asked of Qt anew, so the section lists the cameras present now, whichever one is selected.
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    add("Count", QString::number(devices.size()));
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QCameraDevice &device = devices.at(i);
        const QString prefix = QStringLiteral("Device%1.").arg(i + 1);
        lines << reportLine(prefix + QLatin1String("Name"), device.description());
        // The id is raw bytes, and hex keeps it readable whatever they are: "/dev/video0" becomes
        // 2f6465762f766964656f30. BackgroundKeeperCameras shows ids as text, so decode one before
        // comparing the two.
        lines << reportLine(prefix + QLatin1String("Id"), QString::fromLatin1(device.id().toHex()));
        lines << reportLine(prefix + QLatin1String("Default"), reportBool(device.isDefault()));
        lines << reportLine(prefix + QLatin1String("FormatCount"), QString::number(device.videoFormats().size()));
    }
    return lines;
}

void MainWindow::exportDiagnostics()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString defaultPath = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                        .filePath(QStringLiteral("Orvanta-Diagnostics-%1.txt").arg(stamp));
    const QString path = QFileDialog::getSaveFileName(this, tr("导出诊断信息"), defaultPath, tr("文本文件 (*.txt)"));
    // An empty path means the dialog was cancelled; the status label keeps its text.
    if (path.isEmpty())
        return;

    const QStringList lines = diagnosticsReportLines();
    // join() puts a newline only between lines, so the last one gets its own here. Converting
    // before the write matters because the writer compares byte counts, and a Chinese character
    // takes several bytes in UTF-8.
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    switch (writeReport(path, bytes)) {
    case ReportWrite::NotOpened:
        statusLabel->setText(tr("诊断信息导出失败：无法写入文件"));
        return;
    case ReportWrite::Incomplete:
        statusLabel->setText(tr("诊断信息导出失败：文件写入不完整"));
        return;
    case ReportWrite::Written:
        statusLabel->setText(tr("诊断信息已保存：%1").arg(QDir::toNativeSeparators(path)));
        return;
    }
}
