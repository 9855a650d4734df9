// The window thread's proof for the look-ups that take no reference (core::WindowThreadToken):
// the one place that makes it. Code below the window layer cannot include this header, so it
// cannot look a collection up without a reference; window code that runs elsewhere (a lambda
// handed to a worker) stops the program at its first look-up, in every build, with a message
// that names the fault.
//
// Threading: the window thread only (that is what it checks).
#pragma once

#include "core/live_collection.h"

class WindowThreadTokens {
  public:
    // The proof, on the window thread; anywhere else the program ends at once.
    static core::WindowThreadToken Take();
};

inline core::WindowThreadToken OnWindowThread() {
    return WindowThreadTokens::Take();
}
