// The program's menu tables: the text form of a pop-up menu shipped in resources/menus/<id>.txt
// and its parsed tree. One entry a line, nested by POPUP ... END:
//
//   POPUP "More"
//     ITEM 32771 "&Rename..."
//     SEPARATOR
//     POPUP "Sort by"
//       ITEM 32772 "Name"
//     END
//   END
//
// Texts are in double quotes (\" and \\ escaped); '&' marks the mnemonic as the toolkit reads it,
// and \t stands for the tab that puts the accelerator's name at the right of the item.
// Lines starting with '#' and blank lines are skipped.
//
// Threading: none; plain values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace controls {

struct MenuTableItem {
    enum Kind { kItem, kSeparator, kPopup } kind = kItem;
    int command = 0;
    std::string text;
    std::vector<MenuTableItem> children;  // kPopup only
};

// Parses `text` into `root` (a kPopup whose children are the top-level entries); false with
// the line and reason in `error` for a malformed table.
bool ParseMenuTable(std::string_view text, MenuTableItem* root, std::string* error);

}  // namespace controls
