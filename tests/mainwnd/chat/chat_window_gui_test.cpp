#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/arg_list.h"
#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "core/string_table.h"
#include "database/db_contacts.h"
#include "database/db_groups.h"
#include "database/db_tables.h"
#include "database/db_test_support.h"
#include "database/live_db.h"
#include "mainwnd/chat/chat_wnd.h"
#include "mainwnd/model/chat/chat_conversation.h"
#include "mainwnd/model/chat/chat_tokens.h"
#include "messages/peermsg_envelope.h"
#include "net/crypto.h"
#include "pictures/jpeg_codec.h"
#include "services/peer/access_policy.h"
#include "services/peer/stranger_holds.h"
#include "support/gui_test_support.h"

namespace {

const std::string kChatAnn = "0123456789ABCDEF0123456789ABCDEF";
const std::string kChatBob = "FEDCBA9876543210FEDCBA9876543210";

struct ChatSentRequest {
    std::string contact;
    std::unique_ptr<peermsg::Message> request;
    CLiveEvent* result = nullptr;
    bool relay = false;
};

class ChatFakeServices : public mainwnd::IChatServices {
  public:
    mainwnd::ChatContactState ReadContact(const std::string& id) override {
        auto it = contacts.find(id);
        if (it == contacts.end()) return {false, "(Unknown Contact)"};
        return it->second;
    }
    bool IsOnline() override { return online; }
    std::string OwnName() override { return "Me"; }
    std::string OwnAvatarGuid() override { return {}; }
    std::string NowText() override { return "Tue, Dec 15, 01:02"; }
    bool IsAdultContentHidden() override { return true; }
    bool TimestampSetting() override { return timestamp; }
    void SetTimestampSetting(bool on) override { timestamp = on; }
    std::string LastLogFile() override { return last_log; }
    void SetLastLogFile(const std::string& path) override { last_log = path; }
    bool SendPeerRequest(const std::string& contact, peermsg::Message* request, CLiveEvent* result,
                         bool relay) override {
        sent.push_back({contact, std::unique_ptr<peermsg::Message>(request), result, relay});
        return accept;
    }
    void RequestAvatarList(const std::string&) override {}
    bool LoadThumbnail(const std::string&, pictures::Bitmap*) override { return false; }
    void PlayChatSound() override { ++sounds; }
    bool OpenWebAddress(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    void BrowseToAlbum(const std::string& album, const std::string&) override { browsed.push_back(album); }
    void BrowseToPicture(const std::string& file, const std::string&, const std::string&) override {
        browsed.push_back(file);
    }
    void GrantPrivateAccess(const std::string&) override {}
    void BlockContact(const std::string&, const std::string&) override {}
    bool MakePictureInvitation(const std::string&, const std::string&, peermsg::SendChatInvite*) override {
        return false;
    }
    bool MakeAlbumInvitation(const std::string&, peermsg::SendChatInvite*) override { return false; }
    std::string LastSelectedAlbum() override { return {}; }
    void SetLastSelectedAlbum(const std::string&) override {}
    void ShowError(wxWindow*, const std::string& text) override { errors.push_back(text); }
    void ShowHelpTopics() override { help.push_back("help"); }
    void ShowAbout() override { help.push_back("about"); }
    bool ChooseLogFile(wxWindow*, const std::string&, std::string* path) override {
        *path = log_answer;
        return !log_answer.empty();
    }

    int Count(bool (*is)(const peermsg::Request&)) const {
        int n = 0;
        for (const ChatSentRequest& s : sent)
            if (s.request && s.request->request && is(*s.request->request)) ++n;
        return n;
    }

    std::map<std::string, mainwnd::ChatContactState> contacts;
    bool online = true;
    bool accept = true;  // the network takes the request
    bool timestamp = false;
    std::string last_log;
    std::string log_answer;
    std::vector<ChatSentRequest> sent;
    std::vector<std::string> errors;
    std::vector<std::string> help;
    std::vector<std::string> opened;
    std::vector<std::string> browsed;
    int sounds = 0;
};

bool IsChatText(const peermsg::Request& r) { return r.SendChatMessage != nullptr; }
bool IsTypingNotice(const peermsg::Request& r) { return r.NotifyPendingChatMessage != nullptr; }

class ChatWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake.contacts[kChatAnn] = {true, "Ann", "ann", "", "0001", "", false, true};
        fake.contacts[kChatBob] = {true, "Bob", "bob", "", "0001", "", false, true};
        mainwnd::SetChatServices(&fake);
        manager = std::make_unique<mainwnd::CChatWindowManager>();
    }
    void TearDown() override {
        manager.reset();
        gui_test::PumpUntil([] { return wxTopLevelWindows.empty(); }, 3000);
        mainwnd::SetChatServices(nullptr);
    }
    mainwnd::CChatWnd* Open(const std::string& id) {
        manager->OpenChat(id, true);
        return manager->FindChatWnd(id);
    }
    // The test display runs no window manager: the keyboard goes where the pointer is.
    bool FocusInput(mainwnd::CChatWnd* window) {
        wxRichTextCtrl* input = window->GetInput();
        window->Raise();
        gui_test::PumpUntil([&] { return input->IsShownOnScreen(); }, 3000);
        const wxRect r = input->GetScreenRect();
        wxUIActionSimulator sim;
        sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
        sim.MouseClick();
        return gui_test::PumpUntil([&] { return wxWindow::FindFocus() == input && window->IsActive(); }, 3000);
    }
    void Type(const std::function<void(wxUIActionSimulator&)>& keys) {
        wxUIActionSimulator sim;
        keys(sim);
        gui_test::PumpUntil([] { return false; }, 200);
    }

