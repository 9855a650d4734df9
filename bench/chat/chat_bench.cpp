// A chat window's history as a conversation grows: 2,000 received messages, each with an
// emoticon and a link, appended one after the other with the window painted between them as
// it would be while messages arrive. The time per message of the last 100 beside the first 100
// says whether appending slows down with the length of the history (it should not).
//
// And one message of thousands of emoticons, as a stranger may send: received by the window
// (its links and pictures bounded, the rest shown as text) beside the same message appended
// with every code as a picture, as it once was; and the bounded path at 80,000 codes.
// And one message of many line breaks or of one letter under many accents, as a stranger may
// send (shown within the stranger's budget; the line breaks also within a contact's), each
// beside a contact's plain message of words of the same bytes (within his budget), and beside the same message
// appended whole (without the budget) at a smaller size; and a stranger's other costly shapes (letters each
// on a line of its own, so that past the lines each letter is followed by a mark the font lacks; one word
// without a space; wide letters; a letter and a wide one in turn). And a contact's message at the
// largest body a request may carry (4 MB) in the costliest shapes, within the contact's budget,
// beside a stranger's of the same bytes within his (shown whole, a contact's 4 MB of a letter on
// each line once held the window for two minutes). Needs a display (run under xvfb-run):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/chat/bench_chat
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/image.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../gui_bench_setup.h"
#include "../ratio_lines.h"
#include "controls/markup/rich_edit.h"
#include "mainwnd/chat/chat_wnd.h"
#include "mainwnd/model/chat/chat_tokens.h"
#include "messages/peermsg_envelope.h"

