// A chat text as the runs the conversation's history appends (controls/markup/rich_edit.h):
// its plain pieces as text, its web addresses as links and its emoticon codes as their
// pictures, cut by TokenizeChatText (so no more than its bound of links and pictures).
//
// Threading: UI thread (the pictures are the toolkit's). Ownership: the runs point at the
// pictures `picture` gives, which must outlive them.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

class wxImage;
struct RichEditRun;

namespace mainwnd {

// Appends the runs of `text` (as ShownChatText gives it) to `runs`, at most `max_rich` of them
// links or pictures; `picture` gives the picture of an emoticon's bitmap resource.
void AddChatTextRuns(std::string_view text, int max_rich, const std::function<const wxImage*(int bitmap)>& picture,
                     std::vector<RichEditRun>* runs);

}  // namespace mainwnd