    ChatFakeServices fake;
    std::unique_ptr<mainwnd::CChatWindowManager> manager;
};

TEST_F(ChatWindowTest, EnterSendsOneMessageAndShiftEnterBreaksTheLine) {
    mainwnd::CChatWnd* window = Open(kChatAnn);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle(), "Ann - Tarvo Chat");
    ASSERT_TRUE(FocusInput(window)) << "the chat window never got the keyboard";
    gui_test::CaptureClient(window, "chat_window_empty");

    Type([](wxUIActionSimulator& sim) { sim.Text("hello"); });
    ASSERT_TRUE(gui_test::PumpUntil([&] { return window->GetInput()->GetValue() == "hello"; }));
    Type([](wxUIActionSimulator& sim) { sim.Char(WXK_RETURN); });
    ASSERT_TRUE(gui_test::PumpUntil([&] { return fake.Count(IsChatText) == 1; }));
    EXPECT_EQ(window->GetHistoryText(), "Me says:\n   hello\n\n");
    EXPECT_TRUE(window->GetInput()->IsEmpty());
    const ChatSentRequest& text = fake.sent.back();
    EXPECT_EQ(text.contact, kChatAnn);
    EXPECT_EQ(text.request->request->SendChatMessage->Message, "hello");
    CLiveEvent* result = text.result;
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(text.relay);
    // One typing notice for the message, sent without relay and without an answer.
    EXPECT_EQ(fake.Count(IsTypingNotice), 1);
    EXPECT_EQ(fake.sent.front().result, nullptr);
    EXPECT_FALSE(fake.sent.front().relay);

    // Enter on an empty box sends nothing; Shift+Enter starts a new line.
    Type([](wxUIActionSimulator& sim) { sim.Char(WXK_RETURN); });
    Type([](wxUIActionSimulator& sim) {
        sim.Text("a");
        sim.Char(WXK_RETURN, wxMOD_SHIFT);
        sim.Text("b");
    });
    ASSERT_TRUE(gui_test::PumpUntil([&] { return window->GetInput()->GetValue() == "a\nb"; }))
        << window->GetInput()->GetValue();
    EXPECT_EQ(fake.Count(IsChatText), 1);
    EXPECT_EQ(fake.Count(IsTypingNotice), 2);  // the first key after the sent message
    EXPECT_EQ(window->GetHistoryText(), "Me says:\n   hello\n\n");

    // No answer at all (a nonzero result): the line says the text did not arrive.
    ArgList failure;
    failure.Push(7);
    failure.PushOwnedText(kChatAnn);
    result->Fire(failure);
    ASSERT_TRUE(gui_test::PumpUntil([&] {
        return window->GetHistoryText().find("An error occurred connecting to Ann") != std::string::npos;
    }));
    // Nor does a text the network refuses at once look sent.
    fake.accept = false;
    const std::size_t lines_before = window->GetHistoryText().size();
    window->SendInputText();  // "a\nb" still in the box
    const std::string after = window->GetHistoryText().substr(lines_before);
    EXPECT_EQ(after, "Me says:\n   a\nb\n\n --- An error occurred connecting to Ann ---\n");
}

