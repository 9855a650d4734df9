// The program's user profiles: the profile store below the program's settings key, with the
// desktop's secret store for the passwords (see dialogs/model/account/profiles.h).
#pragma once

#include "dialogs/model/account/profiles.h"

namespace platform {
class ISecretStore;
}

// `secrets` may be null (passwords then stay in the private settings files).
dialogs::ProfileStore AppProfileStore(platform::ISecretStore* secrets);
