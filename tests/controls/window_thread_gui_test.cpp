// The window thread's proof for the look-ups without a reference: window code that asks for it
// on another thread (a lambda handed to a worker) ends the program at its first look-up.
#include "controls/window_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace window_thread_gui_test {

TEST(WindowThreadToken, OffTheWindowThreadTheProgramEndsAtOnce) {
    const char* name = "5A1F00000000000000000000000000A1";
    CBaseCollection listed(name);
    EXPECT_EQ(GetLiveCollectionManager()->FindCollection(name, OnWindowThread()), &listed);
    EXPECT_DEATH(
        std::thread([name] { GetLiveCollectionManager()->FindCollection(name, OnWindowThread()); }).join(),
        "look-up without a reference was made off the window thread");
}

}  // namespace window_thread_gui_test
