// The scheduling priority of one thread.
//
// Background work that runs while the user looks at the window (a scan of a watched folder
// writing thousands of records and thumbnails) would otherwise take a processor as often as
// the window's thread does, and the window waits its turn behind it. Such a thread lowers its
// own priority: on Linux each thread has its own niceness, so the rest of the process keeps
// its own. A lowered thread is not starved: it only gives way to busier threads of higher
// priority, and runs at full speed whenever a processor is free.
//
// Threading: each function acts on the calling thread only.
#pragma once

namespace platform {

// The niceness of background work: the window's thread (niceness 0) wins a processor over it
// about nine times in ten.
constexpr int kBackgroundNiceness = 10;

// Lowers the calling thread's priority to `niceness` (clamped to 1..19; a thread already lower
// stays where it is). False when the system refuses. Every lowering of the program goes through
// here, so that the thread knows it is lowered (IsCurrentThreadLowered).
bool LowerCurrentThreadPriority(int niceness = kBackgroundNiceness);
// The calling thread's niceness (0 for a thread never lowered).
int CurrentThreadNiceness();
// Whether the calling thread lowered its priority. Such a thread never holds what threads of
// higher priority wait for (the database's execution lock): it hands that work over instead,
// since it may get a processor only once in ten turns while they wait.
bool IsCurrentThreadLowered();

}  // namespace platform
