#include "mainwindow/mainwindow.h"

#include "app/mediabackend.h"
#include "camera/cameranames.h"
#include "hardware/controlkeeper.h"
#include "hardware/controlpanel.h"
#include "mainwindow/settingsstore.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QWidget>

#if defined(ORVANTA_HAS_CAMERA_PERMISSION)
#include <QPermissions>
#endif

void clearLayout(QLayout *layout)
{
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *nested = item->layout())
            clearLayout(nested);
        delete item->widget();
        delete item;
    }
}

void MainWindow::requestCameraPermission()
{
#if defined(ORVANTA_HAS_CAMERA_PERMISSION)
    const auto disableSelection = [this] {
        cameraCombo->setEnabled(false);
        formatCombo->setEnabled(false);
        previewButton->setEnabled(false);
    };
    QCameraPermission permission;
    switch (qApp->checkPermission(permission)) {
    case Qt::PermissionStatus::Denied:
        cameraPermission = CameraPermission::Denied;
        statusLabel->setText(tr("摄像头权限已被拒绝。请在系统设置的“隐私与安全性 → 摄像头”中允许本软件。"));
        disableSelection();
        return;
    case Qt::PermissionStatus::Granted:
        cameraPermission = CameraPermission::Granted;
        refreshDevices();
        return;
    case Qt::PermissionStatus::Undetermined:
        cameraPermission = CameraPermission::Undetermined;
        statusLabel->setText(tr("正在请求摄像头权限…"));
        qApp->requestPermission(permission, this, [this, disableSelection](const QPermission &result) {
            if (result.status() == Qt::PermissionStatus::Granted) {
                cameraPermission = CameraPermission::Granted;
                statusLabel->setText(tr("摄像头权限已允许，正在查找设备…"));
                refreshDevices();
            } else {
                cameraPermission = CameraPermission::Denied;
                statusLabel->setText(tr("未获得摄像头权限，请允许访问后重新启动软件。"));
                disableSelection();
            }
        });
        return;
    }
#else
    // This Qt has no camera permission to ask for.
    cameraPermission = CameraPermission::Granted;
    refreshDevices();
#endif
}

void MainWindow::refreshDevices()
{
    // Without the permission no camera is listed or opened, whatever asks
    // (the device-change timer, the refresh button): the status card says why.
    if (cameraPermission == CameraPermission::Undetermined) {
        statusLabel->setText(tr("正在请求摄像头权限…"));
        return;
    }
    if (cameraPermission == CameraPermission::Denied) {
        statusLabel->setText(tr("未获得摄像头权限，请允许访问后重新启动软件。"));
        return;
    }
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    if (lastDeviceId.isEmpty())
        lastDeviceId = readSetting(Settings::lastDeviceId);

    QStringList descriptions;
    for (const QCameraDevice &device : devices)
        descriptions.append(device.description());
    const QStringList names = distinguishableCameraNames(descriptions);

    int chosen = rememberedCameraRow(devices, lastDeviceId, readSetting(Settings::lastDeviceDescription));
    {
        const QSignalBlocker blocker(cameraCombo);
        cameraCombo->clear();
        for (const QCameraDevice &device : devices) {
            cameraCombo->addItem(names.at(cameraCombo->count()), device.id());
            if (lastDeviceId.isEmpty() && device.isDefault())
                chosen = cameraCombo->count() - 1;
        }
    }
    cameraCombo->setEnabled(!devices.isEmpty());
    previewButton->setEnabled(!devices.isEmpty());

    if (!devices.isEmpty()) {
        const int row = chosen >= 0 ? chosen : 0;
        // A row other than 0 emits currentIndexChanged, so selectCamera runs
        // first; the openCamera below then starts the newer generation.
        cameraCombo->setCurrentIndex(row);
        openCamera(devices.at(row));
        return;
    }

    ++sessionGeneration;
    releaseCameraSession();
    currentDeviceName = QString();
    currentDeviceId.clear();
    formatCombo->clear();
    formatCombo->setEnabled(false);
    snapshotButton->setEnabled(false);
    recordButton->setEnabled(false);
    presetBar->setEnabled(false);
    controlPanel->clear();
    statusLabel->setText(tr("未检测到摄像头，请连接 USB 摄像头后刷新。"));
    setConnectionBadge(ConnectionState::Disconnected);
    syncControls();
}

void MainWindow::handleDeviceChange()
{
    // Without the permission there is no session to drop and none to open;
    // a grant lists the cameras there are then.
    if (cameraPermission != CameraPermission::Granted)
        return;
    if (recorder->recorderState() == QMediaRecorder::RecordingState)
        stopRecorder();
    ++sessionGeneration;
    releaseCameraSession();
    // The camera may be gone: whatever its controls hold on to (a V4L2 node)
    // would keep its driver loaded and its node taken until the next open.
    controlKeeper->release();
    formatCombo->setEnabled(false);
    previewButton->setEnabled(false);
    setConnectionBadge(ConnectionState::DeviceChanged);
    statusLabel->setText(tr("检测到摄像头变化，正在重新连接…"));
    deviceChangeTimer.start();
}

void MainWindow::selectCamera(int index)
{
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    if (index < 0 || index >= devices.size())
        return;
    lastDeviceId = devices.at(index).id();
    const QString description = devices.at(index).description();
    const bool remembered = writeSettings([this, &description](QSettings &settings) {
        setSetting(settings, Settings::lastDeviceId, lastDeviceId);
        setSetting(settings, Settings::lastDeviceDescription, description);
    });
    openCamera(devices.at(index));
    // Below what the camera's start says: the next start would open another
    // camera.
    if (!remembered)
        statusLabel->setText(statusLabel->text() + QLatin1Char('\n') + tr("未能记住所选摄像头：无法写入本机设置"));
}
