// main() of the test programs without the GUI: GoogleTest's, run in a temporary home.
#include <gtest/gtest.h>

#include "support/test_support.h"

int main(int argc, char** argv) {
    testsupport::UseTemporaryHome();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
