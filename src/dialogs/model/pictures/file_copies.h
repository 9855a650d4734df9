// Copies of picture files that never leave half a picture behind: the bytes go to a hidden
// temporary file (".tarvo-copy-XXXXXX") in the target's own folder, held locked while they are
// written, and a rename makes the copy whole at once. A copy that was killed leaves its
// temporary file; RemoveStaleCopies takes such leftovers away (unlocked, and untouched for a
// while), never one that a copy in progress still writes.
//
// Threading: any thread but the UI thread (they read and write files).
#pragma once

#include <string>

namespace dialogs {

// A leftover is at least this old: a copy in progress writes (and locks) its file at once.
inline constexpr int kStaleCopySeconds = 60;

// Copies `source` to `target` (replacing it) through a temporary file; false when it could
// not, with nothing left behind.
bool CopyThroughTemporary(const std::string& source, const std::string& target);
// Removes the leftovers of killed copies from `folder`; how many it removed.
int RemoveStaleCopies(const std::string& folder);

}  // namespace dialogs
