#pragma once

#include <QString>

// The settings group name of a camera's preset: its description as UTF-8 in
// unpadded URL-safe Base64, so the name never holds a "/" that would open a
// nested group.
QString presetGroupName(const QString &description);