// The Help menu does what the main window's does: Help Topics (F1 too) and About.
TEST_F(ChatWindowTest, HelpMenuOpensTheGuideAndTheAboutBox) {
    mainwnd::CChatWnd* window = Open(kChatAnn);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->GetMenuBar(), nullptr);
    for (int id : {mainwnd::kChatCmdHelp, mainwnd::kChatCmdAbout}) {
        ASSERT_NE(window->GetMenuBar()->FindItem(id), nullptr) << id;
        wxCommandEvent chosen(wxEVT_MENU, id);
        chosen.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(chosen);
    }
    EXPECT_EQ(fake.help, (std::vector<std::string>{"help", "about"}));
}

TEST_F(ChatWindowTest, ReceivedTextStatusTimestampsAndTheSavedLog) {
    manager->OnChatText(kChatAnn, "see http://example.org/a:) and :-) x");
    mainwnd::CChatWnd* window = manager->FindChatWnd(kChatAnn);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(manager->WindowCount(), 1u);
    manager->OnChatText(kChatAnn, "www.example.org");
    EXPECT_EQ(manager->WindowCount(), 1u);
    const std::string history = window->GetHistoryText();
    EXPECT_EQ(history.rfind("Ann says:\n   see http://example.org/a:) and ", 0), 0u) << history;
    ASSERT_EQ(window->GetLinks().size(), 2u);
    window->OpenLink(window->GetLinks().begin()->first);
    window->OpenLink(window->GetLinks().rbegin()->first);
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"http://example.org/a:)", "http://www.example.org"}));

    // An invitation whose picture does not decode shows nothing; one with a bad GUID shows
    // but opens nothing.
    peermsg::SendChatInvite invite;
    invite.ContentType = "0009";
    invite.ContentName = "Holiday";
    invite.ContentGUID = "not-a-guid";
    invite.ContentData = Base64Encode("garbage", 7);
    const std::string before = window->GetHistoryText();
    manager->OnChatInvite(kChatAnn, invite);
    EXPECT_EQ(window->GetHistoryText(), before);
    pictures::Bitmap card;
    ASSERT_TRUE(card.Allocate(286, 102));
    std::vector<std::uint8_t> jpeg;
    std::string error;
    ASSERT_TRUE(pictures::EncodeJpeg(card, {}, &jpeg, &error));
    invite.ContentData = Base64Encode(jpeg.data(), jpeg.size());
    manager->OnChatInvite(kChatAnn, invite);
    EXPECT_NE(window->GetHistoryText().find("Ann has invited you to view an album!"), std::string::npos);
    EXPECT_EQ(window->GetLinks().size(), 2u);

    // Status "0004": the line names the contact and nothing can be typed or sent.
    fake.contacts[kChatAnn].status = "0004";
    window->RefreshContactState();
    EXPECT_EQ(window->GetStatusLineText(), "Ann does not want to receive chat messages right now.");
    EXPECT_FALSE(window->GetInput()->IsEnabled());
    EXPECT_FALSE(window->FindWindow(mainwnd::kChatSendPictureId)->IsEnabled());
    window->BringToFront(true);
    gui_test::PumpUntil([] { return false; }, 300);
    gui_test::CaptureClient(window, "chat_window_unavailable");
    fake.contacts[kChatAnn].status = "0001";
    window->RefreshContactState();
    EXPECT_EQ(window->GetStatusLineText(), "");
    EXPECT_TRUE(window->GetInput()->IsEnabled());

    // Show Timestamp turns the window's own flag, and the setting follows it.
    mainwnd::CChatWnd* other = Open(kChatBob);
    ASSERT_NE(other, nullptr);
    wxCommandEvent toggle(wxEVT_MENU, mainwnd::kChatCmdTimestamp);
    window->ProcessWindowEvent(toggle);
    EXPECT_TRUE(window->GetTimestampFlag());
    EXPECT_TRUE(fake.timestamp);
    other->ProcessWindowEvent(toggle);  // its flag was off: it turns on, not the setting back off
    EXPECT_TRUE(other->GetTimestampFlag());
    EXPECT_TRUE(fake.timestamp);
    manager->OnChatText(kChatBob, "hi");
    EXPECT_EQ(other->GetHistoryText(), "Tue, Dec 15, 01:02: Bob says:\n   hi\n\n");

    // Saving twice appends the whole history twice; a file that cannot be written is named.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("chat-gui-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    fake.log_answer = (dir / "chat.txt").string();
    wxCommandEvent save(wxEVT_MENU, mainwnd::kChatCmdSaveLog);
    window->ProcessWindowEvent(save);
    window->ProcessWindowEvent(save);
    std::ifstream in(fake.log_answer);
    std::stringstream saved;
    saved << in.rdbuf();
    const std::string once = window->GetHistoryText();
    EXPECT_EQ(saved.str(), once + once);
    EXPECT_EQ(fake.last_log, fake.log_answer);
    fake.log_answer = (dir / "missing" / "chat.txt").string();
    window->ProcessWindowEvent(save);
    ASSERT_EQ(fake.errors.size(), 1u);
    EXPECT_NE(fake.errors[0].find(fake.log_answer), std::string::npos);
    std::filesystem::remove_all(dir);

    other->Hide();
    window->BringToFront(true);
    gui_test::PumpUntil([] { return false; }, 500);
    gui_test::CaptureClient(window, "chat_window");
}

