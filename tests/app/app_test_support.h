// The application object in tests: the settings environment of a temporary home, and the
// seams with the real database and collections beside recorded fakes of the rest.
#pragma once

#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "recording_seams.h"
#include "support/test_support.h"

inline settings::Environment TestEnvironment(const testsupport::ScopedHome& home) {
    settings::Environment env;
    env.service_host = "svc.test";
    env.documents_dir = home.home() + "/Documents";
    env.pictures_dir = home.home() + "/Pictures";
    env.home_dir = home.home();
    return env;
}

inline AppSeams WithRealDatabase(RecordingSeams* rec, DatabaseSeam* database, CollectionsSeam* collections) {
    AppSeams seams = rec->Seams();
    seams.database = database;
    seams.collections = collections;
    return seams;
}
