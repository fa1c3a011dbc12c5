/*
 * Keeps each camera's preset and its options in the application's settings, and hands writes to
 * SettingsFile. The camera's description is encoded into a group name, so load, save and the
 * option functions reach the same keys from the description alone. Reads use a QSettings of their
 * own, while writes pass a lambda to writeSettings, whose result tells whether the change was
 * stored.
 */
#include "settingsstore.h"

#include "mainwindow/settingsfile.h"

namespace {
const QString presetsGroup = QStringLiteral("cameraPresets");
const QString deviceNameKey = QStringLiteral("deviceName");
const QString valueSuffix = QStringLiteral("/value");
const QString automaticSuffix = QStringLiteral("/automatic");
const QString nameSuffix = QStringLiteral("/name");

QString optionKey(PresetOption option)
{
    return option == PresetOption::ApplyOnConnect ? QStringLiteral("applyOnConnect")
                                                  : QStringLiteral("keepSettings");
}
} // namespace

bool writeSettings(const std::function<void(QSettings &)> &write)
{
    return SettingsFile::write(write);
}

QString presetGroupName(const QString &description)
{
    // For example, "HD" encodes to "SEQ=" and becomes "SEQ" without its padding.
    return QString::fromLatin1(
            description.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString presetGroupPath(const QString &description)
{
    return presetsGroup + QLatin1Char('/') + presetGroupName(description);
}

std::optional<StoredPreset> PresetStore::load(const QString &description)
{
    QSettings settings;
    settings.beginGroup(presetGroupPath(description));
    // The group existing proves nothing: storeOption can create it with just an option inside,
    // before any preset is saved.
    if (!settings.contains(deviceNameKey))
        return std::nullopt;
    StoredPreset preset;
    preset.deviceName = settings.value(deviceNameKey).toString();
    for (const QString &group : settings.childGroups()) {
        if (!settings.contains(group + valueSuffix))
            continue;
        StoredControl control;
        bool isNumber = false;
        // An INI file gives numbers back as text, so the value is parsed here. Text such as "abc"
        // leaves the value empty, but the control still enters the map with its mode and name.
        const qint64 value = settings.value(group + valueSuffix).toLongLong(&isNumber);
        if (isNumber)
            control.value = value;
        control.automatic = settings.value(group + automaticSuffix, false).toBool();
        control.name = settings.value(group + nameSuffix).toString();
        preset.controls.insert(group, control);
    }
    return preset;
}

bool PresetStore::save(const QString &description, const StoredPreset &preset)
{
    return writeSettings([&](QSettings &settings) {
        settings.beginGroup(presetGroupPath(description));
        // Both options are read before the removal below, which empties the whole group. An absent
        // one comes back invalid and is not written again, so it stays absent.
        const QVariant applyOnConnect = settings.value(optionKey(PresetOption::ApplyOnConnect));
        const QVariant keepSettings = settings.value(optionKey(PresetOption::KeepSettings));
        // Keys of controls the camera no longer offers must not survive a save.
        settings.remove(QString());
        if (applyOnConnect.isValid())
            settings.setValue(optionKey(PresetOption::ApplyOnConnect), applyOnConnect);
        if (keepSettings.isValid())
            settings.setValue(optionKey(PresetOption::KeepSettings), keepSettings);
        settings.setValue(deviceNameKey, preset.deviceName);
        for (auto it = preset.controls.cbegin(); it != preset.controls.cend(); ++it) {
            const QString &key = it.key();
            // A control without a value gets no value key, so the next load skips it although its
            // mode is stored.
            if (it->value)
                settings.setValue(key + valueSuffix, qlonglong(*it->value));
            settings.setValue(key + automaticSuffix, it->automatic);
            if (!it->name.isEmpty())
                settings.setValue(key + nameSuffix, it->name);
        }
        // Needed before the lambda returns: allKeys, called on this same object afterwards to
        // compare with the file, would otherwise list just this group's keys without their prefix,
        // and the check would fail.
        settings.endGroup();
    });
}

bool PresetStore::option(const QString &description, PresetOption option)
{
    return QSettings().value(presetGroupPath(description) + QLatin1Char('/') + optionKey(option), false).toBool();
}

bool PresetStore::storeOption(const QString &description, PresetOption option, bool on)
{
    return writeSettings([&](QSettings &settings) {
        settings.setValue(presetGroupPath(description) + QLatin1Char('/') + optionKey(option), on);
    });
}
