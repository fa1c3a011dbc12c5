// The whole window on a real V4L2 capture device (the kernel's vivid driver),
// checked against what v4l2-ctl reads from the same device. Run by hand as
// root on a system with vivid loaded and udevd running; it unplugs and replugs
// the device itself (sysfs unbind/bind, rmmod/modprobe). Not a CTest test.
//
//   orvanta_vividcheck [Qt Test options]
//
// Prints what it sees with the prefix "vividcheck:" so that a log of several
// runs (one per multimedia back end) can be compared line by line.
//
// The snapshot and the recording are written into the isolated home, which
// goes away at the end; with VIVIDCHECK_KEEP set to a folder they are copied
// there, to be probed (ffprobe) outside a guest that has no FFmpeg tools.

#include "isolatedenvironment.h"
#include "../controlpanelrows.h"
#include "mainwindowtestaccess.h"
#include "recordingprobe.h"
#include "windowtimeline.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QStandardPaths>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <memory>

#include <unistd.h>

namespace {

const QString previewReady = QStringLiteral("●  预览正常");
const QString deviceChanged = QStringLiteral("●  设备变化");
const QString disconnected = QStringLiteral("●  未连接");
// Software-emulated machines start a pipeline slowly.
constexpr int sessionTimeoutMs = 60000;

void say(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        std::printf("vividcheck: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Run
{
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(30000)) {
        result.output = QStringLiteral("(did not finish: %1)").arg(process.errorString());
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return result;
}

// The path a status text such as "截图已保存：<path>" names, or empty.
QString savedPath(const QString &status, const QString &prefix)
{
    return status.startsWith(prefix) ? status.mid(prefix.size()) : QString();
}

// Copies a file the window wrote to the folder named by VIVIDCHECK_KEEP.
void keep(const QString &path)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("VIVIDCHECK_KEEP"));
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString backend = QString::fromLocal8Bit(qgetenv("QT_MEDIA_BACKEND"));
    const QString target = QDir(folder).filePath(
            (backend.isEmpty() ? QStringLiteral("default") : backend) + QLatin1Char('-') + QFileInfo(path).fileName());
    QFile::remove(target);
    say(QStringLiteral("copied %1 to %2: %3").arg(path, target).arg(QFile::copy(path, target)));
}

// The first boxes of an ISO base media file, "type(size)" each.
QString topLevelBoxes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList boxes;
    qint64 offset = 0;
    while (boxes.size() < 8 && offset + 8 <= file.size()) {
        file.seek(offset);
        const QByteArray head = file.read(8);
        quint64 size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | quint8(head[i]);
        if (size == 1) {
            size = 0;
            for (char byte : file.read(8))
                size = (size << 8) | quint8(byte);
        } else if (size == 0) {
            size = quint64(file.size() - offset);
        }
        boxes.append(QStringLiteral("%1(%2)").arg(QString::fromLatin1(head.mid(4, 4))).arg(size));
        if (size < 8)
            break;
        offset += qint64(size);
    }
    return boxes.join(QLatin1Char(' '));
}

bool writeSysfs(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The capture node whose card name is the given one, e.g. /dev/video0.
QString nodeOfCard(const QString &card)
{
    const QStringList nodes = QDir(QStringLiteral("/dev")).entryList({ QStringLiteral("video*") }, QDir::System);
    for (const QString &node : nodes) {
        const QString path = QStringLiteral("/dev/") + node;
        const Run info = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), path, QStringLiteral("--info") });
        const QRegularExpression cardLine(QStringLiteral("Card type\\s*:\\s*(.*)"));
        const QRegularExpressionMatch match = cardLine.match(info.output);
        if (match.hasMatch() && match.captured(1).trimmed() == card
            && info.output.contains(QLatin1String("Video Capture")))
            return path;
    }
    return {};
}

struct V4l2Control
{
    qint64 minimum = 0;
    qint64 maximum = 0;
    qint64 value = 0;
    QString flags;
};

