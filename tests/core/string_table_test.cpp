/*
 * Checks that LoadTarvoString returns the exact stored text for known ids, newlines included, and
 * an empty string for negative or unknown ids.
 */
#include "core/string_table.h"

#include <gtest/gtest.h>

TEST(StringTable, LooksUpByIdWithEscapes) {
    EXPECT_STREQ(LoadTarvoString(8101), "Qarn");
    EXPECT_STREQ(LoadTarvoString(8099), "An internal error has occurred.\n\nPlease reinstall Tarvo and try again.");
    EXPECT_STREQ(LoadTarvoString(8116), "The Tarvo database failed to open!  Try reinstalling the program.");
    EXPECT_STREQ(LoadTarvoString(-5), "");
    EXPECT_STREQ(LoadTarvoString(999999), "");
}
