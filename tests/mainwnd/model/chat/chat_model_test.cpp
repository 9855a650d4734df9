/*
 * Exercises the chat model from the message text up to the object that owns the open chats. Most
 * cases feed one input to a free function and compare the whole result: splitting text into
 * tokens, trimming it to a budget, wording headers and failure lines, checking invites, decoding
 * their pictures and appending to a log. Those cases keep nothing between calls, apart from the
 * log, which works in a temporary directory of its own. The last test drives the chat manager
 * through a fake factory and fake windows that record the calls they get. There the order of calls
 * matters, because each expectation counts on the windows opened or removed before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/string_table.h"
#include "mainwnd/model/chat/chat_conversation.h"
#include "mainwnd/model/chat/chat_manager.h"
#include "mainwnd/model/chat/chat_tokens.h"
#include "messages/peermsg_envelope.h"
#include "net/crypto.h"
#include "pictures/bitmap.h"
#include "pictures/jpeg_codec.h"
#include "services/peer/stranger_chats.h"

namespace {

using mainwnd::ChatToken;

// Text and links carry 0 as their third field, so comparing whole tokens also shows that neither
// was given a picture number.
ChatToken TextTok(const char* t) { return {ChatToken::kText, t, 0}; }
ChatToken LinkTok(const char* t) { return {ChatToken::kLink, t, 0}; }
ChatToken EmoTok(const char* t, int bitmap) { return {ChatToken::kEmoticon, t, bitmap}; }

// Two rules decide a cut. The leftmost match wins, and among codes starting at the same place the
// longer one wins: ":||" gives 14089 and not ":|" (14181) followed by a stray "|". Emoticons need
// no space around them, so "a:-)b" gives three tokens, and ":))" gives ":)" and then the text ")".
TEST(ChatTokens, CutsTextLinksAndEmoticonsLeftmostFirst) {
    struct Case {
        const char* text;
        std::vector<ChatToken> want;
    } cases[] = {
        {"", {}},
        {"plain words", {TextTok("plain words")}},
        // An address takes everything up to white space, a smiley glued to it included.
        {"see http://x.org/a:) now", {TextTok("see "), LinkTok("http://x.org/a:)"), TextTok(" now")}},
        // "://" holds ":/", but the address starts further left.
        {"https://example.com/p", {LinkTok("https://example.com/p")}},
        {"a:-)b", {TextTok("a"), EmoTok(":-)", 14082), TextTok("b")}},
        {":))", {EmoTok(":)", 14082), TextTok(")")}},
        {":\\ :|| :-||", {EmoTok(":\\", 14182), TextTok(" "), EmoTok(":||", 14089), TextTok(" "), EmoTok(":-||", 14089)}},
        // ">:|" starts one position before ":|".
        {">:|", {EmoTok(">:|", 14089)}},
        {"x:|", {TextTok("x"), EmoTok(":|", 14181)}},
        // The dot after "www" is any character.
        {"wwwXfoo bar", {LinkTok("wwwXfoo"), TextTok(" bar")}},
        {"ftp://host/f", {LinkTok("ftp://host/f")}},
        // A link stops at a line break.
        {"www.a.org\nnext", {LinkTok("www.a.org"), TextTok("\nnext")}},
        {":P:kiss", {EmoTok(":P", 14085), EmoTok(":kiss", 14180)}},
    };
    for (const Case& c : cases) EXPECT_EQ(mainwnd::TokenizeChatText(c.text), c.want) << c.text;
    // The size of the emoticon table is pinned, so adding or dropping a code means changing this
    // number as well.
    EXPECT_EQ(mainwnd::kChatEmoticonCount, 43);
}

TEST(ChatTokens, PastTheBoundTheRestOfAMessageIsPlainText) {
    struct Case {
        std::string text;
        int max_rich;
        std::vector<ChatToken> want;
    } cases[] = {
        {"a:)b:)c", 1, {TextTok("a"), EmoTok(":)", 14082), TextTok("b:)c")}},
        {"www.x.org :) :(", 2, {LinkTok("www.x.org"), TextTok(" "), EmoTok(":)", 14082), TextTok(" :(")}},
        {":):)", 0, {TextTok(":):)")}},
        {":):)", 2, {EmoTok(":)", 14082), EmoTok(":)", 14082)}},
    };
    for (const Case& c : cases) EXPECT_EQ(mainwnd::TokenizeChatText(c.text, c.max_rich), c.want) << c.text;

    // A stranger's 80,000 codes: the bound's worth of pictures, then one run with the rest.
    std::string flood;
    for (int i = 0; i < 80000; ++i) flood += ":)";
    const std::vector<ChatToken> tokens = mainwnd::TokenizeChatText(flood);
    // One token for each picture plus one for the remaining text. This has to stop the test on
    // failure, because back() on an empty vector is undefined.
    ASSERT_EQ(tokens.size(), static_cast<std::size_t>(mainwnd::kMaxChatRichTokens + 1));
    EXPECT_EQ(tokens.back().kind, ChatToken::kText);
    // Each picture used up two bytes of the flood, so the last token must hold exactly the rest:
    // the bound stops the matching but drops no text.
    EXPECT_EQ(tokens.back().text.size(), flood.size() - 2 * mainwnd::kMaxChatRichTokens);
}

// Joins n copies of a piece; with n at 0 or below the result is empty.
std::string Repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(ChatShownText, AMessageShowsWithinItsSendersBudget) {
    // The 3 is the number of line breaks kept and the 2 the marks kept on one character, as the
    // cases below show. The 8 does not limit the length: the plain case has 18 characters and
    // comes back whole.
    const mainwnd::ChatShowBudget small{8, 3, 2};
    // A combining accent that joins the character before it, so Repeat(acute, 5) after "e" puts
    // five marks on that one letter.
    const std::string acute = "\u0301";
    struct Case {
        const char* shape;
        std::string text;
        std::string want;
    } cases[] = {
        {"plain", "hello :) www.a.org", "hello :) www.a.org"},
        // Line breaks: those within the budget as LF, from CR LF and CR too; past it each run
        // of them is one mark on the last line.
        {"line breaks within", "a\nb\r\nc\rd", "a\nb\nc\nd"},
        {"line breaks past", "a\nb\nc\nd\ne\n\n\r\n\nf", "a\nb\nc\nd\u21B5e\u21B5f"},
        {"only line breaks", std::string(50000, '\n'), "\n\n\n\u21B5"},
        // Marks on one character: up to the budget; the count starts again at the next one.
        {"marks", "e" + acute + "e" + Repeat(acute, 5) + "x", "e" + acute + "e" + Repeat(acute, 2) + "x"},
        {"marks of several kinds", "a\u0308\u20DD\u0489\u0301", "a\u0308\u20DD"},
        {"marks with nothing before", Repeat(acute, 4) + "b", Repeat(acute, 2) + "b"},
        {"a line break ends a character", "a" + Repeat(acute, 3) + "\n" + Repeat(acute, 3),
         "a" + Repeat(acute, 2) + "\n" + Repeat(acute, 2)},
        // Direction controls show as U+FFFD; right-to-left letters themselves stay.
        {"override", "invoice_\u202Egpj.exe", "invoice_\uFFFDgpj.exe"},
        {"embeddings and isolates", "\u202Aa\u202B\u202C\u2066b\u2067\u2068\u2069 \u05D0\u05D1",
         "\uFFFDa\uFFFD\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFD \u05D0\u05D1"},
        {"invalid bytes", "a\xff\xc3(b", "a\uFFFD\uFFFD(b"},
        {"mixed", "\u202E:-)\n" + Repeat("x" + Repeat(acute, 3) + "\n", 4),
         "\uFFFD:-)\nx" + Repeat(acute, 2) + "\nx" + Repeat(acute, 2) + "\nx" + Repeat(acute, 2) + "\u21B5x" +
             Repeat(acute, 2) + "\u21B5"},
    };
    // In "line breaks past" the first three breaks stay LF, the fourth becomes a mark, and the run
    // of LF, LF, CR LF, LF before "f" becomes one more mark. In "invalid bytes" the lead byte C3
    // has no continuation byte, so it alone is replaced and the "(" after it survives.
    for (const Case& c : cases) EXPECT_EQ(mainwnd::ShownChatText(c.text, small), c.want) << c.shape;

    // A flag with its tags, a hand with its skin tone: within a stranger's budget.
    const std::string flag = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F \U0001F44B\U0001F3FD";
    // Six tag characters follow the flag's base character, so a limit on joined characters that
    // counts them must be at least six for the flag to come back whole.
    EXPECT_EQ(mainwnd::ShownChatText(flag, mainwnd::kStrangerChatBudget), flag);
    // Past its characters a message ends in an ellipsis, a stranger's sooner than a contact's.
    const std::string long_text = Repeat("a\u20ac", 20000);
    const std::string cut = mainwnd::ShownChatText(long_text, mainwnd::kStrangerChatBudget);
    EXPECT_EQ(cut, Repeat("a\u20ac", mainwnd::kStrangerChatBudget.max_shown / 2) + "\u2026");
    // Exactly at the limit nothing is cut and no ellipsis appears; the single "b" added next is
    // what brings it.
    const std::string contact_text = Repeat("a\u20ac", mainwnd::kContactChatBudget.max_shown / 2);
    EXPECT_EQ(mainwnd::ShownChatText(contact_text, mainwnd::kContactChatBudget), contact_text);
    EXPECT_EQ(mainwnd::ShownChatText(contact_text + "b", mainwnd::kContactChatBudget),
              contact_text + "\u2026");
    // A contact's budget is the larger one.
    EXPECT_GT(mainwnd::kContactChatBudget.max_line_breaks, mainwnd::kStrangerChatBudget.max_line_breaks);
    EXPECT_GT(mainwnd::kContactChatBudget.max_joined, mainwnd::kStrangerChatBudget.max_joined);
    EXPECT_GT(mainwnd::kContactChatBudget.max_shown, mainwnd::kStrangerChatBudget.max_shown);
    // Every separator the text layout starts a line on counts against the budget, shows as LF
    // and past the budget joins the last line's marks: none opens a way around it (60,000 of
    // U+2029 held the window for a minute while only LF and CR were counted).
    struct Separator {
        // Names the failing case in the trace, since the bytes themselves are mostly unprintable.
        const char* name;
        std::string bytes;
    } separators[] = {{"LF", "\n"},           {"CR", "\r"},           {"CR LF", "\r\n"},      {"VT", "\x0B"},
                      {"FF", "\x0C"},         {"FS", "\x1C"},         {"RS", "\x1E"},          {"NEL", "\u0085"},
                      {"LS", "\u2028"},       {"PS", "\u2029"}};
    for (const Separator& separator : separators) {
        SCOPED_TRACE(separator.name);
        // CR LF must count as one break here: taken as two it would give "a\n\nb".
        EXPECT_EQ(mainwnd::ShownChatText("a" + separator.bytes + "b", small), "a\nb");
        // Five breaks against a budget of three: three LF, then two separate marks, because an "x"
        // stands between them and only an unbroken run shares a mark.
        EXPECT_EQ(mainwnd::ShownChatText(Repeat("x" + separator.bytes, 5) + "y", small), "x\nx\nx\nx\u21B5x\u21B5y");
        const std::string shown = mainwnd::ShownChatText(Repeat("x" + separator.bytes, 60000),
                                                         mainwnd::kStrangerChatBudget);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), mainwnd::kStrangerChatBudget.max_line_breaks);
        // The count above sees only LF, so a separator passed through unchanged would go unnoticed
        // there. Searching for CR also catches a CR LF pair that lost only its LF.
        for (const char* other : {"\x0B", "\x0C", "\r", "\u0085", "\u2028", "\u2029"})
            EXPECT_EQ(shown.find(other), std::string::npos) << "only LF shows";
    }
    // A run of mixed separators past the budget is one mark.
    EXPECT_EQ(mainwnd::ShownChatText("a\nb\nc\nd\u2029\x0B\r\n\u0085\u2028\x0C" "e", small), "a\nb\nc\nd\u21B5e");
    // Nearby bytes that break nothing stay as they were.
    EXPECT_EQ(mainwnd::ShownChatText("\u2027\u202F\u00A0\t", small), "\u2027\u202F\u00A0\t");
    // Must stay longer than either budget's max_line_breaks, or the count below would be 5000 and
    // not the budget's limit.
    const std::string many(5000, '\n');
    for (const mainwnd::ChatShowBudget* budget : {&mainwnd::kStrangerChatBudget, &mainwnd::kContactChatBudget}) {
        const std::string shown = mainwnd::ShownChatText(many, *budget);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), budget->max_line_breaks);
    }
}

TEST(ChatTokens, OnlyWebAddressesOpen) {
    EXPECT_EQ(mainwnd::ChatLinkOpenAddress("http://a.org"), "http://a.org");
    EXPECT_EQ(mainwnd::ChatLinkOpenAddress("https://a.org/x"), "https://a.org/x");
    EXPECT_EQ(mainwnd::ChatLinkOpenAddress("www.a.org"), "http://www.a.org");
    EXPECT_EQ(mainwnd::ChatLinkOpenAddress("ftp://a.org"), "");
    EXPECT_EQ(mainwnd::ChatLinkOpenAddress("wwwXa.org"), "");
    EXPECT_EQ(mainwnd::ChatLinkOpenAddress("javascript:alert(1)"), "");
}

// Builds a reply with one response part for fill to complete. The response is created first
// because fill receives it by reference, and the plain function pointer means the lambdas passed
// in cannot capture anything.
peermsg::Message ChatReply(void (*fill)(peermsg::Response&)) {
    peermsg::Message m;
    m.response = std::make_unique<peermsg::Response>();
    fill(*m.response);
    return m;
}

TEST(ChatResult, EveryFailureAddsALine) {
    const std::string error_line = mainwnd::FillChatText(LoadTarvoString(6261), "Ann");
    const std::string refused_line = mainwnd::FillChatText(LoadTarvoString(6263), "Ann");
    // Fixes the wording before it is used as an expected value. Were the table's text empty, the
    // failure cases below could not be told from the empty line that a delivered message gives.
    ASSERT_EQ(error_line, " --- An error occurred connecting to Ann ---\n");
    const peermsg::Message delivered = ChatReply([](peermsg::Response& r) {
        r.SendChatMessageResponse = std::make_unique<peermsg::SendChatMessageResponse>();
    });
    const peermsg::Message relayed = ChatReply([](peermsg::Response& r) {
        r.MessageRelayedResponse = std::make_unique<peermsg::MessageRelayedResponse>();
    });
    const peermsg::Message refused = ChatReply([](peermsg::Response& r) {
        r.ACK = std::make_unique<peermsg::ACK>();
        // Error 1005 is what selects the refused line; the ACK without an error built next gets
        // the general error line instead, so a bare ACK does not count as delivery.
        r.ACK->AddError(1005, "");
    });
    const peermsg::Message other = ChatReply([](peermsg::Response& r) { r.ACK = std::make_unique<peermsg::ACK>(); });
    EXPECT_EQ(mainwnd::ChatResultLine(0, &delivered, "Ann"), "");
    EXPECT_EQ(mainwnd::ChatResultLine(0, &relayed, "Ann"), "");
    EXPECT_EQ(mainwnd::ChatResultLine(0, &refused, "Ann"), refused_line);
    EXPECT_EQ(mainwnd::ChatResultLine(0, &other, "Ann"), error_line);
    // A result of 0 with no reply is still a failure, so the reply must be checked for null before
    // it is read.
    EXPECT_EQ(mainwnd::ChatResultLine(0, nullptr, "Ann"), error_line);
    // No answer at all: the text never arrived.
    EXPECT_EQ(mainwnd::ChatResultLine(7, nullptr, "Ann"), error_line);
}

TEST(ChatTexts, HeadersStatusLinesAndNamesWithPercent) {
    // The name contains "%s" and must come out unchanged, so names may be inserted as data but
    // never used as a format string.
    EXPECT_EQ(mainwnd::ChatMessageHeader("A%sB", false, ""), "A%sB says:\n");
    EXPECT_EQ(mainwnd::ChatMessageHeader("Ann", true, "Tue, Dec 15, 01:02"), "Tue, Dec 15, 01:02: Ann says:\n");
    EXPECT_EQ(mainwnd::ChatMessageBody("hi"), "   hi\n\n");
    EXPECT_EQ(mainwnd::ChatStatusLineText("0004", "Ann"), "Ann does not want to receive chat messages right now.");
    // An empty result means this status has no line to show, unlike "0004" and "0000".
    EXPECT_EQ(mainwnd::ChatStatusLineText("0001", "Ann"), "");
    EXPECT_EQ(mainwnd::ChatStatusLineText("0000", "Ann"), "Ann is offline and will not respond to your message.");
}

TEST(ChatInvites, ReceivedGuidsAreCheckedBeforeTheyOpenAnything) {
    peermsg::SendChatInvite invite;
    invite.ContentType = "0001";
    // Both ids are 32 hexadecimal digits, one in small letters and one in capitals, and either
    // case is accepted.
    invite.ContentGUID = std::string(32, 'a');
    invite.ContentContainerGUID = std::string(32, 'B');
    mainwnd::ChatInviteView view = mainwnd::MakeChatInviteView(invite, "Ann", true, false);
    EXPECT_EQ(view.link_kind, 0);
    EXPECT_EQ(view.container_guid, std::string(32, 'B'));
    EXPECT_EQ(view.heading, "Ann has invited you to view a picture!\n ");

    // One bad id is enough: the content id is still valid, yet link_kind falls to -1, the value
    // for no link.
    invite.ContentContainerGUID = "../../etc";
    EXPECT_EQ(mainwnd::MakeChatInviteView(invite, "Ann", true, false).link_kind, -1);
    invite.ContentType = "0009";
    // The quote replaces the last digit, so the length is still 32 and only a check of the
    // characters themselves can reject it.
    invite.ContentGUID = std::string(31, 'a') + "'";
    EXPECT_EQ(mainwnd::MakeChatInviteView(invite, "Ann", true, false).link_kind, -1);

    // The container id is still "../../etc" from above. The link_kind of 1 expected at the end
    // therefore also shows that an invite of type "0009" gets its link without a valid container
    // id.
    invite.ContentGUID = std::string(32, '1');
    invite.ContentRating = "9999";
    view = mainwnd::MakeChatInviteView(invite, "Ann", true, true);
    EXPECT_TRUE(view.adult_refused);
    EXPECT_EQ(view.link_kind, -1);
    // Adult content is refused only when received.
    EXPECT_EQ(mainwnd::MakeChatInviteView(invite, "Ann", false, true).link_kind, 1);
}

// The picture arrives as base64 text around a JPEG. Each refusal below changes one thing against
// the data that decodes first, so a failure points at one check.
TEST(ChatInvites, PictureDecodesOnlyWithinItsCaps) {
    pictures::Bitmap small;
    ASSERT_TRUE(small.Allocate(96, 96));
    std::vector<std::uint8_t> jpeg;
    std::string error;
    ASSERT_TRUE(pictures::EncodeJpeg(small, {}, &jpeg, &error)) << error;
    const std::string data = Base64Encode(jpeg.data(), jpeg.size());

    pictures::Bitmap out;
    ASSERT_TRUE(mainwnd::DecodeChatInvitePicture(data, &out));
    EXPECT_EQ(out.width, 96);
    EXPECT_EQ(out.height, 96);

    pictures::Bitmap none;
    EXPECT_FALSE(mainwnd::DecodeChatInvitePicture("", &none));
    EXPECT_FALSE(mainwnd::DecodeChatInvitePicture("not base64 at all!", &none));
    // Half of the text is a cut-off picture, which must fail as a whole and not yield the rows
    // that did arrive.
    EXPECT_FALSE(mainwnd::DecodeChatInvitePicture(data.substr(0, data.size() / 2), &none));
    mainwnd::ChatInvitePictureCaps tight;
    // One byte under the size of the JPEG, the closest cap that must still refuse it.
    tight.max_bytes = jpeg.size() - 1;
    EXPECT_FALSE(mainwnd::DecodeChatInvitePicture(data, &none, tight));
    // Back to the default caps, so that only the pixel cap can refuse next: 95 * 95 is 9025, and
    // the picture has 96 * 96 = 9216 pixels.
    tight = {};
    tight.max_source_pixels = 95 * 95;
    EXPECT_FALSE(mainwnd::DecodeChatInvitePicture(data, &none, tight));
    // Five refused decodes wrote to the same bitmap, and it must still be empty.
    EXPECT_EQ(none.width, 0);
}

TEST(ChatLog, AppendsAndNamesWhyItCannotWrite) {
    // The process id in the name keeps test programs running at the same time out of each other's
    // directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("chatlog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "log.txt").string();
    std::string error;
    ASSERT_TRUE(mainwnd::AppendChatLog(path, "a\nb\n", &error)) << error;
    ASSERT_TRUE(mainwnd::AppendChatLog(path, "a\nb\n", &error)) << error;
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    // The same text twice shows that the second call added to the file instead of replacing it,
    // and that nothing was put between the two.
    EXPECT_EQ(all.str(), "a\nb\na\nb\n");
    // The parent directory does not exist and is not created; the call fails and must give a
    // reason in error.
    EXPECT_FALSE(mainwnd::AppendChatLog((dir / "missing" / "log.txt").string(), "x", &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

// Stands in for a chat window and records what the manager asks of it. BringToFront keeps the flag
// of each call in order, so a test sees both how often a window was brought up and whether it was
// to be activated.
class ChatFakeWindow : public mainwnd::IChatWindow {
  public:
    void BringToFront(bool activate) override { fronts.push_back(activate); }
    void ShowReceivedText(const std::string& text) override { texts.push_back(text); }
    void ShowReceivedInvite(const peermsg::SendChatInvite&) override { ++invites; }
    void ShowTypingNotice() override { ++typing; }
    void ReloadOwnPicture() override {}
    std::vector<bool> fronts;
    std::vector<std::string> texts;
    int invites = 0;
    int typing = 0;
};

// Hands out raw pointers but keeps the windows itself until it is destroyed, so a window the
// manager has removed can still be read. The windows sit behind unique_ptr, so their addresses
// stay the same when the vector grows.
class ChatFakeFactory : public mainwnd::IChatWindowFactory {
  public:
    mainwnd::IChatWindow* CreateChatWindow(const std::string& contact) override {
        made.push_back(contact);
        windows.push_back(std::make_unique<ChatFakeWindow>());
        return windows.back().get();
    }
    std::vector<std::string> made;
    std::vector<std::unique_ptr<ChatFakeWindow>> windows;
};

TEST(ChatManager, OneWindowPerContactInAnyLetterCase) {
    // Declared before the manager, which holds a pointer to it, so that it is destroyed after the
    // manager.
    ChatFakeFactory factory;
    mainwnd::CChatManager manager(&factory);
    const std::string id = "0123456789abcdef0123456789ABCDEF";
    std::string upper = id;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    manager.OnTypingNotice(id);  // opens nothing
    EXPECT_EQ(manager.WindowCount(), 0u);
    manager.OnChatText(id, "one");
    manager.OnChatText(upper, "two");
    manager.OnTypingNotice(id);
    ASSERT_EQ(factory.made.size(), 1u);
    ChatFakeWindow& window = *factory.windows[0];
    EXPECT_EQ(window.texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(window.typing, 1);
    // Received text only asks for attention; the user's own "start chat" raises.
    EXPECT_EQ(manager.OpenChat(id, true), &window);
    // The two texts each added false and OpenChat added true; the typing notice added nothing.
    EXPECT_EQ(window.fronts, (std::vector<bool>{false, false, true}));

    // A sender id that names nothing opens nothing.
    manager.OnChatText("../../x", "three");
    EXPECT_EQ(factory.made.size(), 1u);

    // Removes by the capitals form what was opened under the mixed one. Had the entry stayed,
    // "four" would have gone to the old window and made would still hold one name.
    manager.Remove(upper);
    manager.OnChatText(id, "four");
    EXPECT_EQ(factory.made.size(), 2u);

    // A stranger's place among the chats strangers may hold goes with its window.
    ASSERT_TRUE(EnterStrangerChat(id));
    // Remove itself gives the stranger's place back; the test makes no separate call for that.
    manager.Remove(id);
    EXPECT_FALSE(InStrangerChat(id));
}

}  // namespace
