#include "controls/model/lists/live_list_model.h"

namespace controls {

LiveListRowIcons LayOutLiveListIcons(int level, const std::vector<int>& icons, int ordinal, int overlay) {
    LiveListRowIcons row;
    int slot = level + 1;
    for (int i = 0; i < static_cast<int>(icons.size()); ++i) {
        if (ordinal >= 0 && i != ordinal) continue;
        row.icons.push_back({icons[i], kLiveListSlot * slot, overlay});
        ++slot;
    }
    row.text_left = kLiveListSlot * slot + 3;
    return row;
}

WinRect LiveListIconButtonRect(int level, int top) {
    return {kLiveListSlot * (level + 1) - 1, top - 1, kLiveListSlot * level + 33, top + 17};
}

int LiveListGlyph(int level, bool expanded) { return (level == 0 ? 0 : 2) + (expanded ? 0 : 1); }

LiveListLook LiveListItemLook(bool selected, bool focused, bool bold, bool underlined, bool dimmed) {
    LiveListLook look;
    look.text_theme = selected ? (focused ? 10 : 11) : -1;
    look.background = selected ? (focused ? 8 : 9) : -1;
    if (bold) {
        look.font = 4;
    } else if (underlined) {
        look.font = 6;
    } else {
        look.font = 5;
        if (dimmed) {
            look.text_theme = -1;
            look.text = 0x808080;
        }
    }
    return look;
}

void LiveListState::AddItemIcon(TreeItemId item, int icon) {
    icons_.emplace(item, icon);
    if (icons_.count(item) > 1) cycling_[item] = 0;
}

void LiveListState::RemoveItemIcons(TreeItemId item) { icons_.erase(item); }

std::vector<int> LiveListState::Icons(TreeItemId item) const {
    std::vector<int> out;
    auto [b, e] = icons_.equal_range(item);
    for (auto it = b; it != e; ++it) out.push_back(it->second);
    return out;
}

void LiveListState::SetOverlay(TreeItemId item, int icon) {
    if (icon == -1) {
        overlays_.erase(item);
    } else {
        overlays_[item] = icon;
    }
}

int LiveListState::Overlay(TreeItemId item) const {
    auto it = overlays_.find(item);
    return it == overlays_.end() ? -1 : it->second;
}

void LiveListState::SetUnderlined(TreeItemId item, bool on) {
    if (on) {
        underlined_.insert(item);
    } else {
        underlined_.erase(item);
    }
}

int LiveListState::CycleOrdinal(TreeItemId item) const {
    auto it = cycling_.find(item);
    return it == cycling_.end() ? -1 : it->second;
}

std::vector<TreeItemId> LiveListState::Tick() {
    std::vector<TreeItemId> changed;
    for (auto& [item, ordinal] : cycling_) {
        ++ordinal;
        if (ordinal >= static_cast<int>(icons_.count(item))) ordinal = 0;
        changed.push_back(item);
    }
    return changed;
}

void LiveListState::Forget(TreeItemId item) {
    icons_.erase(item);
    overlays_.erase(item);
    underlined_.erase(item);
    dimmed_.erase(item);
    buttons_.erase(item);
    cycling_.erase(item);
}

void LiveListState::Clear() { *this = LiveListState(); }

}  // namespace controls
