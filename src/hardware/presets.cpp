#include "app/loginitem.h"
#include "controlkeeper.h"
#include "controlpanel.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsstore.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QSignalBlocker>

namespace {
// From openCamera until its session exists, currentDeviceName already names
// the new camera while the controls are still those of the previous one: a
// save then would file one camera's values under the other's name. A session
// exists only once the controls were bound for the camera it runs, and the
// keeper knows when their answer is in.
bool hasControlsOfCurrentCamera(const QCamera *camera, const ControlKeeper &keeper, const QString &deviceName)
{
    return camera && !deviceName.isEmpty() && keeper.deviceName() == deviceName && keeper.hasControls();
}
} // namespace

void MainWindow::saveNativePreset()
{
    if (hasControlsOfCurrentCamera(camera.get(), *controlKeeper, currentDeviceName))
        controlKeeper->savePreset();
}

void MainWindow::loadNativePreset()
{
    if (hasControlsOfCurrentCamera(camera.get(), *controlKeeper, currentDeviceName))
        controlKeeper->applyPreset();
}

void MainWindow::resetNativeControls()
{
    if (hasControlsOfCurrentCamera(camera.get(), *controlKeeper, currentDeviceName))
        controlKeeper->restoreInitialValues();
}

// Binds the hardware controls of a session's camera; they are shown, and the
// preset applied when it asks to be, once the camera answered.
void MainWindow::bindNativeControls(const QCameraDevice &device)
{
    presetOnConnectNote.clear();
    if (!controlKeeper->channel().isAvailable())
        return;
    controlKeeper->bind(device.id(), device.description());
    showPresetOptions();
}

void MainWindow::showBoundControls(bool found)
{
    controlPanel->rebuild();
    presetBar->setEnabled(found);
    showPresetOptions();
    syncControls();
}

// Until the picture is there, what the preset did stays under the starting
// message; afterwards it is the card's latest news.
void MainWindow::showPresetAppliedOnConnect(const QString &note)
{
    if (frameReceived) {
        statusLabel->setText(note);
        return;
    }
    presetOnConnectNote = note;
    statusLabel->setText(statusLabel->text() + QLatin1Char('\n') + note);
}

// After the system's sleep the camera may have reset its controls without
// leaving the bus.
void MainWindow::applyPresetAfterWake()
{
    if (hasControlsOfCurrentCamera(camera.get(), *controlKeeper, currentDeviceName))
        controlKeeper->applyAfterWake();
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
    if (!controlKeeper->storeOption(currentDeviceName, option, on)) {
        const QSignalBlocker blocker(check);
        check->setChecked(!on);
    }
}

// Keeping settings in the background and starting at login go together; a
// login item that could not be written is told, the choice stays.
void MainWindow::storeKeepInBackground(bool on)
{
    if (!writeSetting(Settings::keepInBackground, on)) {
        const QSignalBlocker blocker(keepInBackgroundCheck);
        keepInBackgroundCheck->setChecked(!on);
        statusLabel->setText(tr("保存失败：无法写入本机设置"));
        return;
    }
    if (!setStartsAtLogin(on))
        statusLabel->setText(tr("无法设置登录时启动：%1").arg(QDir::toNativeSeparators(loginItemPath(platformLoginItemKind()))));
    else
        statusLabel->setText(on ? tr("关闭窗口后将在后台保持参数，登录时自动启动") : tr("关闭窗口将退出 Orvanta"));
    emit keepInBackgroundChanged(on);
}
