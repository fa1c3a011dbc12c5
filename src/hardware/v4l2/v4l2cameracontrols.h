#pragma once

// The Linux back end of NativeCameraControls: binds the V4L2 capture node
// whose path is the Qt camera's id (else the first whose card name is its
// description) and reads and writes every control the driver lists: the
// twelve named ones and, on their own scale, all others.

#include "hardware/nativecameracontrols.h"

#include <QStringList>
#include <QtGlobal>

#include <memory>

class V4l2DeviceIo;

// Kept for lastError(); literal text, never translated.
namespace V4l2Messages {
inline constexpr const char *deviceNotFound = "V4L2 未找到与“%1”匹配的摄像头";
inline constexpr const char *noUsableControls = "摄像头驱动没有通过 V4L2 公布标准可调参数";
// kept by a successful open that found no device with the id and bound one by its name
inline constexpr const char *boundByName = "V4L2 未找到标识为“%1”的摄像头，已按名称“%2”匹配";
// a node that could not be opened for lack of permission; %1: the node
inline constexpr const char *nodeAccessDenied =
        "没有权限打开摄像头设备 %1：当前用户需要该设备的读写权限（Linux 上通常要加入“video”组，然后重新登录）";
// a node that could not be opened for another reason; %1: the node, %2: the system's words for the errno
inline constexpr const char *nodeOpenFailed = "无法打开摄像头设备 %1：%2";
} // namespace V4l2Messages

// The /dev/video<N> paths among paths, ordered by N as numbers (video2 before
// video10); anything else is dropped.
QStringList videoNodesInNumericOrder(const QStringList &paths);

// On the system's own /dev/video* nodes.
std::unique_ptr<NativeCameraControls> createV4l2CameraControls();
// On the given devices; tests pass a model.
std::unique_ptr<NativeCameraControls> createV4l2CameraControls(std::shared_ptr<V4l2DeviceIo> io);