namespace {

constexpr int kMessages = 2000;
constexpr int kMeasured = 100;
const std::string kContact = "0123456789ABCDEF0123456789ABCDEF";

// Everything a window asks of the program, answered at once and without a network.
class QuietServices : public mainwnd::IChatServices {
  public:
    mainwnd::ChatContactState ReadContact(const std::string&) override {
        mainwnd::ChatContactState state{true, "Anna Example", "anna", "", "0001", "", false, true};
        state.stranger = stranger;
        return state;
    }
    bool stranger = false;
    bool IsOnline() override { return true; }
    std::string OwnName() override { return "me"; }
    std::string OwnAvatarGuid() override { return {}; }
    std::string NowText() override { return {}; }
    bool IsAdultContentHidden() override { return true; }
    bool TimestampSetting() override { return false; }
    void SetTimestampSetting(bool) override {}
    std::string LastLogFile() override { return {}; }
    void SetLastLogFile(const std::string&) override {}
    bool SendPeerRequest(const std::string&, peermsg::Message* request, CLiveEvent*, bool) override {
        delete request;
        return true;
    }
    void RequestAvatarList(const std::string&) override {}
    bool LoadThumbnail(const std::string&, pictures::Bitmap*) override { return false; }
    void PlayChatSound() override {}
    bool OpenWebAddress(const std::string&) override { return true; }
    void BrowseToAlbum(const std::string&, const std::string&) override {}
    void BrowseToPicture(const std::string&, const std::string&, const std::string&) override {}
    void GrantPrivateAccess(const std::string&) override {}
    void BlockContact(const std::string&, const std::string&) override {}
    bool MakePictureInvitation(const std::string&, const std::string&, peermsg::SendChatInvite*) override {
        return false;
    }
    bool MakeAlbumInvitation(const std::string&, peermsg::SendChatInvite*) override { return false; }
    std::string LastSelectedAlbum() override { return {}; }
    void SetLastSelectedAlbum(const std::string&) override {}
    void ShowError(wxWindow*, const std::string&) override {}
    void ShowHelpTopics() override {}
    void ShowAbout() override {}
    bool ChooseLogFile(wxWindow*, const std::string&, std::string*) override { return false; }
};

std::string Message(int i) {
    return "message " + std::to_string(i) + " :-) see http://example.org/page/" + std::to_string(i) + " for more";
}

// Gives `timed` a fresh chat window each iteration; the seconds it answers are the iteration's.
void EachInAFreshWindow(benchmark::State& state, const std::function<double(mainwnd::CChatWnd*)>& timed,
                        bool stranger = false) {
    QuietServices services;
    services.stranger = stranger;
    mainwnd::SetChatServices(&services);
    for (auto _ : state) {
        auto manager = std::make_unique<mainwnd::CChatWindowManager>();
        manager->OpenChat(kContact, true);
        mainwnd::CChatWnd* window = manager->FindChatWnd(kContact);
        wxTheApp->Yield(true);
        state.SetIterationTime(timed(window));
        manager.reset();
        wxTheApp->Yield(true);
    }
    mainwnd::SetChatServices(nullptr);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Appends every message; the time of messages [from, from + kMeasured) is the iteration's.
void AppendConversation(benchmark::State& state, int from) {
    EachInAFreshWindow(state, [from](mainwnd::CChatWnd* window) {
        double seconds = 0;
        for (int i = 0; i < from + kMeasured; ++i) {
            const auto start = std::chrono::steady_clock::now();
            window->ShowReceivedText(Message(i));
            window->Update();  // painted as it would be on screen
            wxTheApp->Yield(true);
            if (i >= from) seconds += SecondsSince(start);
        }
        return seconds / kMeasured;
    });
}

// One message of `state.range(0)` smileys, painted: the window's own path (`bounded`), or every
// code appended as its picture.
void AppendFlood(benchmark::State& state, bool bounded) {
    std::string flood;
    for (int i = 0; i < state.range(0); ++i) flood += ":)";
    static const wxImage smiley(24, 24);
    EachInAFreshWindow(state, [&](mainwnd::CChatWnd* window) {
        const auto start = std::chrono::steady_clock::now();
        if (bounded) {
            window->ShowReceivedText(flood);
        } else {
            RichEditRun picture;
            picture.kind = RichEditRun::kPicture;
            picture.picture = &smiley;
            const std::vector<RichEditRun> runs(mainwnd::TokenizeChatText(flood, INT_MAX).size(), picture);
            RichEditAppendRuns(window->GetHistory(), runs, nullptr);
        }
        window->Update();
        wxTheApp->Yield(true);
        return SecondsSince(start);
    });
}

void BM_ChatFloodBounded(benchmark::State& s) { AppendFlood(s, true); }
void BM_ChatFloodEveryPicture(benchmark::State& s) { AppendFlood(s, false); }
BENCHMARK(BM_ChatFloodBounded)->Arg(2000)->Arg(80000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatFloodEveryPicture)->Arg(2000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The shapes of one message of `bytes` bytes: line breaks, one letter under accents, words,
// one word without a space, letters each on a line of its own, wide (CJK) letters, a letter and
// a wide one in turn (each change of script is a run of its own to shape).
enum Shape { kLineBreaks, kAccents, kWords, kOneWord, kLetterLines, kWide, kMixed, kSeparatorLines };
std::string ShapedMessage(Shape shape, std::size_t bytes) {
    switch (shape) {
        case kLineBreaks: return std::string(bytes, '\n');
        case kOneWord:
            return std::string(bytes, 'w');
        case kLetterLines: {
            std::string text;
            while (text.size() + 2 <= bytes) text += "a\n";
            return text;
        }
        case kSeparatorLines: {
            std::string text;
            while (text.size() + 4 <= bytes) text += "x\u2028";
            return text;
        }
        case kWide: {
            std::string text;
            while (text.size() + 3 <= bytes) text += "\u6f22";
            return text;
        }
        case kMixed: {
            std::string text;
            while (text.size() + 4 <= bytes) text += "a\u6f22";
            return text;
        }
        case kAccents: {
            std::string text = "e";
            while (text.size() + 2 <= bytes) text += "\u0301";
            return text;
        }
        case kWords:
        default: {
            std::string text;
            while (text.size() < bytes) text += "word ";
            text.resize(bytes);
            return text;
        }
    }
}

// A stranger's (or a contact's) message of the shape, received by the window (`bounded`), or
// its text appended whole as one run; painted.
void AppendShape(benchmark::State& state, Shape shape, bool bounded, bool stranger = true) {
    const std::string message = ShapedMessage(shape, static_cast<std::size_t>(state.range(0)));
    EachInAFreshWindow(
        state,
        [&](mainwnd::CChatWnd* window) {
            const auto start = std::chrono::steady_clock::now();
            if (bounded) {
                window->ShowReceivedText(message);
            } else {
                RichEditRun run;
                run.text = message;
                RichEditAppendRuns(window->GetHistory(), {run}, nullptr);
            }
            window->Update();
            wxTheApp->Yield(true);
            return SecondsSince(start);
        },
        stranger);
}

void BM_ChatLineBreaksBounded(benchmark::State& s) { AppendShape(s, kLineBreaks, true); }
void BM_ChatAccentsBounded(benchmark::State& s) { AppendShape(s, kAccents, true); }
void BM_ChatWords(benchmark::State& s) { AppendShape(s, kWords, true); }
void BM_ChatLineBreaksContact(benchmark::State& s) { AppendShape(s, kLineBreaks, true, false); }
void BM_ChatWordsContact(benchmark::State& s) {
    AppendShape(s, kWords, true, false);
}
void BM_ChatOneWord(benchmark::State& s) {
    AppendShape(s, kOneWord, true);
}
void BM_ChatLetterLines(benchmark::State& s) {
    AppendShape(s, kLetterLines, true);
}
void BM_ChatWide(benchmark::State& s) {
    AppendShape(s, kWide, true);
}
void BM_ChatMixed(benchmark::State& s) {
    AppendShape(s, kMixed, true);
}
// A contact's (a verified member's) message at the largest body a request may carry, in the
// shapes that cost the window most, beside a stranger's of the same bytes.
void BM_ChatContactLetterLines(benchmark::State& s) {
    AppendShape(s, kLetterLines, true, false);
}
void BM_ChatContactSeparatorLines(benchmark::State& s) {
    AppendShape(s, kSeparatorLines, true, false);
}
void BM_ChatContactWords(benchmark::State& s) {
    AppendShape(s, kWords, true, false);
}
void BM_ChatContactAccents(benchmark::State& s) {
    AppendShape(s, kAccents, true, false);
}
void BM_ChatContactMixed(benchmark::State& s) {
    AppendShape(s, kMixed, true, false);
}
void BM_ChatContactLineBreaks(benchmark::State& s) {
    AppendShape(s, kLineBreaks, true, false);
}
void BM_ChatStrangerLetterLines(benchmark::State& s) {
    AppendShape(s, kLetterLines, true);
}
void BM_ChatStrangerSeparatorLines(benchmark::State& s) {
    AppendShape(s, kSeparatorLines, true);
}
void BM_ChatStrangerWords(benchmark::State& s) {
    AppendShape(s, kWords, true);
}
constexpr int kLargestBody = 4000000;
BENCHMARK(BM_ChatContactLetterLines)
    ->Arg(kLargestBody)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatContactSeparatorLines)
    ->Arg(kLargestBody)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatContactWords)
    ->Arg(kLargestBody)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatContactAccents)
    ->Arg(kLargestBody)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatContactMixed)
    ->Arg(kLargestBody)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatContactLineBreaks)
    ->Arg(kLargestBody)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatStrangerLetterLines)
    ->Arg(kLargestBody)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatStrangerSeparatorLines)
    ->Arg(kLargestBody)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatStrangerWords)
    ->Arg(kLargestBody)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ChatLineBreaksWhole(benchmark::State& s) { AppendShape(s, kLineBreaks, false); }
