// Deployment settings: see deploymentsettings.h.
#include "core/deploymentsettings.h"

namespace pairsift {

DeploymentSettings DeploymentSettings::defaults()
{
    // The values are matched to the fields by position: server, web site, home page. Reordering
    // the struct's fields would silently swap them, as all three are strings.
    return {QStringLiteral("www.quorbel.com"), QStringLiteral("https://www.quorbel.com/"),
            QStringLiteral("https://www.quorbel.com/")};
}

DeploymentSettings DeploymentSettings::load(QSettings &store)
{
    DeploymentSettings settings = defaults();
    store.beginGroup(QStringLiteral("Deployment"));
    // The default is used only when the key is absent; a key stored with an empty value overrides
    // it with an empty text.
    settings.serverAddress =
        store.value(QStringLiteral("ServerAddress"), settings.serverAddress).toString();
    settings.websiteAddress =
        store.value(QStringLiteral("WebsiteAddress"), settings.websiteAddress).toString();
    settings.homePage = store.value(QStringLiteral("HomePage"), settings.homePage).toString();
    // Closes the group opened above, so the caller's store is left at the group it came with.
    store.endGroup();
    return settings;
}

DeploymentSettings DeploymentSettings::load()
{
    QSettings store = OpenSettingsStore();
    return load(store);
}

} // namespace pairsift
