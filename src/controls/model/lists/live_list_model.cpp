/*
 * Works out the icons, fonts and colours of list rows and keeps the marks of each item. A record
 * in marks_ holds up to two icons, more_ takes the further ones, and cycling_ holds the ordinal on
 * show once an item has reached two. AddItemIcon feeds all three, Tick advances the ordinals, and
 * CycleOrdinal gives the value that LayOutLiveListIcons expects. Turning a mark on creates the
 * item's record; turning it off leaves a missing record missing.
 */
#include "controls/model/lists/live_list_model.h"

#include <algorithm>

namespace controls {

LiveListRowIcons LayOutLiveListIcons(int level, const std::vector<int>& icons, int ordinal, int overlay) {
    LiveListRowIcons row;
    // Icons start one slot in from the level: at level 0 the first sits at 16, and a single icon
    // puts the text at 35.
    int slot = level + 1;
    for (int i = 0; i < static_cast<int>(icons.size()); ++i) {
        // A skipped icon does not advance `slot`, so the one on show takes the first slot whatever
        // its ordinal.
        if (ordinal >= 0 && i != ordinal) continue;
        row.icons.push_back({icons[i], kLiveListSlot * slot, overlay});
        ++slot;
    }
    row.text_left = kLiveListSlot * slot + 3;
    return row;
}

WinRect LiveListIconButtonRect(int level, int top) {
    // An 18-pixel square around the 16-pixel slot: level 0 and top 0 give 15, -1, 33, 17.
    return {kLiveListSlot * (level + 1) - 1, top - 1, kLiveListSlot * level + 33, top + 17};
}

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
        // Dimming reaches only rows that are neither bold nor underlined; there grey replaces even
        // the selected text colour, while the selection background stays.
        if (dimmed) {
            look.text_theme = -1;
            look.text = 0x808080;
        }
    }
    return look;
}

const LiveListState::Marks* LiveListState::Find(TreeItemId item) const { return marks_.Find(item); }

void LiveListState::AddItemIcon(TreeItemId item, int icon) {
    Marks& m = marks_[item];
    int count = m.count;
    if (count < 2) {
        m.first[m.count++] = icon;
        ++count;
    } else {
        std::vector<int>& more = more_[item];
        more.push_back(icon);
        // `count` is 2 here, so this makes it the item's total.
        count += static_cast<int>(more.size());
    }
    // Each further icon also sends a cycling item back to its first.
    if (count > 1) cycling_[item] = 0;
}

void LiveListState::RemoveItemIcons(TreeItemId item) {
    if (Marks* m = marks_.Find(item)) {
        // more_ gets an entry only once `first` is full, so a smaller count has nothing there to
        // erase.
        if (m->count == 2) more_.Erase(item);
        m->count = 0;
    }
}

std::vector<int> LiveListState::Icons(TreeItemId item) const {
    std::vector<int> out;
    const Marks* m = Find(item);
    if (!m || m->count == 0) return out;
    out.assign(m->first, m->first + m->count);
    if (m->count == 2) {
        if (const std::vector<int>* more = more_.Find(item)) out.insert(out.end(), more->begin(), more->end());
    }
    return out;
}

void LiveListState::SetOverlay(TreeItemId item, int icon) {
    if (icon == -1) {
        if (Marks* m = marks_.Find(item)) m->overlay = -1;
    } else {
        marks_[item].overlay = icon;
    }
}

int LiveListState::Overlay(TreeItemId item) const {
    const Marks* m = Find(item);
    return m ? m->overlay : -1;
}

void LiveListState::SetUnderlined(TreeItemId item, bool on) {
    if (on) {
        marks_[item].underlined = true;
    } else if (Marks* m = marks_.Find(item)) {
        m->underlined = false;
    }
}

bool LiveListState::IsUnderlined(TreeItemId item) const {
    const Marks* m = Find(item);
    return m && m->underlined;
}

bool LiveListState::IsDimmed(TreeItemId item) const {
    const Marks* m = Find(item);
    return m && m->dimmed;
}

bool LiveListState::IsIconButton(TreeItemId item) const {
    const Marks* m = Find(item);
    return m && m->button;
}

int LiveListState::CycleOrdinal(TreeItemId item) const {
    auto it = cycling_.find(item);
    return it == cycling_.end() ? -1 : it->second;
}

std::vector<TreeItemId> LiveListState::Tick() {
    std::vector<TreeItemId> changed;
    for (auto& [item, ordinal] : cycling_) {
        ++ordinal;
        const Marks* m = Find(item);
        int count = m ? m->count : 0;
        if (count == 2) {
            if (const std::vector<int>* more = more_.Find(item)) count += static_cast<int>(more->size());
        }
        // Three icons run 1, 2, 0 from the start; with no icons left the ordinal returns to 0 on
        // every tick, and the row is still reported.
        if (ordinal >= count) ordinal = 0;
        changed.push_back(item);
    }
    return changed;
}

void LiveListState::Forget(TreeItemId item) {
    marks_.Erase(item);
    more_.Erase(item);
    // Left in place, this entry would keep Tick reporting the item and TimerNeeded true.
    cycling_.erase(item);
}

void LiveListState::Clear() { *this = LiveListState(); }

}  // namespace controls