// The controls of a node as v4l2-ctl --list-ctrls reports them.
QHash<QString, V4l2Control> listControls(const QString &node)
{
    QHash<QString, V4l2Control> controls;
    const Run listing = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--list-ctrls") });
    const QRegularExpression line(QStringLiteral("^\\s*(\\w+)\\s+0x[0-9a-f]+\\s+\\((\\w+)\\)\\s*:(.*)$"));
    for (const QString &text : listing.output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        V4l2Control control;
        const QString fields = match.captured(3);
        const auto field = [&](const QString &name) {
            const QRegularExpression pattern(name + QStringLiteral("=(-?\\d+)"));
            return pattern.match(fields).captured(1).toLongLong();
        };
        control.minimum = field(QStringLiteral("min"));
        control.maximum = field(QStringLiteral("max"));
        control.value = field(QStringLiteral("value"));
        const QRegularExpression flags(QStringLiteral("flags=(\\S+)"));
        control.flags = flags.match(fields).captured(1);
        controls.insert(match.captured(1), control);
    }
    return controls;
}

qint64 readControl(const QString &node, const QString &name)
{
    const Run get = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--get-ctrl=") + name });
    say(QStringLiteral("v4l2-ctl -d %1 --get-ctrl=%2 -> %3").arg(node, name, get.output));
    return get.output.section(QLatin1Char(':'), 1).trimmed().toLongLong();
}

qint64 normalized(const V4l2Control &control)
{
    return std::llround(double(control.value - control.minimum) / double(control.maximum - control.minimum) * 1000.0);
}

qint64 nativeOf(const V4l2Control &control, int normalizedValue)
{
    return control.minimum + std::llround(normalizedValue / 1000.0 * double(control.maximum - control.minimum));
}

// The panel's row names and the V4L2 controls they stand for.
const QList<QPair<QString, QString>> rowControls{
    { QStringLiteral("亮度"), QStringLiteral("brightness") },
    { QStringLiteral("对比度"), QStringLiteral("contrast") },
    { QStringLiteral("色相"), QStringLiteral("hue") },
    { QStringLiteral("饱和度"), QStringLiteral("saturation") },
    { QStringLiteral("锐度"), QStringLiteral("sharpness") },
    { QStringLiteral("Gamma"), QStringLiteral("gamma") },
    { QStringLiteral("白平衡"), QStringLiteral("white_balance_temperature") },
    { QStringLiteral("背光补偿"), QStringLiteral("backlight_compensation") },
    { QStringLiteral("增益"), QStringLiteral("gain") },
    { QStringLiteral("变焦"), QStringLiteral("zoom_absolute") },
    { QStringLiteral("曝光"), QStringLiteral("exposure_absolute") },
    { QStringLiteral("对焦"), QStringLiteral("focus_absolute") },
};

QString controlOfRow(const QString &name)
{
    for (const auto &pair : rowControls) {
        if (pair.first == name)
            return pair.second;
    }
    return {};
}

using namespace PanelRows;

QStringList labelsOf(QLayout *layout)
{
    QStringList texts;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget()))
            texts.append(label->text());
    }
    return texts;
}

} // namespace

class VividCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void cameraIsListedOnce();
    void previewStreams();
    void panelShowsTheDriverControls();
    void valueWidgetsWriteTheDevice_data();
    void valueWidgetsWriteTheDevice();
    void automaticGainSwitches();
    void presetsRoundTrip();
    void snapshotIsSaved();
    void recordingIsSaved();
    void recordingCutByUnplugKeepsWhatWasRecorded();
    void unplugAndReplug();

private:
    QList<Row> allRows();
    Row rowNamed(const QString &name);
    void showWindow(const QString &heading);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowTestAccess> access;
    QString card;
    QString node;
};

void VividCheck::initTestCase()
{
    say(QStringLiteral("QT_MEDIA_BACKEND=%1").arg(QString::fromLocal8Bit(qgetenv("QT_MEDIA_BACKEND"))));
    say(QStringLiteral("v4l2-ctl --list-devices:\n") + run(QStringLiteral("v4l2-ctl"), { QStringLiteral("--list-devices") }).output);
    window = std::make_unique<MainWindow>();
    access = std::make_unique<MainWindowTestAccess>(MainWindowTestAccess{ *window });
    window->show();
}

void VividCheck::cleanupTestCase()
{
    access.reset();
    window.reset();
}

QList<Row> VividCheck::allRows()
{
    return rowsOf(access->colorControlsLayout()) + rowsOf(access->lensControlsLayout());
}

Row VividCheck::rowNamed(const QString &name)
{
    return findRow(*access, name);
}

