// The application object in tests: the seams with the real database and collections beside
// recorded fakes of the rest, in a temporary home.
#pragma once

#include <string>
#include <vector>

#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "recording_seams.h"
#include "support/settings_environment.h"
#include "support/test_support.h"

// The application object in a temporary home over the real database and collections, the
// other subsystems recorded; not yet started (the test calls InitInstance). `profiles` are the
// chooser's answers in turn; none given, the recording seams' one profile.
struct AppOnRealDatabase {
    explicit AppOnRealDatabase(const testsupport::ScopedHome& home, std::vector<std::string> profiles = {})
        : app(Seams(), testsupport::TestEnvironment(home), nullptr) {
        if (!profiles.empty()) rec.profiles = std::move(profiles);
    }
    AppSeams Seams() {
        AppSeams seams = rec.Seams();
        seams.database = &database;
        seams.collections = &collections;
        return seams;
    }
    RecordingSeams rec;
    DatabaseSeam database;
    CollectionsSeam collections;
    CTarvoApp app;
};
