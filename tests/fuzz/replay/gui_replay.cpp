// The replay of the fuzz targets that need a display (replay/fuzz_replay.h), compiled into the
// main window's GUI test program, whose application they run in.
#include "replay/fuzz_replay.h"
