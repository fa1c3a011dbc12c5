#include "connectionbadge.h"

#include "mainwindow/mainwindow.h"

namespace {
const QString waiting = QStringLiteral("waiting");
const QString ready = QStringLiteral("ready");
const QString error = QStringLiteral("error");
} // namespace

ConnectionBadgeLook connectionBadgeLook(ConnectionState state)
{
    switch (state) {
    case ConnectionState::Connecting:
        return { MainWindow::tr("●  正在连接"), waiting };
    case ConnectionState::DeviceChanged:
        return { MainWindow::tr("●  设备变化"), waiting };
    case ConnectionState::Starting:
        return { MainWindow::tr("●  正在启动"), waiting };
    case ConnectionState::WaitingForPicture:
        return { MainWindow::tr("●  等待画面"), waiting };
    case ConnectionState::Stopped:
        return { MainWindow::tr("●  已停止"), waiting };
    case ConnectionState::WaitingForReconnect:
        return { MainWindow::tr("●  等待重连"), waiting };
    case ConnectionState::Retrying:
        return { MainWindow::tr("●  正在重试"), waiting };
    case ConnectionState::PreviewReady:
        return { MainWindow::tr("●  预览正常"), ready };
    case ConnectionState::Disconnected:
        return { MainWindow::tr("●  未连接"), error };
    case ConnectionState::CameraError:
        return { MainWindow::tr("●  摄像头错误"), error };
    case ConnectionState::NoVideo:
        return { MainWindow::tr("●  无视频画面"), error };
    }
    return { QString(), waiting };
}
