// A chat text cut into what the conversation shows: plain runs, web addresses (shown as
// links) and emoticon codes (shown as their pictures).
//
// The search is leftmost-first over one pattern: at one position the emoticon codes come before
// a web address, and among the codes the table order decides (">:|" is tried before ":|").
// A web address takes every character up to the next white space, so "http://x.org:)" is one
// address. Codes and addresses are matched case-sensitively.
//
// What a received link may open is decided by ChatLinkOpenAddress: only http and https
// addresses, and the "www." form as http; every other text opens nothing.
//
// Threading: any thread (the patterns are compiled once, on first use).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mainwnd {

struct ChatEmoticon {
    const char* code;
    int bitmap;  // 24 x 24 resource bitmap
};
// The 43 codes in table order.
extern const ChatEmoticon kChatEmoticons[];
extern const int kChatEmoticonCount;

// The bitmap of the first code equal to `token`, or 0.
int ChatEmoticonBitmap(std::string_view token);

struct ChatToken {
    enum Kind { kText, kLink, kEmoticon } kind = kText;
    std::string text;
    int bitmap = 0;  // kEmoticon only

    bool operator==(const ChatToken&) const = default;
};

// The links and emoticons one message shows as such. Each is an object of its own in the
// conversation's rich text, and a stranger's message may carry tens of thousands: past this
// many the rest of the message is shown as the plain text it is.
inline constexpr int kMaxChatRichTokens = 256;

// Cuts `text` into runs, at most `max_rich` of them links or emoticons (the rest of the text
// after the last of those is one plain run); an empty text gives no run.
std::vector<ChatToken> TokenizeChatText(std::string_view text, int max_rich = kMaxChatRichTokens);

// What one message may cost to show. Each line break of a message is a paragraph of the
// conversation's rich text, laid out on its own, and each drawn character is shaped with
// every mark joined to it, at a cost that grows with the square of their number: a message
// of a hundred thousand line breaks, or one letter under twenty thousand accents, would hold
// the window for minutes. Past the bounds the rest of the message still shows as its text.
// Each paragraph's layout also asks the display for its resolution (a round trip to the X
// server, most of a millisecond), and a text whose characters change script or font at every
// other one (a letter, then a mark the font lacks) is shaped as that many runs: a stranger's
// message of 200 lines and then 200 KB of such pairs held the window 1.2-1.7 s. So a message
// lays out a bounded number of lines and shows at most max_shown characters (an ellipsis says
// there was more). A contact's may be as large as a stranger's (4 MB): shown whole, a contact's
// 4 MB of a letter on each line held the window for two minutes, 4 MB of words for twenty
// seconds. His budget, and the user's own, is twice a stranger's, which lays out within about
// a third of a second on a busy machine (bench_chat).
struct ChatShowBudget {
    int max_rich;         // links and emoticons shown as such
    int max_line_breaks;  // line breaks that start a new line
    int max_joined;       // marks shown on one character
    int max_shown = 0;    // characters shown (0: all)
};
// A stranger's message (a sender whose key is not known) and a contact's (and the user's own).
inline constexpr ChatShowBudget kStrangerChatBudget{kMaxChatRichTokens, 100, 8, 16000};
inline constexpr ChatShowBudget kContactChatBudget{kMaxChatRichTokens, 200, 16, 32000};

// `text` as the conversation shows it within `budget`:
// - valid UTF-8: a byte that starts no character shows as U+FFFD;
// - each direction control (embedding, override, isolate) shows as U+FFFD, as in names, so a
//   text cannot show itself or what follows it reordered ("invoice_\u202Egpj.exe" as
//   "invoice_exe.jpg");
// - a line break (core::LineBreakAt) is one LF; past max_line_breaks, the rest stays on the
//   last line: each further run of line breaks shows as one U+21B5;
// - past max_joined marks on one character, its further marks are left out;
// - past max_shown characters put out (each line break, mark and U+21B5 counted) the rest is
//   one U+2026.
std::string ShownChatText(std::string_view text, const ChatShowBudget& budget);

// The address a link token may open: "https://..." and "http://..." as they are, "www...."
// with "http://" before it; "" for anything else (ftp, other schemes, "wwwX...").
std::string ChatLinkOpenAddress(std::string_view token);

}  // namespace mainwnd
