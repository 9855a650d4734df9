// A measuring aid, off unless the environment variable TARVO_STALL_LOG names a file: a thread
// posts a tick to the UI thread every 5 ms and each tick records how late it was handled.
// Every tick is appended to the file as "<steady clock ns when posted> <lateness in us>
// <run ns> <queued ns>" (the steady clock is the machine's monotonic clock, so another process
// can cut the lines into its own time windows; the last two are the UI thread's time on a
// processor and waiting for one so far, when it handled the tick); a tick whose posting took
// the watch's thread 2 ms or more adds "# post <posted ns> <us>". At the end a line
// "# ticks N worst_ms W p99_ms P p50_ms M".
// While a file "<log>.scroll" appears, the watch removes it and scrolls the thumbnail view on
// screen that holds the most items, as a user looks through an album: Page Down pressed in it
// from the top to the end, each press once the page's thumbnails are all in (at most one
// every 40 ms; a page still incomplete after a second is left and counted), then the wheel,
// three rows a notch at most every 20 ms, back to the top. It writes "# scroll view items N
// rows R columns C page_rows P" first, a line "# scroll <pass> <begin ns> <end ns> steps S
// incomplete I wait_ms_mean M wait_ms_worst W cpu_ms U" for each pass (pages, wheel; U is the
// UI thread's processor time in it) and "# scroll end", so that a scroll can be measured
// without an input device. Nothing of it runs in a normal start.
#pragma once

#include <memory>

class StallWatch;

// Deleting the watch stops its thread and writes the summary; ticks still queued are dropped.
struct StallWatchStop {
    void operator()(StallWatch* watch) const;
};
using StallWatchPtr = std::unique_ptr<StallWatch, StallWatchStop>;

// Started from the environment; null when TARVO_STALL_LOG is unset or the file cannot be made.
StallWatchPtr StartStallWatchFromEnvironment();