// The pictures in the history.
int HistoryPictures(wxRichTextCtrl* history) {
    int pictures = 0;
    for (auto p = history->GetBuffer().GetChildren().GetFirst(); p; p = p->GetNext())
        for (auto c = static_cast<wxRichTextCompositeObject*>(p->GetData())->GetChildren().GetFirst(); c; c = c->GetNext())
            pictures += c->GetData()->IsKindOf(wxCLASSINFO(wxRichTextImage));
    return pictures;
}

TEST_F(ChatWindowTest, AStrangersMessageOfThousandsOfEmoticonsShowsAtOnceTheRestAsItsText) {
    mainwnd::CChatWnd* window = Open(kChatAnn);
    ASSERT_NE(window, nullptr);
    window->BringToFront(true);
    gui_test::PumpUntil([] { return false; }, 300);
    wxRichTextCtrl* history = window->GetHistory();
    for (const int count : {1000, 10000, 80000}) {
        SCOPED_TRACE(count);
        std::string flood;
        for (int i = 0; i < count; ++i) flood += ":)";
        const auto start = std::chrono::steady_clock::now();
        manager->OnChatText(kChatAnn, flood);
        history->Update();  // laid out and drawn
        const auto took = std::chrono::steady_clock::now() - start;
        // Generous: the point is seconds, not the minutes each of these once took.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 10000);
        const std::string text = window->GetHistoryText();
        // (Past its characters the message is cut: the 80,000 codes end in an ellipsis.)
        const std::string shown = mainwnd::ShownChatText(flood, mainwnd::kContactChatBudget);
        EXPECT_NE(text.find(shown.substr(2 * mainwnd::kMaxChatRichTokens) + "\n"), std::string::npos)
            << "past the bound the codes show as the text they are";
    }
    EXPECT_EQ(HistoryPictures(history), 3 * mainwnd::kMaxChatRichTokens);
    // Still a window that answers and draws: the end of the conversation shows.
    gui_test::PumpUntil([] { return false; }, 300);
    const wxImage shot = gui_test::CaptureClient(history, "chat_window_flood");
    int inked = 0;
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x) inked += shot.GetRed(x, y) < 100;
    EXPECT_GT(inked, 500);
}

