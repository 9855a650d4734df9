// Every committed corpus file and crash input of the fuzz targets that need no display, fed
// through each target's entry function (replay/fuzz_replay.h).
#include "replay/fuzz_replay.h"
