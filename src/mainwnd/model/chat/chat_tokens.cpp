/*
 * Cuts a chat text into plain, link and emoticon runs, and separately rewrites a text so that it
 * stays within a display budget. One emoticon table feeds both the search pattern and the bitmap
 * lookup, and one address pattern both finds links and tells them from emoticons, so finding and
 * classifying stay in step. The cutting leaves the characters as they are; replacing and leaving
 * out happens in the budget pass.
 */
#include "mainwnd/model/chat/chat_tokens.h"

#include <boost/regex.hpp>

#include "core/text_chars.h"
#include "core/text_helpers.h"

namespace mainwnd {

// The order matters where one code begins another: ":||" stands before ":|" because the search
// takes the first alternative that fits. The other way round, ":||" would show as picture 14181
// and a loose "|".
const ChatEmoticon kChatEmoticons[] = {
    {":)", 14082},       {":-)", 14082},      {":happy", 14082},   {":(", 14087},       {":-(", 14087},
    {":sad", 14087},     {">:-(", 14089},     {">:(", 14089},      {">:|", 14089},      {">:-|", 14089},
    {":||", 14089},      {":-||", 14089},     {":mad", 14089},     {";)", 14098},       {";-)", 14098},
    {":wink", 14098},    {":/", 14182},       {":-/", 14182},      {":\\", 14182},      {":-\\", 14182},
    {":thinking", 14182}, {":'(", 14093},     {":'-(", 14093},     {":'O", 14093},      {":'-O", 14093},
    {":cry", 14093},     {":-D", 14095},      {":D", 14095},       {":veryhappy", 14095}, {":P", 14085},
    {":-P", 14085},      {":p", 14085},       {":-p", 14085},      {":tongue", 14085},  {":O", 14091},
    {":-O", 14091},      {":shocked", 14091}, {":|", 14181},       {":-|", 14181},      {":grim", 14181},
    {":*", 14180},       {":-*", 14180},      {":kiss", 14180},
};
const int kChatEmoticonCount = static_cast<int>(sizeof kChatEmoticons / sizeof kChatEmoticons[0]);

namespace {

constexpr char kWebAddressPattern[] = R"((((http|https|ftp)://)|www.)\S+)";

struct ChatPatterns {
    boost::regex web;
    boost::regex combined;
};

const ChatPatterns& Patterns() {
    static const ChatPatterns patterns = [] {
        std::string emoticons;
        for (int i = 0; i < kChatEmoticonCount; ++i) {
            if (i) emoticons += '|';
            // Codes hold characters that mean something in a pattern: unescaped, the "(" of ":("
            // would open a group and the "|" of ":|" would split the alternative.
            emoticons += EscapeRegexChars(kChatEmoticons[i].code);
        }
        ChatPatterns p;
        p.web.assign(kWebAddressPattern, boost::regex::perl);
        p.combined.assign("(" + emoticons + ")|(" + kWebAddressPattern + ")", boost::regex::perl);
        return p;
    }();
    return patterns;
}

// A link never runs over a line break: '.' of the pattern stops at one as \S does.
const boost::match_flag_type kMatchFlags = boost::match_default | boost::match_not_dot_newline;

}  // namespace

// 0 doubles as "no such code", so a table entry must not use bitmap 0: TokenizeChatText would then
// drop its text.
int ChatEmoticonBitmap(std::string_view token) {
    for (int i = 0; i < kChatEmoticonCount; ++i)
        if (token == kChatEmoticons[i].code) return kChatEmoticons[i].bitmap;
    return 0;
}

std::vector<ChatToken> TokenizeChatText(std::string_view text, int max_rich) {
    const ChatPatterns& p = Patterns();
    std::vector<ChatToken> out;
    auto push_text = [&out](std::string_view run) {
        if (run.empty()) return;
        if (!out.empty() && out.back().kind == ChatToken::kText) {
            out.back().text += run;
        } else {
            out.push_back({ChatToken::kText, std::string(run), 0});
        }
    };
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin;
    boost::cmatch m;
    int rich = 0;
    while (at < end && rich < max_rich) {
        boost::match_flag_type flags = kMatchFlags;
        // Lets the search look at the character before `at` instead of taking `at` for the start
        // of the text. At `begin` there is no such character to read.
        if (at != begin) flags |= boost::match_prev_avail;
        // An empty match would leave `at` where it is and the loop would not end.
        if (!boost::regex_search(at, end, m, p.combined, flags) || m.length(0) == 0) break;
        push_text(std::string_view(at, static_cast<std::size_t>(m[0].first - at)));
        const std::string_view token(m[0].first, static_cast<std::size_t>(m.length(0)));
        if (boost::regex_match(token.begin(), token.end(), p.web, kMatchFlags)) {
            out.push_back({ChatToken::kLink, std::string(token), 0});
            ++rich;
        } else if (int bitmap = ChatEmoticonBitmap(token)) {
            out.push_back({ChatToken::kEmoticon, std::string(token), bitmap});
            ++rich;
        }
        at = m[0].second;
    }
    // Also takes what is left once the limit is reached: with max_rich 1, ":) :(" gives the
    // emoticon ":)" and the plain run " :(".
    push_text(std::string_view(at, static_cast<std::size_t>(end - at)));
    return out;
}

std::string ShownChatText(std::string_view text, const ChatShowBudget& budget) {
    constexpr char32_t kReplacement = 0xFFFD;
    constexpr char32_t kLineBreakMark = 0x21B5;  // as names show theirs
    std::string out;
    out.reserve(text.size());
    constexpr char32_t kMore = 0x2026;
    int line_breaks = 0;
    int joined = 0;  // marks on the character before
    int shown = 0;   // characters put out
    for (std::size_t at = 0; at < text.size();) {
        // Tested only while text remains, so a text of exactly max_shown characters gets no
        // ellipsis: with a limit of 3, "abc" stays and "abcd" becomes "abc" and U+2026.
        if (budget.max_shown > 0 && shown >= budget.max_shown) {
            core::AppendUtf8(kMore, &out);
            break;
        }
        ++shown;  // one more is put out, unless it is a mark left out (undone below)
        if (const std::size_t length = core::LineBreakAt(text, at)) {
            joined = 0;
            // With max_line_breaks 1, "a", two breaks and "b" come out as "a", LF, U+21B5, "b".
            if (line_breaks < budget.max_line_breaks) {
                ++line_breaks;
                out += '\n';
                at += length;
                continue;
            }
            // One mark for the whole run: a run of them is the cheapest message to send.
            for (std::size_t next = length; next != 0; next = core::LineBreakAt(text, at)) at += next;
            core::AppendUtf8(kLineBreakMark, &out);
            continue;
        }
        char32_t cp = core::NextCodePoint(text, &at);
        if (core::JoinsPreviousCharacter(cp)) {
            if (++joined > budget.max_joined) {
                // A mark left out takes no place in max_shown, while `joined` keeps counting until
                // another character or a line break resets it.
                --shown;
                continue;
            }
        } else {
            joined = 0;
            if (core::IsDirectionControl(cp)) cp = kReplacement;
        }
        core::AppendUtf8(cp, &out);
    }
    return out;
}

// The address pattern accepts more than this opens, so a link token can have an empty address and
// callers must expect that.
std::string ChatLinkOpenAddress(std::string_view token) {
    if (token.starts_with("http://") || token.starts_with("https://")) return std::string(token);
    if (token.starts_with("www.")) return "http://" + std::string(token);
    return {};
}

}  // namespace mainwnd
