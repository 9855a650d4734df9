// SIGTERM and SIGINT ask the program to close as a close request would, and the program then
// ends in order: the request goes to the UI thread, which ends the modal dialogs it is inside
// one at a time and closes the program once control is back in its main loop. A signal that
// comes again is handed on again (what the close waits for, a sign-out, ends then), within the
// time the first one started. A long task the
// UI thread is running cannot be interrupted: the close proceeds when the task returns. Only a
// UI thread that never returns is cut short: kSignalHardGraceMs after the first signal the
// watcher runs the last save (SetSignalLastSave: the settings as they are, within a bound of
// its own, since it may need a lock the stuck thread holds) and ends the process by that signal.
//
// The signals are caught by a handler that only wakes the watcher thread; they are never
// blocked. A blocked mask is inherited by every thread and, through every spawn, by every
// program started from the process (the web engine's processes, the desktop's bus daemons, a
// browser opened from a link), which then could not be ended by a signal either. A SIGINT that
// whoever started the program set to be ignored (a background job of a script) stays ignored.
//
// The watch starts first thing in main(), before the toolkit or any other thread starts: a
// signal that arrives while the toolkit is still coming up counts from its arrival, not from
// the moment the application object is ready for it. It is never stopped: the bound covers
// the whole way out (the application's shutdown, the toolkit's clean-up, the static
// destructors and the sanitizers' exit checks), not only the part the application object runs.
//
// The settings and the database are always written whole, so an end at any point loses at
// most what was not written yet, never what was.
//
// Threading: StartSignalWatch on the main thread, first; the watcher is a thread of its own;
// SetSignalCloseHandler, SetSignalLastSave and NoteOrderlyEnd from any thread.
#pragma once

#include <functional>

namespace platform {

// How long after the first signal a program whose close has not ended is ended all the same:
// far beyond any close in order (a stack of modal dialogs ends in a few seconds), so that only
// a UI thread that is stuck meets it.
inline constexpr int kSignalHardGraceMs = 30000;
// How long the last save may take before the end comes anyway.
inline constexpr int kSignalLastSaveMs = 5000;

// Installs the handlers and starts the watcher. When the watch cannot be set up the signals
// keep their default action (they end the program at once).
void StartSignalWatch();

// Who takes the close request: called on the watcher thread, it must only hand the request
// on (post it to the UI thread). A signal taken while there is none is handed to the next
// one set. Null: none (before the application is ready, and once it is ending). When this
// returns, the handler it replaced is no longer running.
void SetSignalCloseHandler(std::function<void()> handler);

// What to save when the close did not end in time: called on a thread of its own just before
// the watcher ends the process (the process ends after kSignalLastSaveMs even when it has not
// returned). Null: nothing. When this returns, the function it replaced is no longer running.
void SetSignalLastSave(std::function<void()> save);

// Tests: the grace after the first signal, in milliseconds (0: kSignalHardGraceMs).
void TEST_SetSignalGrace(int ms);

// The program has done all of its own ending and leaves with `code`; what is left is the
// process's teardown. When the bound runs out after this, the process ends with `code` rather
// than by the signal: it did close as it was asked to.
void NoteOrderlyEnd(int code);

}  // namespace platform
