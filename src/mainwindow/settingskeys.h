#pragma once

// Keys of the settings store, each written by one place and read where named.
namespace SettingsKeys {
inline constexpr char lastDeviceId[] = "device/lastId";
inline constexpr char lastDeviceDescription[] = "device/lastDescription";
inline constexpr char language[] = "ui/language";
inline constexpr char languageSystem[] = "system";
inline constexpr char mirrored[] = "preview/mirrored";
inline constexpr char flippedVertically[] = "preview/flippedVertically";
inline constexpr char rotation[] = "preview/rotation";
inline constexpr char lastControlTab[] = "ui/lastControlTab";
} // namespace SettingsKeys
