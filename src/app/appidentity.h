#pragma once

// Who the program is: the names that select its settings store, and the
// version and build shown in the window and the diagnostics report.
namespace AppIdentity {
inline constexpr char applicationName[] = "Orvanta";
inline constexpr char organizationName[] = "Brackwater";
inline constexpr char version[] = "0.9.4";
inline constexpr char buildId[] = "ui-test";
// The installed desktop entry's name without ".desktop", also the AppStream id.
inline constexpr char desktopFileName[] = "com.brackwater.orvanta";
} // namespace AppIdentity