void VividCheck::showWindow(const QString &heading)
{
    say(heading);
    say(QStringLiteral("  badge: %1").arg(access->connectionBadge()->text()));
    say(QStringLiteral("  status: %1").arg(access->statusLabel()->text()));
    say(QStringLiteral("  colour group labels: %1").arg(labelsOf(access->colorControlsLayout()).join(QStringLiteral(" | "))));
    for (const Row &row : allRows()) {
        say(QStringLiteral("  row %1: spin=%2 slider=%3 auto=%4%5 valueEnabled=%6")
                    .arg(row.name->text())
                    .arg(row.spinBox->value())
                    .arg(row.slider->value())
                    .arg(row.automatic->isVisibleTo(row.widget) ? QStringLiteral("shown") : QStringLiteral("hidden"),
                         row.automatic->isChecked() ? QStringLiteral(",checked") : QString())
                    .arg(row.slider->isEnabled()));
    }
}

void VividCheck::cameraIsListedOnce()
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    say(QStringLiteral("videoInputs: %1").arg(inputs.size()));
    for (const QCameraDevice &device : inputs) {
        say(QStringLiteral("  id=%1 description=\"%2\" default=%3 formats=%4")
                    .arg(QString::fromUtf8(device.id()), device.description())
                    .arg(device.isDefault())
                    .arg(device.videoFormats().size()));
    }
    QStringList rows;
    for (int i = 0; i < access->cameraCombo()->count(); ++i)
        rows.append(QStringLiteral("\"%1\"").arg(access->cameraCombo()->itemText(i)));
    say(QStringLiteral("camera combo: %1 row(s): %2").arg(rows.size()).arg(rows.join(QStringLiteral(", "))));

    card = QStringLiteral("vivid");
    node = nodeOfCard(card);
    say(QStringLiteral("capture node of card \"%1\": %2").arg(card, node));
    QVERIFY(!node.isEmpty());

    int captureNodes = 0;
    for (const QString &entry : QDir(QStringLiteral("/dev")).entryList({ QStringLiteral("video*") }, QDir::System)) {
        const Run info = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), QStringLiteral("/dev/") + entry, QStringLiteral("--info") });
        if (info.output.contains(QLatin1String("Video Capture")))
            ++captureNodes;
    }
    say(QStringLiteral("capture nodes: %1").arg(captureNodes));
    QCOMPARE(access->cameraCombo()->count(), captureNodes);
    for (int i = 0; i < access->cameraCombo()->count(); ++i)
        QCOMPARE(access->cameraCombo()->itemText(i), card);
}

void VividCheck::previewStreams()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    say(QStringLiteral("badge: %1").arg(access->connectionBadge()->text()));
    say(QStringLiteral("status: %1").arg(access->statusLabel()->text()));
    say(QStringLiteral("format: %1").arg(access->formatCombo()->currentText()));
    say(QStringLiteral("current device: \"%1\" id=%2")
                .arg(access->currentDeviceName(), QString::fromUtf8(access->currentDeviceId())));
    const QRegularExpression frameSize(QStringLiteral("^预览正常：\\d+ × \\d+$"));
    QVERIFY2(frameSize.match(access->statusLabel()->text()).hasMatch(), qPrintable(access->statusLabel()->text()));
}

