// The program's settings store and how a switch in it is read.
#pragma once

#include <QSettings>
#include <QString>

namespace pairsift {

// The organisation and application names of the program's settings store
// (QSettings): the identity the store is filed under.
inline constexpr auto SettingsOrganization = "QUORBEL";
inline constexpr auto SettingsApplication = "Pairsift";

// The program's own settings store (~/.config/QUORBEL/Pairsift.conf), the one
// the window, pairsift-cli and the update check share.
[[nodiscard]] QSettings OpenSettingsStore();

// An on/off switch of a settings store. "false", "0", "no" and "off" turn it
// off, "true", "1", "yes" and "on" turn it on, in any letter case and with
// spaces around ignored. A missing value, or any other, leaves it at
// `defaultValue`.
[[nodiscard]] bool ReadSettingsSwitch(QSettings &store, const QString &key, bool defaultValue);

} // namespace pairsift
