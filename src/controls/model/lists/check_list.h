// The items of a check combo box without the window: each item's text and check state (its
// item data: 0 unchecked, anything else checked), and the closed box's text, the checked
// texts joined by the list separator or the "none" text when nothing is checked. The text is
// cached and worked out again after any change of a check state.
//
// Threading: one thread (the UI thread of the box that owns it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace controls {

// The list separator: ";" where the decimal point is a comma, else ","; trailing blanks cut and
// one blank added (so ", " or "; ").
std::string ListSeparatorFor(const std::string& decimal_point);
// The list separator of the user's locale (LC_NUMERIC).
std::string UserListSeparator();

class CheckList {
  public:
    int AddItem(const std::string& text);
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Text(int item) const { return items_.at(item).text; }

    // False (and nothing changes) for an item that does not exist.
    bool SetItemData(int item, std::intptr_t value);
    // 0 for an item that does not exist.
    std::intptr_t GetItemData(int item) const;
    bool IsChecked(int item) const { return GetItemData(item) != 0; }
    // 0 becomes 1, anything else 0. False for an item that does not exist.
    bool Toggle(int item);

    void SetNoneText(const std::string& text);
    void SetSeparator(const std::string& separator);
    const std::string& DisplayText();
    bool TextValid() const { return text_valid_; }

  private:
    struct Item {
        std::string text;
        std::intptr_t data = 0;
    };
    std::vector<Item> items_;
    std::string none_text_;
    std::string separator_ = ", ";
    std::string display_;
    bool text_valid_ = false;
};

}  // namespace controls