void VividCheck::panelShowsTheDriverControls()
{
    showWindow(QStringLiteral("panel after the preview started:"));
    const QHash<QString, V4l2Control> controls = listControls(node);
    say(QStringLiteral("v4l2-ctl -d %1 --list-ctrls:\n%2")
                .arg(node, run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--list-ctrls") }).output));

    QStringList expected;
    for (const auto &pair : rowControls) {
        if (controls.contains(pair.second) && !controls.value(pair.second).flags.contains(QLatin1String("read-only")))
            expected.append(pair.first);
    }
    QStringList shown;
    for (const Row &row : allRows())
        shown.append(row.name->text());
    QCOMPARE(shown, expected);
    QVERIFY(access->presetBar()->isEnabled());

    for (const Row &row : allRows()) {
        // A control under automatic mode (vivid's gain) changes by itself.
        if (row.automatic->isChecked())
            continue;
        const V4l2Control control = controls.value(controlOfRow(row.name->text()));
        QCOMPARE(qint64(row.spinBox->value()), normalized(control));
        QCOMPARE(qint64(row.slider->value()), normalized(control));
    }
    const Row gain = rowNamed(QStringLiteral("增益"));
    QVERIFY(gain.widget);
    QVERIFY(gain.automatic->isVisibleTo(gain.widget));
    QCOMPARE(gain.automatic->isChecked(), controls.value(QStringLiteral("gain_automatic")).value == 1);
    QCOMPARE(gain.slider->isEnabled(), !gain.automatic->isChecked());
}

void VividCheck::valueWidgetsWriteTheDevice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("useSlider");
    QTest::addColumn<int>("value");

    QTest::newRow("brightness slider") << QStringLiteral("亮度") << true << 750;
    QTest::newRow("contrast spin box") << QStringLiteral("对比度") << false << 250;
    QTest::newRow("saturation slider to minimum") << QStringLiteral("饱和度") << true << 0;
    QTest::newRow("hue spin box to maximum") << QStringLiteral("色相") << false << 1000;
}

void VividCheck::valueWidgetsWriteTheDevice()
{
    QFETCH(QString, name);
    QFETCH(bool, useSlider);
    QFETCH(int, value);

    const Row row = rowNamed(name);
    QVERIFY(row.widget);
    const QString status = access->statusLabel()->text();
    if (useSlider)
        row.slider->setValue(value);
    else
        row.spinBox->setValue(value);
    QCOMPARE(row.slider->value(), value);
    QCOMPARE(row.spinBox->value(), value);
    QCOMPARE(access->statusLabel()->text(), status);

    const V4l2Control control = listControls(node).value(controlOfRow(name));
    const qint64 readBack = readControl(node, controlOfRow(name));
    say(QStringLiteral("%1 set to %2 through the %3: device reads %4 (range %5..%6)")
                .arg(name)
                .arg(value)
                .arg(useSlider ? QStringLiteral("slider") : QStringLiteral("spin box"))
                .arg(readBack)
                .arg(control.minimum)
                .arg(control.maximum));
    QCOMPARE(readBack, nativeOf(control, value));
}

void VividCheck::automaticGainSwitches()
{
    Row gain = rowNamed(QStringLiteral("增益"));
    QVERIFY(gain.widget);
    QVERIFY(gain.automatic->isChecked());
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 1);

    gain.automatic->setChecked(false);
    say(QStringLiteral("自动 unchecked: slider enabled=%1, status \"%2\"")
                .arg(gain.slider->isEnabled())
                .arg(access->statusLabel()->text()));
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 0);
    QVERIFY(gain.slider->isEnabled());
    QVERIFY(gain.spinBox->isEnabled());
    QVERIFY(!listControls(node).value(QStringLiteral("gain")).flags.contains(QLatin1String("inactive")));

    gain.slider->setValue(600);
    const V4l2Control control = listControls(node).value(QStringLiteral("gain"));
    QCOMPARE(readControl(node, QStringLiteral("gain")), nativeOf(control, 600));

    gain.automatic->setChecked(true);
    say(QStringLiteral("自动 checked: slider enabled=%1").arg(gain.slider->isEnabled()));
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 1);
    QVERIFY(!gain.slider->isEnabled());
    QVERIFY(listControls(node).value(QStringLiteral("gain")).flags.contains(QLatin1String("inactive")));
}

