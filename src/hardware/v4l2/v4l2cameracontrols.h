#pragma once

// The Linux back end of NativeCameraControls: binds the V4L2 capture node
// whose path is the Qt camera's id (else the first whose card name is its
// description) and reads and writes its user- and camera-class controls.

#include "hardware/nativecameracontrols.h"

#include <QStringList>
#include <QtGlobal>

#include <memory>

class V4l2DeviceIo;

// A native control value on the 0..1000 scale: linear over [minimum, maximum],
// clamped to the scale, halves rounded away from zero. Needs minimum < maximum.
qint64 normalizedFromV4l2Value(qint64 native, qint64 minimum, qint64 maximum);

// The native value to write for a value on the 0..1000 scale (clamped first):
// linear over [minimum, maximum], then snapped to the nearest multiple of step
// above minimum (halves away from zero) that still lies within the range.
qint64 v4l2ValueFromNormalized(qint64 normalized, qint64 minimum, qint64 maximum, qint64 step);

// The /dev/video<N> paths among paths, ordered by N as numbers (video2 before
// video10); anything else is dropped.
QStringList videoNodesInNumericOrder(const QStringList &paths);

// On the system's own /dev/video* nodes.
std::unique_ptr<NativeCameraControls> createV4l2CameraControls();
// On the given devices; tests pass a model.
std::unique_ptr<NativeCameraControls> createV4l2CameraControls(std::shared_ptr<V4l2DeviceIo> io);
