#pragma once

// The application's settings store: every key with its type and default, the
// layout of a camera's preset, and the one way writes are checked.

#include <QByteArray>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// One setting: its key, the type it holds and its value when absent.
template<typename T>
struct Setting {
    const char *key;
    T defaultValue;
};

namespace Settings {
// The stored display language that follows the system's.
inline const QString languageFollowsSystem = QStringLiteral("system");

inline const Setting<QByteArray> lastDeviceId{ "device/lastId", {} };
// The description stored with the id: some back ends number cameras anew.
inline const Setting<QString> lastDeviceDescription{ "device/lastDescription", {} };
// "system", "zh_CN" or "en_US".
inline const Setting<QString> language{ "ui/language", languageFollowsSystem };
inline const Setting<bool> mirrored{ "preview/mirrored", false };
inline const Setting<bool> flippedVertically{ "preview/flippedVertically", false };
// 0, 90, 180 or 270.
inline const Setting<int> rotation{ "preview/rotation", 0 };
// Tab index of the side panel.
inline const Setting<int> lastControlTab{ "ui/lastControlTab", 0 };
// Closing the window leaves the program running without it, keeping the
// presets of the cameras that ask to be applied on connect; the program then
// also starts at login, without its window.
inline const Setting<bool> keepInBackground{ "background/keepWhenClosed", false };
} // namespace Settings

template<typename T>
T readSetting(const Setting<T> &setting)
{
    return QSettings().value(QLatin1String(setting.key), QVariant::fromValue(setting.defaultValue)).template value<T>();
}

// Makes the writes of `write` on the application's settings store and tells
// whether they reached the file, which is written whole or not at all
// (settingsfile.h): false when it could not be written (a full or read-only
// disk, a folder in its place), whatever the file held before, garbage
// included.
bool writeSettings(const std::function<void(QSettings &)> &write);

// Puts `value` under `setting` in `settings`, for a writeSettings that
// stores several together.
template<typename T>
void setSetting(QSettings &settings, const Setting<T> &setting, const T &value)
{
    settings.setValue(QLatin1String(setting.key), QVariant::fromValue(value));
}

// Stores `value` under `setting` and tells whether it reached the file.
template<typename T>
bool writeSetting(const Setting<T> &setting, const T &value)
{
    return writeSettings([&](QSettings &settings) { setSetting(settings, setting, value); });
}

// Stores without telling the user when it fails: for what the window keeps
// on its own, like the open tab, rather than a choice the user made.
template<typename T>
void storeSetting(const Setting<T> &setting, const T &value)
{
    writeSetting(setting, value);
}

// A camera's preset lives in the group "cameraPresets/<presetGroupName>":
//   deviceName        the camera's description; a group without it holds no preset
//   <id>/value        a hardware control's value (64-bit integer): for the twelve
//                     named controls on the normalised scale, for any other the
//                     camera's own value (a menu's index, 0 or 1 for a switch)
//   <id>/automatic    whether that control was in automatic mode (bool)
//   <id>/name         a control other than the twelve: the driver's name for it,
//                     for a reader of the file; not read back
//   applyOnConnect    the preset is applied whenever the camera connects (bool)
//   keepSettings      the preset is kept against outside changes (bool)
// <id> is the control's ControlId: the NativeControlKey in decimal for the
// twelve, a back end's name ("v4l2-009a0901") for any other. The two options
// are off when absent and survive a save.

// The settings group name of a camera's preset: its description as UTF-8 in
// unpadded URL-safe Base64, so the name never holds a "/" that would open a
// nested group.
QString presetGroupName(const QString &description);

// The whole path of a camera's preset group: "cameraPresets/<presetGroupName>".
QString presetGroupPath(const QString &description);

// A control's entry in a stored preset. No value: what is stored is not a
// number, so it is not the user's setting.
struct StoredControl {
    std::optional<qint64> value;
    bool automatic = false;
    QString name; // the driver's name of a control other than the twelve
};

struct StoredPreset {
    QString deviceName;
    QMap<QString, StoredControl> controls; // by ControlId text; only controls with a stored value
};

enum class PresetOption { ApplyOnConnect, KeepSettings };

namespace PresetStore {
// The preset stored for the camera of this description, if one was saved.
std::optional<StoredPreset> load(const QString &description);
// Replaces the camera's preset by `preset`, keeping its options; tells
// whether it reached the file.
bool save(const QString &description, const StoredPreset &preset);
bool option(const QString &description, PresetOption option);
// Stores an option of the camera's preset, saved or not yet; tells whether it
// reached the file.
bool storeOption(const QString &description, PresetOption option, bool on);
} // namespace PresetStore
