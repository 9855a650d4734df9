// Feeds any bytes to the chat conversation as a received text: it is bounded as the window
// shows it (a stranger's budget when the first byte is even, a contact's otherwise), the
// tokenizer cuts it into plain runs, links and emoticons, and the runs are appended to a
// rich-text control the way the chat window appends them. What is checked: the shown text is
// valid UTF-8 without direction controls, within the budget's line breaks and joined marks;
// the tokens put together give the shown text back,
// no token is empty and no more than the bound are links or pictures; every emoticon is a
// code of the table and every link starts as an address does; the control grows by exactly
// the runs' characters and pictures and the caller learns where each run starts.
//
// The control is a real one, in a hidden frame: the target needs an X display (run it under
// xvfb-run or with DISPLAY set).
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/richtext/richtextctrl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "controls/markup/rich_edit.h"
#include "core/string_table.h"
#include "core/text_chars.h"
#include "core/text_helpers.h"
#include "mainwnd/chat/chat_runs.h"
#include "mainwnd/model/chat/chat_tokens.h"

namespace {

wxRichTextCtrl* g_history = nullptr;
const wxImage* g_picture = nullptr;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "chat append fuzz: %s\n", what);
    std::abort();
}

bool StartsAsAddress(std::string_view token) {
    return token.starts_with("http://") || token.starts_with("https://") || token.starts_with("ftp://") ||
           (token.size() > 4 && token.starts_with("www"));
}

}  // namespace

class FuzzApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The replay runs inside a test program's own application.
    if (!wxTheApp) {
        wxApp::SetInstance(new FuzzApp);
        if (!wxEntryStart(*argc, *argv) || !wxTheApp->CallOnInit()) {
            std::fprintf(stderr, "chat append fuzz: no display\n");
            std::exit(1);
        }
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, "chat fuzz");
    g_history = new wxRichTextCtrl(frame, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(420, 300),
                                   wxRE_MULTILINE | wxRE_READONLY);
    frame->Show();
    g_history->Freeze();  // laid out and drawn never: the fuzzing is about the text, not the screen
    static const wxImage picture(24, 24);
    g_picture = &picture;
    return 0;
}

// Every character a text layout may start a new line or paragraph on (the mandatory breaks of
// Unicode's line breaking and the paragraph separators of its bidirectional classes), listed
// here apart from the code under test.
bool BreaksLine(char32_t cp) {
    return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || (cp >= 0x1C && cp <= 0x1E) || cp == 0x85 ||
           cp == 0x2028 || cp == 0x2029;
}

// The shown text keeps to `budget`: valid UTF-8, no direction control, no more line breaks
// of any kind than the budget's (and only as LF) and no more marks on one character.
void CheckShown(const std::string& shown, const mainwnd::ChatShowBudget& budget) {
    Check(core::ValidUtf8(shown) == shown, "shown text is not valid UTF-8");
    int line_breaks = 0;
    int joined = 0;
    for (std::size_t at = 0; at < shown.size();) {
        const char32_t cp = core::NextCodePoint(shown, &at);
        Check(!core::IsDirectionControl(cp), "a direction control shown");
        if (BreaksLine(cp)) {
            Check(cp == '\n', "a line break shown as other than LF");
            ++line_breaks;
        }
        joined = core::JoinsPreviousCharacter(cp) ? joined + 1 : 0;
        Check(joined <= budget.max_joined, "more marks on one character than the budget");
    }
    Check(line_breaks <= budget.max_line_breaks, "more line breaks than the budget");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mainwnd::ChatShowBudget& budget =
        size > 0 && data[0] % 2 == 0 ? mainwnd::kStrangerChatBudget : mainwnd::kContactChatBudget;
    const std::string shown =
        mainwnd::ShownChatText(std::string_view(reinterpret_cast<const char*>(data), size), budget);
    CheckShown(shown, budget);
    const std::string_view text(shown);

    std::string joined;
    int rich = 0;
    for (const mainwnd::ChatToken& token : mainwnd::TokenizeChatText(text, budget.max_rich)) {
        Check(!token.text.empty(), "empty token");
        joined += token.text;
        if (token.kind == mainwnd::ChatToken::kEmoticon) {
            Check(token.bitmap != 0 && mainwnd::ChatEmoticonBitmap(token.text) == token.bitmap, "emoticon");
            ++rich;
        } else if (token.kind == mainwnd::ChatToken::kLink) {
            Check(StartsAsAddress(token.text), "link");
            ++rich;
        }
    }
    Check(joined == text, "tokens do not give the text back");
    Check(rich <= budget.max_rich, "more links and pictures than the bound");

    std::vector<RichEditRun> runs;
    mainwnd::AddChatTextRuns(text, budget.max_rich, [](int) { return g_picture; }, &runs);
    long expected = 0;
    for (const RichEditRun& run : runs)
        expected += run.kind == RichEditRun::kPicture ? 1 : static_cast<long>(wxString::FromUTF8(run.text).length());
    const long before = g_history->GetLastPosition();
    const std::size_t paragraphs = g_history->GetBuffer().GetChildCount();
    std::vector<long> starts;
    RichEditAppendRuns(g_history, runs, &starts);
    // The control's own count: whatever it starts a paragraph on stays within the budget.
    Check(g_history->GetBuffer().GetChildCount() <= paragraphs + budget.max_line_breaks + 1,
          "the control holds more paragraphs than the budget's line breaks");
    Check(starts.size() == runs.size(), "a start for every run");
    Check(g_history->GetLastPosition() == before + expected, "the history grew by other than the runs");
    for (std::size_t i = 0; i < starts.size(); ++i) Check(starts[i] >= before && starts[i] <= before + expected, "start");
    if (g_history->GetLastPosition() > 4000) g_history->Clear();
    return 0;
}
