/*
 * Keeps a list of checkable items and builds the closed box's text on demand. Every change of the
 * items, check values, none text or separator only clears text_valid_, and DisplayText rebuilds
 * the cached string when it is next asked for.
 */
#include "controls/model/lists/check_list.h"

#include <clocale>

namespace controls {

std::string ListSeparatorFor(const std::string& decimal_point) {
    std::string sep = decimal_point == "," ? ";" : ",";
    while (!sep.empty() && sep.back() == ' ') sep.pop_back();
    return sep + " ";
}

std::string UserListSeparator() {
    const std::lconv* conv = std::localeconv();
    return ListSeparatorFor(conv && conv->decimal_point ? conv->decimal_point : ".");
}

int CheckList::AddItem(const std::string& text) {
    items_.push_back(Item{text, 0});
    text_valid_ = false;
    return Count() - 1;
}

void CheckList::Clear() {
    items_.clear();
    text_valid_ = false;
}

bool CheckList::SetItemData(int item, std::intptr_t value) {
    if (item < 0 || item >= Count()) return false;
    items_[item].data = value;
    text_valid_ = false;
    return true;
}

std::intptr_t CheckList::GetItemData(int item) const {
    if (item < 0 || item >= Count()) return 0;
    return items_[item].data;
}

bool CheckList::Toggle(int item) {
    // A missing item reads as 0, so 1 is passed on, and SetItemData's range check then refuses it.
    return SetItemData(item, GetItemData(item) == 0 ? 1 : 0);
}

void CheckList::SetNoneText(const std::string& text) {
    none_text_ = text;
    text_valid_ = false;
}

void CheckList::SetSeparator(const std::string& separator) {
    separator_ = separator;
    text_valid_ = false;
}

const std::string& CheckList::DisplayText() {
    if (text_valid_) return display_;
    display_.clear();
    bool any = false;
    for (const Item& it : items_) {
        if (it.data == 0) continue;
        // The flag decides, not an empty display_, so a checked item with empty text still counts:
        // "" and "b" give ", b" with the default separator.
        if (any) display_ += separator_;
        display_ += it.text;
        any = true;
    }
    if (!any) display_ = none_text_;
    text_valid_ = true;
    return display_;
}

}  // namespace controls
