#include "presets.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsstore.h"

#include <QLabel>
#include <QSettings>
#include <QStringList>

namespace {
const QString deviceNameKey = QStringLiteral("deviceName");
const QString failedNameSeparator = QStringLiteral("、");

QString valueKey(int key)
{
    return QString::number(key) + QStringLiteral("/value");
}

QString automaticKey(int key)
{
    return QString::number(key) + QStringLiteral("/automatic");
}

// From openCamera until its session exists, currentDeviceName already names
// the new camera while the controls are still those of the previous one: a
// save then would file one camera's values under the other's name. A session
// exists only once the controls were opened for the camera it runs.
bool hasControlsOfCurrentCamera(const QCamera *camera, const NativeCameraControls *controls,
                                const QString &deviceName)
{
    return controls && camera && !deviceName.isEmpty();
}

void appendOnce(QStringList &names, const QString &name)
{
    if (!names.contains(name, Qt::CaseSensitive))
        names.append(name);
}
} // namespace

QString presetGroupName(const QString &description)
{
    return QString::fromLatin1(
            description.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString MainWindow::presetGroup() const
{
    return QStringLiteral("cameraPresets/%1").arg(presetGroupName(currentDeviceName));
}

void MainWindow::saveNativePreset()
{
    if (!hasControlsOfCurrentCamera(camera.get(), nativeControls.get(), currentDeviceName))
        return;

    const bool stored = writeSettings([this](QSettings &settings) {
        settings.beginGroup(presetGroup());
        // Keys of controls the camera no longer offers must not survive a save.
        settings.remove(QString());
        settings.setValue(deviceNameKey, currentDeviceName);
        for (const NativeControlDescriptor &descriptor : nativeControls->controls()) {
            settings.setValue(valueKey(descriptor.key), qlonglong(descriptor.value));
            settings.setValue(automaticKey(descriptor.key), descriptor.automatic);
        }
        settings.endGroup();
    });
    if (!stored) {
        statusLabel->setText(tr("保存失败：无法写入本机设置"));
        return;
    }
    // One substitution pass: a description may itself contain "%2".
    statusLabel->setText(tr("保存成功：已保存“%1”的 %2 项参数")
                                 .arg(currentDeviceName, QString::number(nativeControls->controls().size())));
}

void MainWindow::loadNativePreset()
{
    if (!hasControlsOfCurrentCamera(camera.get(), nativeControls.get(), currentDeviceName))
        return;

    QSettings settings;
    settings.beginGroup(presetGroup());
    if (!settings.contains(deviceNameKey)) {
        settings.endGroup();
        statusLabel->setText(tr("当前摄像头还没有已保存的设置"));
        return;
    }

    QStringList failed;
    int applied = 0;
    for (const NativeControlDescriptor &descriptor : nativeControls->controls()) {
        const auto key = NativeControlKey(descriptor.key);
        if (!settings.contains(valueKey(key)))
            continue;
        // A value that is not a number is not the user's setting: writing 0
        // in its place would change the camera and still count as applied.
        bool isNumber = false;
        const qint64 value = settings.value(valueKey(key)).toLongLong(&isNumber);
        if (!isNumber) {
            appendOnce(failed, descriptor.label);
            continue;
        }
        const bool wantsAutomatic = settings.value(automaticKey(key), false).toBool();

        // Writing the value also leaves automatic mode, so a stored manual
        // mode needs no write of its own.
        if (nativeControls->setValue(key, value))
            ++applied;
        else
            failed.append(descriptor.label);
        if (wantsAutomatic && descriptor.supportsAutomatic && !nativeControls->setAutomatic(key, true))
            appendOnce(failed, descriptor.label);
    }
    settings.endGroup();

    rebuildNativeControls();

    if (!failed.isEmpty()) {
        statusLabel->setText(tr("部分参数未应用：%1（成功 %2 项）")
                                     .arg(failed.join(failedNameSeparator), QString::number(applied)));
    } else {
        statusLabel->setText(tr("应用成功：已更新 %1 项参数").arg(applied));
    }
}

void MainWindow::resetNativeControls()
{
    if (!nativeControls)
        return;

    QStringList failed;
    int restored = 0;
    for (const NativeControlDescriptor &descriptor : nativeControls->controls()) {
        const auto key = NativeControlKey(descriptor.key);
        if (nativeControls->setValue(key, descriptor.initialValue))
            ++restored;
        else
            failed.append(descriptor.label);
        // Also a manual initial mode is written: the control may be automatic now.
        if (descriptor.supportsAutomatic && !nativeControls->setAutomatic(key, descriptor.initialAutomatic))
            appendOnce(failed, descriptor.label);
    }

    rebuildNativeControls();

    if (!failed.isEmpty()) {
        statusLabel->setText(tr("部分参数未恢复：%1（成功 %2 项）")
                                     .arg(failed.join(failedNameSeparator), QString::number(restored)));
    } else {
        statusLabel->setText(tr("恢复成功：已恢复 %1 项初始设置").arg(restored));
    }
}
