#include "controlpanel.h"
#include "keepsettings.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsstore.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>

namespace {
const QString failedNameSeparator = QStringLiteral("、");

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

void MainWindow::saveNativePreset()
{
    if (!hasControlsOfCurrentCamera(camera.get(), nativeControls.get(), currentDeviceName))
        return;

    StoredPreset preset{ currentDeviceName, {} };
    for (const NativeControlDescriptor &descriptor : nativeControls->controls())
        preset.controls.insert(descriptor.key, { descriptor.value, descriptor.automatic });
    if (!PresetStore::save(currentDeviceName, preset)) {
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
    const QString outcome = applyStoredPreset(false);
    statusLabel->setText(outcome.isEmpty() ? tr("当前摄像头还没有已保存的设置") : outcome);
}

// Writes the current camera's stored preset and shows the result in the rows.
// Returns what the status card says about it, or nothing without a preset.
QString MainWindow::applyStoredPreset(bool onConnect)
{
    const std::optional<StoredPreset> preset = PresetStore::load(currentDeviceName);
    if (!preset)
        return {};

    QStringList failed;
    int applied = 0;
    for (const NativeControlDescriptor &descriptor : nativeControls->controls()) {
        const auto key = NativeControlKey(descriptor.key);
        const auto stored = preset->controls.constFind(key);
        if (stored == preset->controls.cend())
            continue;
        // A value that is not a number is not the user's setting: writing 0
        // in its place would change the camera and still count as applied.
        if (!stored->value) {
            appendOnce(failed, descriptor.label);
            continue;
        }

        // Writing the value also leaves automatic mode, so a stored manual
        // mode needs no write of its own.
        if (nativeControls->setValue(key, *stored->value))
            ++applied;
        else
            failed.append(descriptor.label);
        if (stored->automatic && descriptor.supportsAutomatic && !nativeControls->setAutomatic(key, true))
            appendOnce(failed, descriptor.label);
    }

    showNativeControlValues();

    const QString failedNames = failed.join(failedNameSeparator);
    if (onConnect) {
        return failed.isEmpty()
                ? tr("连接时已自动应用保存的参数：已更新 %1 项").arg(applied)
                : tr("连接时自动应用的参数部分未应用：%1（成功 %2 项）").arg(failedNames, QString::number(applied));
    }
    return failed.isEmpty() ? tr("应用成功：已更新 %1 项参数").arg(applied)
                            : tr("部分参数未应用：%1（成功 %2 项）").arg(failedNames, QString::number(applied));
}

// Opens the hardware controls of a session's camera, shows them, and applies
// the camera's preset when it asks to be applied on connect.
void MainWindow::bindNativeControls(const QCameraDevice &device)
{
    presetOnConnectNote.clear();
    keptControlUndoTimes.clear();
    controlsNoLongerKept.clear();
    if (!nativeControls)
        return;
    nativeControls->open(device.id(), device.description());
    rebuildNativeControls();
    showPresetOptions();
    if (presetAppliesOnConnect())
        presetOnConnectNote = applyStoredPreset(true);
}

// After the system's sleep the camera may have reset its controls without
// leaving the bus; a preset that asks to be applied on connect is applied
// again, as after a replug.
void MainWindow::applyPresetAfterWake()
{
    if (!hasControlsOfCurrentCamera(camera.get(), nativeControls.get(), currentDeviceName) || !presetAppliesOnConnect())
        return;
    const QString outcome = applyStoredPreset(true);
    if (!outcome.isEmpty())
        statusLabel->setText(outcome);
}

// Whether the current camera's controls are open and its preset asks to be
// applied whenever the camera connects.
bool MainWindow::presetAppliesOnConnect() const
{
    return applyOnConnectCheck->isChecked() && !nativeControls->controls().isEmpty();
}

void MainWindow::showPresetOptions()
{
    const QSignalBlocker applyBlocker(applyOnConnectCheck);
    const QSignalBlocker keepBlocker(keepSettingsCheck);
    applyOnConnectCheck->setChecked(PresetStore::option(currentDeviceName, PresetOption::ApplyOnConnect));
    keepSettingsCheck->setChecked(PresetStore::option(currentDeviceName, PresetOption::KeepSettings));
}

// The options belong to the camera's preset group, saved or not yet.
void MainWindow::storePresetOption(QCheckBox *check, bool on)
{
    if (currentDeviceName.isEmpty())
        return;
    const PresetOption option =
            check == applyOnConnectCheck ? PresetOption::ApplyOnConnect : PresetOption::KeepSettings;
    if (!PresetStore::storeOption(currentDeviceName, option, on)) {
        const QSignalBlocker blocker(check);
        check->setChecked(!on);
        statusLabel->setText(tr("保存失败：无法写入本机设置"));
        return;
    }
    if (check == keepSettingsCheck) {
        keptControlUndoTimes.clear();
        controlsNoLongerKept.clear();
    }
}

// Answers an outside change of a control with the preset's value while the
// camera's preset asks to be kept, until the change keeps coming back.
void MainWindow::keepPresetValue(NativeControlKey key)
{
    if (!keepSettingsCheck->isChecked() || controlsNoLongerKept.contains(key))
        return;
    const std::optional<StoredPreset> preset = PresetStore::load(currentDeviceName);
    if (!preset)
        return;
    const auto stored = preset->controls.constFind(key);
    if (stored == preset->controls.cend() || !stored->value)
        return;
    const qint64 value = *stored->value;
    const bool wantsAutomatic = stored->automatic;

    const QList<NativeControlDescriptor> list = nativeControls->controls();
    const auto found = std::find_if(list.cbegin(), list.cend(),
                                    [key](const NativeControlDescriptor &descriptor) { return descriptor.key == key; });
    if (found == list.cend())
        return;
    const bool automatic = wantsAutomatic && found->supportsAutomatic;
    // A stored value beyond the scale was written as its end.
    const qint64 kept = qBound(normalizedMinimum, value, normalizedMaximum);
    if (automatic ? found->automatic : (!found->automatic && found->value == kept))
        return;

    if (!keepSettingsClock.isValid())
        keepSettingsClock.start();
    if (keepsBeingUndone(keptControlUndoTimes[key], keepSettingsClock.elapsed())) {
        controlsNoLongerKept.append(key);
        statusLabel->setText(tr("%1一再被摄像头或其他程序改动，已停止保持该参数").arg(controlDisplayName(*found)));
        return;
    }
    const bool written = automatic ? nativeControls->setAutomatic(key, true) : nativeControls->setValue(key, value);
    showNativeControlValues();
    if (!written)
        statusLabel->setText(tr("%1设置失败，摄像头未接受该数值").arg(controlDisplayName(*found)));
}

void MainWindow::resetNativeControls()
{
    if (!nativeControls)
        return;

    QStringList failed;
    int restored = 0;
    for (const NativeControlDescriptor &descriptor : nativeControls->controls()) {
        const auto key = NativeControlKey(descriptor.key);
        if (nativeControls->restoreInitialValue(key))
            ++restored;
        else
            failed.append(descriptor.label);
        // Also a manual initial mode is written: the control may be automatic now.
        if (descriptor.supportsAutomatic && !nativeControls->setAutomatic(key, descriptor.initialAutomatic))
            appendOnce(failed, descriptor.label);
    }

    showNativeControlValues();

    if (!failed.isEmpty()) {
        statusLabel->setText(tr("部分参数未恢复：%1（成功 %2 项）")
                                     .arg(failed.join(failedNameSeparator), QString::number(restored)));
    } else {
        statusLabel->setText(tr("恢复成功：已恢复 %1 项初始设置").arg(restored));
    }
}
