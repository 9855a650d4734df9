/*
 * Runs the in-place edit of a list of lines as a small state machine: edited_ is the open line or
 * -1, and edited_new_ tells whether BeginEdit appended that line. BeginEditIfAgreed asks the begin
 * hook and then goes through BeginEdit; OnEditorNotify turns editor events into EndEdit, which may
 * call Delete.
 */
#include "controls/model/lists/edit_list_model.h"

#include <utility>

namespace controls {

int EditListModel::BeginEdit(int item) {
    if (!editing_allowed || EditOpen()) return -1;
    if (item == -1) item = current_;
    if (item < 0) return -1;
    bool is_new = false;
    if (item >= Count()) {
        lines_.push_back({});
        item = Count() - 1;
        is_new = true;
    }
    selected_ = current_ = edited_ = item;
    edited_new_ = is_new;
    return item;
}

int EditListModel::BeginEditIfAgreed(int item) {
    if (!editing_allowed || EditOpen()) return -1;
    if (item == -1) item = current_;
    // Stricter than BeginEdit: an index past the end is refused, so the hook is asked about
    // existing lines only.
    if (item < 0 || item >= Count()) return -1;
    if (hooks_.begin && !hooks_.begin(item)) return -1;
    return BeginEdit(item);
}

bool EditListModel::EndEdit(bool cancelled, const std::string& text) {
    if (!EditOpen()) return false;
    const int item = edited_;
    const bool is_new = edited_new_;
    // Closed before Delete runs, which then finds no open edit to adjust.
    edited_ = -1;
    edited_new_ = false;
    const bool remove = is_new ? (cancelled || text.empty()) : (!cancelled && text.empty());
    if (remove) {
        Delete(item);
        return true;
    }
    if (!cancelled) {
        lines_[item].text = text;
        selected_ = item;
    }
    return false;
}

int EditListModel::OnEditorNotify(int code, int value, bool focus_to_editor, const std::string& text) {
    switch (code) {
        case kInPlaceKey:
            if (value == kKeyEscape) {
                // The hook is only told here; its answer is dropped, so a cancel cannot be
                // refused.
                if (hooks_.end) hooks_.end(edited_, true);
                EndEdit(true, text);
                return 1;
            }
            break;
        case kInPlaceBrowse:
            if (hooks_.browse) hooks_.browse(edited_);
            return 0;
        case kInPlaceFocusLost:
            if (focus_to_editor) return 0;
            break;
        default:
            return 1;
    }
    // Enter, or the focus gone elsewhere: the owner may still refuse the text.
    const bool accepted = !hooks_.end || hooks_.end(edited_, false);
    // A refusal becomes a cancel: an existing line keeps its old text, a new one is removed, and
    // the editor closes either way.
    EndEdit(!accepted, text);
    return 1;
}

bool EditListModel::MoveUp(int item) {
    if (item <= 0 || item >= Count()) return false;
    std::swap(lines_[item], lines_[item - 1]);
    selected_ = current_ = item - 1;
    return true;
}

bool EditListModel::MoveDown(int item) {
    if (item < 0 || item + 1 >= Count()) return false;
    std::swap(lines_[item], lines_[item + 1]);
    selected_ = current_ = item + 1;
    return true;
}

bool EditListModel::MoveTo(int from, int before) {
    if (from < 0 || from >= Count() || before < 0 || before > Count()) return false;
    // Both targets mean the place the line already has.
    if (before == from || before == from + 1) return false;
    EditLine line = std::move(lines_[from]);
    lines_.erase(lines_.begin() + from);
    // The erase has moved later lines down by one: moving 1 before 4 inserts at 3, while moving 4
    // before 1 inserts at 1.
    const int to = before > from ? before - 1 : before;
    lines_.insert(lines_.begin() + to, std::move(line));
    selected_ = current_ = to;
    return true;
}

bool EditListModel::Delete(int item) {
    if (item < 0 || item >= Count()) return false;
    lines_.erase(lines_.begin() + item);
    // Keeps an index on its line after the erase: deleting 2 turns 5 into 4 and 2 into -1.
    auto fix = [&](int& i) {
        if (i == item) {
            i = -1;
        } else if (i > item) {
            --i;
        }
    };
    fix(current_);
    fix(selected_);
    if (edited_ == item) {
        edited_ = -1;
        edited_new_ = false;
    } else if (edited_ > item) {
        --edited_;
    }
    return true;
}

}  // namespace controls
