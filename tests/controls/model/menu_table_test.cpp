/*
 * Feeds text tables to the menu parser and checks the tree of popups, items and separators it
 * builds under a root owned by the caller. The first two tests use literals: one well-formed table
 * with a nested popup, and a set of malformed ones that must fail with an error text. The last
 * test looks up embedded menus by id, parses their bytes and flattens each tree with a recursive
 * helper, so that nesting, order and command numbers compare as one string.
 */
#include "controls/model/menu_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/model/resources.h"

namespace controls {
namespace {

TEST(MenuTable, ParsesNestedPopups) {
    MenuTableItem root;
    std::string error;
    // The doubled backslashes leave two-character escapes in the table text, so it is the parser
    // that must turn them into a quote and a tab.
    ASSERT_TRUE(ParseMenuTable("# the album pane's More button\n"
                               "POPUP \"More\"\n"
                               "  ITEM 32771 \"&Rename \\\"it\\\"\"\n"
                               "  SEPARATOR\n"
                               "  POPUP \"Sort by\"\n"
                               "    ITEM 32772 \"Name\\tCtrl+N\"\n"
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
    EXPECT_EQ(more.children[2].children.at(0).text, "Name\tCtrl+N");
}

TEST(MenuTable, RefusesMalformedTables) {
    // In order: a popup left open, an END with nothing open, an id that is not a number, unquoted
    // item text, unquoted popup text, an unknown keyword and a negative id.
    for (const char* bad : {"POPUP \"a\"\n", "END\n", "ITEM x \"a\"\n", "ITEM 5 a\n", "POPUP a\nEND\n", "MENU\n",
                            "ITEM -3 \"a\"\n"}) {
        MenuTableItem root;
        std::string error;
        EXPECT_FALSE(ParseMenuTable(bad, &root, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// The commands of a table in order, a popup as its text and its entries in braces, a
// separator as "-".
std::string Layout(const MenuTableItem& popup) {
    std::string out;
    for (const MenuTableItem& item : popup.children) {
        // An empty string marks the first entry. That holds because each kind of entry adds at
        // least one character: even an untitled popup without entries gives "{}".
        if (!out.empty()) out += ' ';
        if (item.kind == MenuTableItem::kSeparator) out += '-';
        if (item.kind == MenuTableItem::kItem) out += std::to_string(item.command);
        if (item.kind == MenuTableItem::kPopup) out += item.text + '{' + Layout(item) + '}';
    }
    return out;
}

TEST(MenuTable, ShippedMenusLoadWithTheirItems) {
    const struct {
        int id;
        const char* layout;
    } kMenus[] = {
        {7100,
         "&File{10210 - 2047} &Edit{57643 - 57635 57634 57637 2042 - 2045} &Actions{2007 2005 - 10211 10212 - 10213} "
         "&Help{57667 - 57664}"},
        {7103, "IDR_ALBUM_MORE_POPUP{2009 2054 10067 7109 2156}"},
        {7106, "IDR_ALBUMDLG_POP{2128 2127 2158 2143 2121 2130}"},
        {7112, "IDR_CONTACT_MORE_POPUP{2008 10065 2060 2058}"},
        {7115, "{2115 10126}"},
        {7117, "{2104 10090 10025 10021 10136 10020}"},
        {7133, "{10059 10062 - 2072 10093 - 2074}"},
        {7135, "{2071}"},
        {7137, "{7114 - 10098}"},
        {7142, "TrayMenu{2108 - 2107}"},
        {14014, "{10059 10061 - 2072 10093 - 2074}"},
        {14016, "IDR_ALBUM_POPUP_NEW{2151 - 10204 10206 10207 - 2117 - 2113}"},
        {14019, "{57643 57635 57634 57637 2042 2045}"},
        {14021, "{10131 10134 10132}"},
        {14024, "{10131 10134 10133 10021 10209 10132}"},
        {14025, "{&Thumbnail Size{2101 2100 2098 2099} &Arrange Pictures{2019 2017 2020}}"},
    };
    for (const auto& menu : kMenus) {
        const ResourceData data = FindResource(ResourceKind::kMenu, menu.id);
        ASSERT_TRUE(data) << menu.id;
        MenuTableItem root;
        std::string error;
        // The view takes its length from the resource, so the parser gets exactly the embedded
        // bytes and no terminator is needed.
        ASSERT_TRUE(ParseMenuTable(std::string_view(reinterpret_cast<const char*>(data.data), data.size), &root,
                                   &error))
            << menu.id << ": " << error;
        EXPECT_EQ(Layout(root), menu.layout) << menu.id;
    }

    // Accelerators reach the toolkit after a tab.
    const ResourceData data = FindResource(ResourceKind::kMenu, 14024);
    MenuTableItem root;
    std::string error;
    ASSERT_TRUE(ParseMenuTable(std::string_view(reinterpret_cast<const char*>(data.data), data.size), &root, &error));
    // The layout strings leave out item texts, so this one is checked directly. The last entry of
    // menu 14024 is command 10132.
    EXPECT_EQ(root.children.at(0).children.back().text, "Picture &Properties...\tEnter");
}

}  // namespace
}  // namespace controls
