// The lines of the editable list select box and its in-place edit, without the windows: which
// line is current, which one is open for editing, starting and closing an edit, moving and
// deleting lines, and the answers to the editors' notifications (a key, the browse button, a
// loss of focus).
//
// Closing an edit keeps what the user had: Esc leaves an existing line as it was, even when
// its text was cleared first (a watched folder's path is not lost by clearing and cancelling);
// a line is removed only when it was new and is left empty or cancelled, or when its text was
// cleared and the edit confirmed.
//
// Threading: one thread (the UI thread of the list). Ownership: plain values; the hooks are
// the owner's and are called synchronously.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace controls {

// The codes of the editors' notification record.
inline constexpr int kInPlaceKey = 1;
inline constexpr int kInPlaceBrowse = 2;
inline constexpr int kInPlaceFocusLost = 3;
inline constexpr int kKeyReturn = 13;
inline constexpr int kKeyEscape = 27;

struct EditLine {
    std::string text;
    std::intptr_t data = 0;
    bool operator==(const EditLine&) const = default;
};

class EditListModel {
  public:
    struct Hooks {
        std::function<bool(int item)> begin;                 // may the line be edited?
        std::function<bool(int item, bool cancelled)> end;   // accept the text?
        std::function<void(int item)> browse;                // the "..." button
    };
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    std::vector<EditLine>& Lines() { return lines_; }
    const std::vector<EditLine>& Lines() const { return lines_; }
    int Count() const { return static_cast<int>(lines_.size()); }

    int Current() const { return current_; }
    void SetCurrent(int item) { current_ = item >= 0 && item < Count() ? item : -1; }
    int Selected() const { return selected_; }
    void Select(int item) { selected_ = item >= 0 && item < Count() ? item : -1; }
    int Edited() const { return edited_; }
    bool EditOpen() const { return edited_ >= 0; }
    bool EditedIsNew() const { return edited_new_; }

    bool editing_allowed = true;
    bool dragging_allowed = true;

    // Opens the edit on `item` (-1: the current line; past the end: a new empty line at the
    // end). Returns the line now edited, or -1 when editing is not allowed or one is open.
    int BeginEdit(int item);
    // As the user asks it (double click, F2): the hook may refuse.
    int BeginEditIfAgreed(int item);
    // Closes the open edit with the edit's `text`; true when a line was removed.
    bool EndEdit(bool cancelled, const std::string& text);

    // The answer to an editor's notification; `focus_to_editor` tells whether a lost focus
    // went to the edit or the button themselves. Nonzero: the editor closes.
    int OnEditorNotify(int code, int value, bool focus_to_editor, const std::string& text);

    bool MoveUp(int item);
    bool MoveDown(int item);
    // Moves line `from` so that it lands before line `before` (Count(): the end).
    bool MoveTo(int from, int before);
    bool Delete(int item);

  private:
    std::vector<EditLine> lines_;
    Hooks hooks_;
    int current_ = -1;
    int selected_ = -1;
    int edited_ = -1;
    bool edited_new_ = false;
};

}  // namespace controls
