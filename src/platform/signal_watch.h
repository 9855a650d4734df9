// SIGTERM and SIGINT ask the program to close as a close request would, and a program asked
// so ends within a bound whatever it is doing: a little under two seconds after the first
// signal arrived the watcher ends the process by that signal.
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
// SetSignalCloseHandler and NoteOrderlyEnd from any thread.
#pragma once

#include <functional>

namespace platform {

// Installs the handlers and starts the watcher. When the watch cannot be set up the signals
// keep their default action (they end the program at once).
void StartSignalWatch();

// Who takes the close request: called on the watcher thread, it must only hand the request
// on (post it to the UI thread). A signal taken while there is none is handed to the next
// one set. Null: none (before the application is ready, and once it is ending). When this
// returns, the handler it replaced is no longer running.
void SetSignalCloseHandler(std::function<void()> handler);

// The program has done all of its own ending and leaves with `code`; what is left is the
// process's teardown. When the bound runs out after this, the process ends with `code` rather
// than by the signal: it did close as it was asked to.
void NoteOrderlyEnd(int code);

}  // namespace platform
