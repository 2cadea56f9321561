// The values that belong to a deployment: the maker's server, its web site and
// home page. Each has one compiled-in default, which the settings store may
// override (so tests and packagers can point them elsewhere).
#pragma once

#include "core/settingsstore.h"

#include <QString>

namespace pairsift {

struct DeploymentSettings
{
    // Host of the maker's web server, without scheme or trailing slash. The
    // form posts go to https:// + serverAddress + a fixed path.
    QString serverAddress;
    // Base address of the maker's web site, ending in "/"; the help and blog
    // pages are paths below it.
    QString websiteAddress;
    // The maker's home page.
    QString homePage;

    // The compiled-in defaults.
    [[nodiscard]] static DeploymentSettings defaults();
    // The defaults, overridden by the group "Deployment" of the given store
    // (keys ServerAddress, WebsiteAddress, HomePage).
    [[nodiscard]] static DeploymentSettings load(QSettings &store);
    // The same from the program's own settings store.
    [[nodiscard]] static DeploymentSettings load();
};

} // namespace pairsift