// A message of tens of thousands of line breaks and of marks on one letter, and one that names
// a file backwards: a stranger's shows within the stranger's budget, a contact's within the
// larger one, and neither reorders the text.
TEST_F(ChatWindowTest, AMessageShowsWithinItsSendersBudget) {
    fake.contacts[kChatAnn].stranger = true;
    std::string acutes;
    for (int i = 0; i < 20000; ++i) acutes += "\u0301";
    const std::string message = std::string(50000, '\n') + "end e" + acutes + " invoice_\u202Egpj.exe";
    struct Case {
        const std::string& id;
        const mainwnd::ChatShowBudget& budget;
    } cases[] = {{kChatAnn, mainwnd::kStrangerChatBudget}, {kChatBob, mainwnd::kContactChatBudget}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        manager->OnChatText(c.id, message);
        mainwnd::CChatWnd* window = manager->FindChatWnd(c.id);
        ASSERT_NE(window, nullptr);
        window->GetHistory()->Update();
        // The header, the budget's lines, the empty line after the message.
        EXPECT_EQ(window->GetHistory()->GetBuffer().GetChildCount(), static_cast<size_t>(c.budget.max_line_breaks + 4));
        std::string shown_acutes;
        for (int i = 0; i < c.budget.max_joined; ++i) shown_acutes += "\u0301";
        const std::string text = window->GetHistoryText();
        EXPECT_NE(text.find("\u21B5end e" + shown_acutes + " invoice_\uFFFDgpj.exe\n"), std::string::npos);
        EXPECT_EQ(text.find("\u202E"), std::string::npos);
    }
    mainwnd::CChatWnd* stranger = manager->FindChatWnd(kChatAnn);
    stranger->BringToFront(true);
    gui_test::PumpUntil([] { return false; }, 300);
    gui_test::CaptureClient(stranger, "chat_window_bounded");
}

// A contact's message at the largest body a request may carry, in the shapes that cost the
// window most to lay out (a letter on each line, the same with the line separator, plain words,
// a letter and a wide one in turn): it shows within the contact's budget of lines and characters,
// the rest cut with a mark, as a stranger's does within his (4 MB of "x" and a line break from a
// contact once held the window for two minutes).
TEST_F(ChatWindowTest, AContactsLargestMessageShowsWithinTheContactsBudget) {
    const mainwnd::ChatShowBudget& budget = mainwnd::kContactChatBudget;
    mainwnd::CChatWnd* window = Open(kChatBob);
    ASSERT_NE(window, nullptr);
    wxRichTextCtrl* history = window->GetHistory();
    manager->OnChatText(kChatBob, "hello");  // the placeholder gone
    const struct {
        const char* name;
        std::string unit;
    } shapes[] = {{"a letter on each line", "x\n"},
                  {"the same with the line separator", "x\u2028"},
                  {"words", "word "},
                  {"a letter and a wide one in turn", "a\u6f22"}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string message;
        while (message.size() + shape.unit.size() <= 4000000) message += shape.unit;
        const std::size_t paragraphs = history->GetBuffer().GetChildCount();
        const long characters = history->GetLastPosition();
        manager->OnChatText(kChatBob, message);
        history->Update();  // laid out and drawn
        // The header's line, the budget's lines, the empty line after the message.
        EXPECT_LE(history->GetBuffer().GetChildCount(), paragraphs + budget.max_line_breaks + 4);
        // Each line break, mark and letter shown counts; the header and the indent are a few more.
        EXPECT_LE(history->GetLastPosition() - characters, budget.max_shown + 64) << "characters laid out";
        const std::string text = window->GetHistoryText();
        EXPECT_LT(text.size() - text.rfind("\u2026"), 8u) << "the cut is marked";
    }
    // The window still answers and shows the end of the conversation.
    window->BringToFront(true);
    gui_test::PumpUntil([] { return false; }, 300);
    gui_test::CaptureClient(window, "chat_window_contact_bounded");
}