void VividCheck::presetsRoundTrip()
{
    QPushButton *save = presetButton(*access, QStringLiteral("保存参数"));
    QPushButton *apply = presetButton(*access, QStringLiteral("应用参数"));
    QPushButton *restore = presetButton(*access, QStringLiteral("恢复初始设置"));
    QVERIFY(save && apply && restore);
    QVERIFY(access->presetBar()->isEnabled());

    rowNamed(QStringLiteral("亮度")).slider->setValue(200);
    rowNamed(QStringLiteral("增益")).automatic->setChecked(false);
    rowNamed(QStringLiteral("增益")).slider->setValue(300);
    const QHash<QString, V4l2Control> saved = listControls(node);

    save->click();
    say(QStringLiteral("保存参数 -> \"%1\"").arg(access->statusLabel()->text()));
    QVERIFY(access->statusLabel()->text().startsWith(QStringLiteral("保存成功：已保存“%1”").arg(card)));

    // Change everything the preset holds, through the panel.
    rowNamed(QStringLiteral("亮度")).slider->setValue(900);
    rowNamed(QStringLiteral("增益")).automatic->setChecked(true);
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 1);

    apply->click();
    say(QStringLiteral("应用参数 -> \"%1\"").arg(access->statusLabel()->text()));
    QVERIFY(access->statusLabel()->text().startsWith(QStringLiteral("应用成功")));
    QCOMPARE(readControl(node, QStringLiteral("brightness")), saved.value(QStringLiteral("brightness")).value);
    QCOMPARE(readControl(node, QStringLiteral("gain")), saved.value(QStringLiteral("gain")).value);
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 0);
    QCOMPARE(rowNamed(QStringLiteral("亮度")).slider->value(), 200);
    QVERIFY(!rowNamed(QStringLiteral("增益")).automatic->isChecked());
    showWindow(QStringLiteral("panel after 应用参数:"));

    restore->click();
    say(QStringLiteral("恢复初始设置 -> \"%1\"").arg(access->statusLabel()->text()));
    QVERIFY(access->statusLabel()->text().startsWith(QStringLiteral("恢复成功")));
    const QHash<QString, V4l2Control> restored = listControls(node);
    for (const auto &pair : rowControls) {
        if (restored.contains(pair.second))
            say(QStringLiteral("  %1 after restore: %2").arg(pair.second).arg(restored.value(pair.second).value));
    }
    QCOMPARE(readControl(node, QStringLiteral("brightness")), 128);
    QCOMPARE(readControl(node, QStringLiteral("contrast")), 128);
    QCOMPARE(readControl(node, QStringLiteral("saturation")), 128);
    QCOMPARE(readControl(node, QStringLiteral("hue")), 0);
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 1);
    showWindow(QStringLiteral("panel after 恢复初始设置:"));
}

void VividCheck::snapshotIsSaved()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    const QString prefix = QStringLiteral("截图已保存：");
    const QString folder = access->mediaDirectory(QStandardPaths::PicturesLocation);
    say(QStringLiteral("pictures folder: %1").arg(folder));
    QCOMPARE(access->snapshotButton()->text(), QStringLiteral("截图"));

    access->snapshotButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(access->statusLabel()->text().startsWith(prefix)
                                     || access->statusLabel()->text().startsWith(QStringLiteral("截图失败")),
                             sessionTimeoutMs);
    say(QStringLiteral("截图 -> \"%1\"").arg(access->statusLabel()->text()));
    const QString path = savedPath(access->statusLabel()->text(), prefix);
    QVERIFY2(!path.isEmpty(), qPrintable(access->statusLabel()->text()));
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    QVERIFY(path.endsWith(QLatin1String(".png")));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.peek(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    file.close();
    const QImage image(path);
    say(QStringLiteral("snapshot: %1 bytes, %2 x %3, format %4")
                .arg(QFileInfo(path).size())
                .arg(image.width())
                .arg(image.height())
                .arg(int(image.format())));
    QVERIFY(!image.isNull());
    keep(path);
}

