#include "app/gui/about_dlg.h"

#include <gtest/gtest.h>

#include "dialog_clicker.h"

TEST(AboutBox, ShowsAndCloses) {
    DialogClicker clicker;
    ShowAboutBox(nullptr);
    ShowAcknowledgements(nullptr);
    EXPECT_EQ(clicker.titles, (std::vector<wxString>{"Tarvo", "Acknowledgements"}));
}
