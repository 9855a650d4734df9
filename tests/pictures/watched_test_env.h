// The watched-folder environment of the dialog tests: fixed album defaults (this user and
// machine) and no album collection.
#pragma once

#include "database/db_library_test_support.h"
#include "pictures/watched_folders.h"

namespace watchedtest {

inline void UseFixedWatchedFolderEnvironment() {
    pictures::WatchedFolderEnvironment env;
    env.read_defaults = [](pictures::WatchedFolderEnvironment::AlbumDefaults* d) {
        d->local_client = dbtest::TestGuid(0xC1);
        d->machine = dbtest::TestGuid(0x3C);
        return true;
    };
    env.albums = [] { return static_cast<CBaseCollection*>(nullptr); };
    pictures::SetWatchedFolderEnvironment(env);
}

}  // namespace watchedtest