// The names each side's lines carry, from the program's own settings and rows: the user's
// lines the account's user name (the setting Username, not the screen name), the contact's its
// display name (its local alias, else its alias, else its user name).
class ChatNamesTest : public dbtest::RunningDatabaseTest {
  protected:
    void SetUp() override {
        RunningDatabaseTest::SetUp();
        ASSERT_TRUE(CreateGlobalCollections());
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + kChatBob));
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        g_userOptions.SetString("Username", "bob");
        g_userOptions.SetString("ScreenName", "Bob Builder");
    }
    void TearDown() override {
        manager_.reset();
        gui_test::PumpUntil([] { return wxTopLevelWindows.empty(); }, 3000);
        DestroyGlobalCollections();
        g_userOptions.Close();
        RunningDatabaseTest::TearDown();
    }
    void AddContact(const std::string& id, const char* username, const char* alias, const char* local_alias) {
        CT_ContactBaseInfo row;
        row.CB_UserGUI.SetValue(id);
        row.CB_Usernam.SetValue(username);
        row.CB_Alias.SetValue(alias);
        row.CB_LocalA.SetValue(local_alias);
        row.CB_StatusF.SetValue("0001");
        ASSERT_TRUE(g_LiveDB.InsertRow(&row));
    }

    std::unique_ptr<mainwnd::CChatWindowManager> manager_ = std::make_unique<mainwnd::CChatWindowManager>();
};

TEST_F(ChatNamesTest, OwnLinesCarryTheUserNameTheContactsItsDisplayName) {
    const std::string kCarl = "00000000000000000000000000000C01";
    AddContact(kChatAnn, "ann", "Ann Example", "");
    AddContact(kCarl, "carl", "Carl Example", "my brother");
    ASSERT_TRUE(DBFetchContacts(g_pContactCollection));
    ASSERT_TRUE(DBWaitForQueue());
    struct Case {
        const std::string& id;
        const char* shown;
    } cases[] = {{kChatAnn, "Ann Example"}, {kCarl, "my brother"}};
    for (const Case& c : cases) {
        manager_->OpenChat(c.id, true);
        mainwnd::CChatWnd* window = manager_->FindChatWnd(c.id);
        ASSERT_NE(window, nullptr);
        window->AppendMessage("hi", false);
        window->AppendMessage("hello", true);
        EXPECT_EQ(window->GetHistoryText(), std::string("bob says:\n   hi\n\n") + c.shown + " says:\n   hello\n\n");
    }
}

// A stranger whose chat verified with the key the service gave for his id is shown under the
// service's name; another id without a row stays the unknown sender.
TEST_F(ChatNamesTest, AStrangerTheServiceNamedIsShownUnderThatName) {
    const std::string kDan = "00000000000000000000000000000D01";
    const std::string kEve = "00000000000000000000000000000E01";
    {
        const RelayedRequestScope relayed;  // the service vouches: no signature to check
        ASSERT_TRUE(HoldUntilNamed(kDan, "chat", [](const StrangerName&) {}));
    }
    SettleStrangerNames({kDan}, {{kDan, "dan", "Dan Searcher", ""}});
    struct Case {
        const std::string& id;
        const char* shown;
    } cases[] = {{kDan, "Dan Searcher"}, {kEve, "(Unknown Contact)"}};
    for (const Case& c : cases) {
        manager_->OpenChat(c.id, true);
        mainwnd::CChatWnd* window = manager_->FindChatWnd(c.id);
        ASSERT_NE(window, nullptr);
        window->AppendMessage("hello", true);
        EXPECT_EQ(window->GetHistoryText(), std::string(c.shown) + " says:\n   hello\n\n");
        EXPECT_EQ(window->GetTitle(), std::string(c.shown) + " - Tarvo Chat");
    }
    ForgetStrangerHolds();
}

