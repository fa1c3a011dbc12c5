#pragma once

// What the camera box shows for each camera.

#include <QStringList>

// The camera box's text for each description, in the same order: the
// description itself, and where several cameras share one (two webcams of
// one model), a number after it in list order: "vivid (1)", "vivid (2)".
QStringList distinguishableCameraNames(const QStringList &descriptions);
