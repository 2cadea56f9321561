// Deployment settings for window tests: every address points at a closed port
// on 127.0.0.1, so the update check that the main window starts never leaves
// the machine.
#pragma once

#include "core/deploymentsettings.h"

namespace pairsift::test {

inline DeploymentSettings localDeployment()
{
    DeploymentSettings deployment;
    deployment.serverAddress = QStringLiteral("127.0.0.1:9");
    deployment.websiteAddress = QStringLiteral("http://127.0.0.1:9/");
    deployment.homePage = QStringLiteral("http://127.0.0.1:9/home");
    return deployment;
}

} // namespace pairsift::test
