// A failed check of the toolkit's in the program users run: logged, never shown, and fatal
// where the tests ask for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/gui/tarvo_wx_app.h"
#include "core/log_window.h"

namespace toolkit_assert_gui_test {

TEST(ToolkitAssertion, IsLoggedAndEndsTheProgramOnlyWhereTestsAskForIt) {
    unsetenv("TARVO_FATAL_TOOLKIT_ASSERTS");
    ReportToolkitAssertion("menucmn.cpp:256 in wxMenuItemBase()", "invalid itemid value");
    EXPECT_NE(GetLogWnd()->Text().find("Toolkit check failed at menucmn.cpp:256"), std::string::npos);
    setenv("TARVO_FATAL_TOOLKIT_ASSERTS", "0", 1);
    ReportToolkitAssertion("here", "still only logged");
    EXPECT_DEATH(
        {
            setenv("TARVO_FATAL_TOOLKIT_ASSERTS", "1", 1);
            ReportToolkitAssertion("menucmn.cpp:256", "invalid itemid value");
        },
        "toolkit assertion failed at menucmn.cpp:256");
    setenv("TARVO_FATAL_TOOLKIT_ASSERTS", "1", 1);  // as the test programs run
}

}  // namespace toolkit_assert_gui_test
