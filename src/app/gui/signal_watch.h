// SIGTERM and SIGINT ask the program to close as a close request would, and a program asked
// so ends within a bound whatever it is doing: a little under two seconds after the first
// signal arrived the watcher ends the process by that signal.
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
// Threading: StartSignalWatch on the main thread before any other thread exists (the signals
// are blocked in it, and every later thread inherits that); the watcher is a thread of its
// own; SetSignalCloseHandler from any thread.
#pragma once

#include <functional>

// Blocks SIGTERM and SIGINT in the calling thread and starts the watcher. When the watch
// cannot be set up the signals keep their default action (they end the program at once).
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