void VividCheck::recordingIsSaved()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    const QString prefix = QStringLiteral("录像已保存：");
    const QString folder = access->mediaDirectory(QStandardPaths::MoviesLocation);
    say(QStringLiteral("movies folder: %1").arg(folder));
    QMediaRecorder *recorder = access->recorder();
    QVERIFY(recorder);

    WindowTimeline timeline(access->connectionBadge(), access->statusLabel());
    timeline.restart();
    const QMetaObject::Connection errors =
            connect(recorder, &QMediaRecorder::errorOccurred, this, [](QMediaRecorder::Error error, const QString &text) {
                say(QStringLiteral("recorder error %1: %2").arg(int(error)).arg(text));
            });
    // The window removes a finished file it does not count as a recording;
    // a second name for it keeps what the back end wrote, for the report.
    QString writtenCopy;
    const QMetaObject::Connection states = connect(
            recorder, &QMediaRecorder::recorderStateChanged, this, [&](QMediaRecorder::RecorderState state) {
                const QString location = recorder->actualLocation().toLocalFile();
                say(QStringLiteral("recorder state %1: actual location %2, exists %3, %4 bytes, duration %5 ms, "
                                   "movies folder: %6, status \"%7\"")
                            .arg(int(state))
                            .arg(recorder->actualLocation().toString())
                            .arg(QFileInfo::exists(location))
                            .arg(QFileInfo(location).size())
                            .arg(recorder->duration())
                            .arg(QDir(folder).entryList(QDir::Files).join(QLatin1Char(' ')),
                                 access->statusLabel()->text()));
            });
    const auto showTimeline = qScopeGuard([&] {
        disconnect(errors);
        disconnect(states);
        if (!writtenCopy.isEmpty()) {
            say(QStringLiteral("what the back end wrote (kept as %1): %2 bytes, boxes %3")
                        .arg(writtenCopy)
                        .arg(QFileInfo(writtenCopy).size())
                        .arg(topLevelBoxes(writtenCopy)));
            keep(writtenCopy);
            QFile::remove(writtenCopy);
        }
        // Also files the back end wrote under another name than asked for.
        for (const QString &name : QDir(folder).entryList(QDir::Files)) {
            const QString path = QDir(folder).filePath(name);
            say(QStringLiteral("in the movies folder: %1, %2 bytes, boxes %3")
                        .arg(name)
                        .arg(QFileInfo(path).size())
                        .arg(topLevelBoxes(path)));
            keep(path);
        }
        for (const WindowTimeline::Entry &entry : timeline.entries())
            say(QStringLiteral("  %1 ms: %2 | %3").arg(entry.elapsedMs).arg(entry.badge, entry.status));
    });

    QCOMPARE(access->recordButton()->text(), QStringLiteral("开始录像"));
    access->recordButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access->recordButton()->text(), QStringLiteral("停止录像"), sessionTimeoutMs);
    QElapsedTimer recordingClock;
    recordingClock.start();
    const QMediaFormat format = recorder->mediaFormat();
    say(QStringLiteral("recording to %1, format %2 / %3")
                .arg(recorder->outputLocation().toLocalFile(),
                     QMediaFormat::fileFormatName(format.fileFormat()),
                     QMediaFormat::videoCodecName(format.videoCodec())));
    // About five seconds of recorded video, by the recorder's own clock.
    QTRY_VERIFY_WITH_TIMEOUT(recorder->duration() >= 5000, sessionTimeoutMs);
    say(QStringLiteral("while recording: \"%1\", \"%2\", duration %3 ms")
                .arg(access->statusLabel()->text(), access->recordingStatusLabel()->text())
                .arg(recorder->duration()));
    const QString recording = recorder->actualLocation().toLocalFile();
    writtenCopy = QDir(isolatedHome()).filePath(QStringLiteral("written-") + QFileInfo(recording).fileName());
    say(QStringLiteral("actual location while recording: %1, %2 bytes so far, second name %3: %4")
                .arg(recording)
                .arg(QFileInfo(recording).size())
                .arg(writtenCopy)
                .arg(::link(QFile::encodeName(recording).constData(), QFile::encodeName(writtenCopy).constData()) == 0));

    access->recordButton()->click();
    const qreal recordedSeconds = recordingClock.elapsed() / 1000.0;
    QTRY_COMPARE_WITH_TIMEOUT(access->recordButton()->text(), QStringLiteral("开始录像"), sessionTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(access->statusLabel()->text().startsWith(prefix)
                                     || access->statusLabel()->text().startsWith(QStringLiteral("录像失败"))
                                     || access->statusLabel()->text().startsWith(QStringLiteral("录像错误")),
                             sessionTimeoutMs);
    say(QStringLiteral("停止录像 -> \"%1\"").arg(access->statusLabel()->text()));
    const QString path = savedPath(access->statusLabel()->text(), prefix);
    QVERIFY2(!path.isEmpty(), qPrintable(access->statusLabel()->text()));
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    QVERIFY(path.endsWith(QLatin1String(".mp4")));

    const QString boxes = topLevelBoxes(path);
    say(QStringLiteral("recording: %1 bytes, boxes %2").arg(QFileInfo(path).size()).arg(boxes));
    QVERIFY2(boxes.startsWith(QLatin1String("ftyp(")), qPrintable(boxes));
    QVERIFY2(boxes.contains(QLatin1String("moov(")), qPrintable(boxes));
    QVERIFY2(boxes.contains(QLatin1String("mdat(")), qPrintable(boxes));

    keep(path);
    // H.264 in 4:2:0, as long as it was recorded, at no more frames a second
    // than the camera's. Without FFmpeg's tools here, the kept copy is probed
    // outside with the same checks.
    if (recordingProbeAvailable()) {
        const qreal cameraRate = access->camera() && access->camera()->cameraFormat().maxFrameRate() > 0
                ? access->camera()->cameraFormat().maxFrameRate()
                : 60;
        say(QStringLiteral("recorded for %1 s from a camera of at most %2 fps").arg(recordedSeconds).arg(cameraRate));
        verifyPlayableMp4(path, QSize(), recordedSeconds, cameraRate);
    } else {
        say(QStringLiteral("no ffprobe here; recorded for %1 s").arg(recordedSeconds));
    }
}