void BM_ChatAccentsWhole(benchmark::State& s) { AppendShape(s, kAccents, false); }
// 200,000 line breaks and 20,000 accents (40,002 bytes), as the stranger's budget of bytes allows.
BENCHMARK(BM_ChatLineBreaksBounded)->Arg(200000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatAccentsBounded)->Arg(40002)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatWords)->Arg(200000)->Arg(40002)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// The same words from a contact: what a long ordinary message costs (shown whole up to 32,000
// characters, the contact's budget; the 200 KB of words were shown whole before it).
BENCHMARK(BM_ChatWordsContact)
    ->Arg(200000)
    ->Arg(40002)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// A stranger's other shapes at the bytes the stranger's budget allows.
BENCHMARK(BM_ChatOneWord)->Arg(200000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatLetterLines)
    ->Arg(200000)
    ->Arg(50000)
    ->Arg(16000)
    ->Arg(4000)
    ->Arg(400)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatWide)->Arg(200000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatMixed)
    ->Arg(200000)
    ->Arg(50000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// The same line breaks from a contact, within its larger budget.
BENCHMARK(BM_ChatLineBreaksContact)->Arg(200000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// Whole, at sizes that end in seconds.
BENCHMARK(BM_ChatLineBreaksWhole)->Arg(5000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatAccentsWhole)->Arg(10002)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChatAppendFirst100(benchmark::State& s) { AppendConversation(s, 0); }
void BM_ChatAppendLast100(benchmark::State& s) { AppendConversation(s, kMessages - kMeasured); }
BENCHMARK(BM_ChatAppendFirst100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatAppendLast100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bench::GuiBenchStart start(&argc, argv);
    if (!start.ok()) return 1;
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    ratios.Print("chat append: last 100 / first 100 of 2,000", "BM_ChatAppendLast100", "BM_ChatAppendFirst100",
                 "per message; higher is slower, goal <= 1.5");
    ratios.Print("one message of 2,000 smileys: every one a picture / bounded", "BM_ChatFloodEveryPicture/2000",
                 "BM_ChatFloodBounded/2000", "higher: the bound saves more");
    ratios.Print("a stranger's 200,000 line breaks, bounded / a contact's plain words of the same bytes",
                 "BM_ChatLineBreaksBounded/200000", "BM_ChatWordsContact/200000",
                 "higher is slower, goal <= 2");
    ratios.Print(
        "a stranger's letter under 20,000 accents, bounded / a contact's plain words of the same bytes",
        "BM_ChatAccentsBounded/40002", "BM_ChatWordsContact/40002", "higher is slower, goal <= 2");
    ratios.Print(
        "a stranger's 200 KB of letters each on a line of its own, bounded / a contact's plain words of "
        "the same bytes",
        "BM_ChatLetterLines/200000", "BM_ChatWordsContact/200000", "higher is slower, goal <= 2");
    ratios.Print("a contact's 4 MB of a letter on each line / a stranger's of the same bytes",
                 "BM_ChatContactLetterLines/4000000", "BM_ChatStrangerLetterLines/4000000",
                 "higher is slower; a contact's budget is twice a stranger's, goal <= 3 and under 500 ms");
    ratios.Print("a contact's 4 MB of a letter and a line separator in turn / a stranger's of the same bytes",
                 "BM_ChatContactSeparatorLines/4000000", "BM_ChatStrangerSeparatorLines/4000000",
                 "higher is slower, goal <= 3 and under 500 ms");
    benchmark::Shutdown();
    return 0;
}
