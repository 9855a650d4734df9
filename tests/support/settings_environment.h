// The settings environment of a temporary home, as the program's start would compute it on
// a desktop: its folders inside the home, and a service host that is never reached.
#pragma once

#include "core/settings_table.h"
#include "support/test_support.h"

namespace testsupport {

inline settings::Environment TestEnvironment(const ScopedHome& home) {
    settings::Environment env;
    env.service_host = "svc.test";
    env.documents_dir = home.home() + "/Documents";
    env.pictures_dir = home.home() + "/Pictures";
    env.home_dir = home.home();
    return env;
}

}  // namespace testsupport