// The device is pulled out (unbound) while a recording runs: the recording
// ends by itself, the card says what became of it, and a file it names opens.
void VividCheck::recordingCutByUnplugKeepsWhatWasRecorded()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    QMediaRecorder *recorder = access->recorder();
    WindowTimeline timeline(access->connectionBadge(), access->statusLabel());
    timeline.restart();
    const auto showTimeline = qScopeGuard([&] {
        for (const WindowTimeline::Entry &entry : timeline.entries())
            say(QStringLiteral("  %1 ms: %2 | %3").arg(entry.elapsedMs).arg(entry.badge, entry.status));
    });

    access->recordButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(recorder->duration() >= 3000, sessionTimeoutMs);
    const QString path = recorder->actualLocation().toLocalFile();
    const QString driver = QStringLiteral("/sys/bus/platform/drivers/vivid");
    const QStringList bound = QDir(driver).entryList({ QStringLiteral("vivid.*") }, QDir::AllEntries | QDir::System);
    QVERIFY(!bound.isEmpty());
    QVERIFY(writeSysfs(driver + QStringLiteral("/unbind"), bound.first().toLatin1()));
    say(QStringLiteral("unbound %1 while recording %2 (%3 ms)").arg(bound.first(), path).arg(recorder->duration()));

    QTRY_COMPARE_WITH_TIMEOUT(recorder->recorderState(), QMediaRecorder::StoppedState, sessionTimeoutMs);
    // The window goes on to react to the device list; the recording's
    // message comes before or among those of the reconnection.
    QTest::qWait(3000);
    // What the card said about this recording: the last message that names
    // its file or says that it was interrupted.
    QString verdict;
    for (const QString &status : timeline.statuses()) {
        if (status.endsWith(path) || status.startsWith(QStringLiteral("录像中断：")))
            verdict = status;
    }
    say(QStringLiteral("recording after the unplug: \"%1\"; file %2: %3 bytes, boxes %4")
                .arg(verdict, path)
                .arg(QFileInfo(path).size())
                .arg(topLevelBoxes(path)));
    QVERIFY2(!verdict.isEmpty(), qPrintable(access->statusLabel()->text()));
    if (QFileInfo::exists(path)) {
        // Kept: the card names it, and a player opens it (as few frames as a
        // slow machine got into it before the cut).
        QVERIFY2(verdict.endsWith(path), qPrintable(verdict));
        keep(path);
        if (recordingProbeAvailable()) {
            const QMap<QString, QString> found = probeRecording(path);
            say(QStringLiteral("ffprobe: %1 %2 %3, %4 frames, %5 s")
                        .arg(found.value(QStringLiteral("codec_name")), found.value(QStringLiteral("profile")),
                             found.value(QStringLiteral("pix_fmt")), found.value(QStringLiteral("nb_read_frames")),
                             found.value(QStringLiteral("duration"))));
            QCOMPARE(found.value(QStringLiteral("codec_name")), QStringLiteral("h264"));
            QVERIFY(found.value(QStringLiteral("nb_read_frames")).toInt() > 0);
        }
    } else {
        QVERIFY2(verdict.startsWith(QStringLiteral("录像中断：")), qPrintable(verdict));
    }

    QVERIFY(writeSysfs(driver + QStringLiteral("/bind"), bound.first().toLatin1()));
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
}

