#include "controls/model/menu_table.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

TEST(MenuTable, ParsesNestedPopups) {
    MenuTableItem root;
    std::string error;
    ASSERT_TRUE(ParseMenuTable("# the album pane's More button\n"
                               "POPUP \"More\"\n"
                               "  ITEM 32771 \"&Rename \\\"it\\\"\"\n"
                               "  SEPARATOR\n"
                               "  POPUP \"Sort by\"\n"
                               "    ITEM 32772 \"Name\"\n"
                               "  END\n"
                               "END\n",
                               &root, &error))
        << error;
    ASSERT_EQ(root.children.size(), 1u);
    const MenuTableItem& more = root.children[0];
    ASSERT_EQ(more.children.size(), 3u);
    EXPECT_EQ(more.children[0].command, 32771);
    EXPECT_EQ(more.children[0].text, "&Rename \"it\"");
    EXPECT_EQ(more.children[1].kind, MenuTableItem::kSeparator);
    EXPECT_EQ(more.children[2].children.at(0).text, "Name");
}

TEST(MenuTable, RefusesMalformedTables) {
    for (const char* bad : {"POPUP \"a\"\n", "END\n", "ITEM x \"a\"\n", "ITEM 5 a\n", "POPUP a\nEND\n", "MENU\n",
                            "ITEM -3 \"a\"\n"}) {
        MenuTableItem root;
        std::string error;
        EXPECT_FALSE(ParseMenuTable(bad, &root, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace controls