// "Add to Ignored List" in the chat of a stranger the service named: he is on the ignored list
// and his next line opens no chat; the window closes.
TEST_F(ChatNamesTest, AStrangerIgnoredFromHisChatChatsNoMore) {
    const std::string kDan = "00000000000000000000000000000D02";  // not the named stranger above
    {
        const RelayedRequestScope relayed;
        ASSERT_TRUE(HoldUntilNamed(kDan, "chat", [](const StrangerName&) {}));
    }
    SettleStrangerNames({kDan}, {{kDan, "dan", "Dan Searcher", ""}});
    ASSERT_TRUE(ChatAllowed(kDan, PeerStanding::kNoPublicKey));
    manager_->OpenChat(kDan, true);
    mainwnd::CChatWnd* window = manager_->FindChatWnd(kDan);
    ASSERT_NE(window, nullptr);
    wxCommandEvent ignore(wxEVT_MENU, mainwnd::kChatCmdIgnore);
    window->GetEventHandler()->ProcessEvent(ignore);
    EXPECT_TRUE(DBIsBlockedContact(kDan));
    EXPECT_FALSE(ChatAllowed(kDan, PeerStanding::kNoPublicKey)) << "his next line would open the chat again";
    EXPECT_TRUE(gui_test::PumpUntil([&] { return manager_->FindChatWnd(kDan) == nullptr; }, 3000));
    ForgetStrangerHolds();
}

// The service's names for a stranger stand for a while only. Once they lapse, his open chat
// still shows him under them, as no contact, and "Add to Ignored List" records him under them;
// for a sender nobody named the command is greyed: it would record nothing.
TEST_F(ChatNamesTest, AStrangerWhoseNameLapsedKeepsItAndCanStillBeIgnored) {
    const std::string kDan = "00000000000000000000000000000D03";
    const std::string kEve = "00000000000000000000000000000E03";
    {
        const RelayedRequestScope relayed;
        ASSERT_TRUE(HoldUntilNamed(kDan, "chat", [](const StrangerName&) {}));
    }
    SettleStrangerNames({kDan}, {{kDan, "dan", "Dan Searcher", ""}});
    manager_->OpenChat(kDan, true);
    manager_->OpenChat(kEve, true);
    mainwnd::CChatWnd* dan = manager_->FindChatWnd(kDan);
    mainwnd::CChatWnd* eve = manager_->FindChatWnd(kEve);
    ASSERT_TRUE(dan && eve);
    ForgetStrangerHolds();  // what the service said about him lapses
    auto ignore_enabled = [](mainwnd::CChatWnd* window) {
        // As any change of the contacts makes it: the window reads its contact again.
        window->RefreshContactState();
        window->UpdateWindowUI();
        return window->GetMenuBar()->IsEnabled(mainwnd::kChatCmdIgnore);
    };
    EXPECT_TRUE(ignore_enabled(dan));
    EXPECT_EQ(dan->GetTitle().utf8_string(), "Dan Searcher - Tarvo Chat");
    dan->AppendMessage("still there?", true);
    EXPECT_EQ(dan->GetHistoryText(), "Dan Searcher says:\n   still there?\n\n");
    dan->BringToFront(true);
    gui_test::PumpUntil([&] { return dan->IsShownOnScreen(); }, 3000);
    gui_test::PumpUntil([] { return false; }, 300);  // painted, for the shot only
    gui_test::CaptureClient(dan, "chat_window_name_lapsed");
    EXPECT_FALSE(ignore_enabled(eve));
    wxCommandEvent ignore(wxEVT_MENU, mainwnd::kChatCmdIgnore);
    dan->GetEventHandler()->ProcessEvent(ignore);
    EXPECT_TRUE(DBIsBlockedContact(kDan));
    CT_BlockedContacts row;
    ASSERT_TRUE(g_LiveDB.GetRow(&row, &row.CI_UserGUI, kDan));
    EXPECT_EQ(row.CI_UserNam.Value(), "Dan Searcher");
}

}  // namespace