void VividCheck::unplugAndReplug()
{
    WindowTimeline timeline(access->connectionBadge(), access->statusLabel());
    timeline.restart();
    QElapsedTimer clock;
    clock.start();
    // What the back end reported at each change, and what the window showed,
    // also when a check below fails.
    const QMetaObject::Connection listing =
            connect(&access->mediaDevices(), &QMediaDevices::videoInputsChanged, this, [&clock] {
                QStringList names;
                for (const QCameraDevice &device : QMediaDevices::videoInputs())
                    names.append(QStringLiteral("%1 \"%2\"").arg(QString::fromUtf8(device.id()), device.description()));
                say(QStringLiteral("%1 ms: videoInputsChanged, now %2: %3")
                            .arg(clock.elapsed())
                            .arg(names.size())
                            .arg(names.join(QStringLiteral(", "))));
            });
    const auto showTimeline = qScopeGuard([&] {
        disconnect(listing);
        for (const WindowTimeline::Entry &entry : timeline.entries())
            say(QStringLiteral("  %1 ms: %2 | %3").arg(entry.elapsedMs).arg(entry.badge, entry.status));
    });

    const Run busyUnload = run(QStringLiteral("rmmod"), { QStringLiteral("vivid") });
    say(QStringLiteral("rmmod vivid while previewing -> exit %1: %2").arg(busyUnload.exitCode).arg(busyUnload.output));

    bool unloaded = busyUnload.exitCode == 0;
    QString platformDevice;
    if (!unloaded) {
        // The driver refuses to unload while the device is open; unbinding
        // removes the device under the open handles, as a USB unplug does.
        const QStringList bound = QDir(QStringLiteral("/sys/bus/platform/drivers/vivid"))
                                          .entryList({ QStringLiteral("vivid.*") }, QDir::AllEntries | QDir::System);
        say(QStringLiteral("vivid platform devices: %1").arg(bound.join(QLatin1Char(' '))));
        QVERIFY(!bound.isEmpty());
        platformDevice = bound.first();
        QVERIFY(writeSysfs(QStringLiteral("/sys/bus/platform/drivers/vivid/unbind"), platformDevice.toLatin1()));
        say(QStringLiteral("unbound %1").arg(platformDevice));
    }

    QTRY_VERIFY_WITH_TIMEOUT(timeline.badges().contains(deviceChanged), sessionTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), disconnected, sessionTimeoutMs);
    say(QStringLiteral("after unplug: combo rows %1, status \"%2\", colour group labels %3, preset bar enabled %4")
                .arg(access->cameraCombo()->count())
                .arg(access->statusLabel()->text(), labelsOf(access->colorControlsLayout()).join(QStringLiteral(" | ")))
                .arg(access->presetBar()->isEnabled()));

    if (!unloaded) {
        const Run idleUnload = run(QStringLiteral("rmmod"), { QStringLiteral("vivid") });
        say(QStringLiteral("rmmod vivid after the window let go -> exit %1: %2").arg(idleUnload.exitCode).arg(idleUnload.output));
        unloaded = idleUnload.exitCode == 0;
        if (!unloaded) {
            const Run holders = run(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("ls -l /proc/%1/fd | grep -i video || true").arg(QCoreApplication::applicationPid()) });
            say(QStringLiteral("video handles still open in this process:\n%1").arg(holders.output));
        }
    }

    if (unloaded) {
        const QStringList parameters = QString::fromLocal8Bit(qgetenv("VIVID_PARAMETERS")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const Run load = run(QStringLiteral("modprobe"), QStringList{ QStringLiteral("vivid") } + parameters);
        say(QStringLiteral("modprobe vivid %1 -> exit %2 %3").arg(parameters.join(QLatin1Char(' '))).arg(load.exitCode).arg(load.output));
    } else {
        QVERIFY(writeSysfs(QStringLiteral("/sys/bus/platform/drivers/vivid/bind"), platformDevice.toLatin1()));
        say(QStringLiteral("bound %1 again").arg(platformDevice));
    }

    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    node = nodeOfCard(card);
    showWindow(QStringLiteral("panel after the replug (node %1):").arg(node));
    QVERIFY(!allRows().isEmpty());
    const Row brightness = rowNamed(QStringLiteral("亮度"));
    QVERIFY(brightness.widget);
    brightness.slider->setValue(100);
    QCOMPARE(readControl(node, QStringLiteral("brightness")), nativeOf(listControls(node).value(QStringLiteral("brightness")), 100));
}

ORVANTA_TEST_MAIN(VividCheck)

#include "vividcheck.moc"
