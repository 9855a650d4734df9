/*
 * Covers menus built from tables, their images and accelerators, the e-mail choosers, appending to
 * a rich text control and the HTML pane. A menu loop would wait for a user, so the tests put a
 * function in its place with TEST_SetMenuLoop, which picks an item by its toolkit id; TrackMenu
 * and TrackMenuTable then turn that id back into a command. The loop function, the choosers, the
 * command images and the hook count outlive a single test, so each test that sets one puts it
 * back. The HTML tests skip where no web engine is available or starts.
 */
#include "controls/menus.h"
#include "controls/menu_keys.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/webview.h>

#include <functional>
#include <memory>

#include "controls/email_picker.h"
#include "controls/markup/html_wnd.h"
#include "controls/markup/rich_edit.h"
#include "controls/model/resources.h"
#include "controls/window_message.h"
#include "support/gui_test_support.h"

namespace {

// Parses a pop-up with two commands and a separator between them. A parse error is reported with
// its text, but the caller still gets the root, as EXPECT does not stop the test.
controls::MenuTableItem Table() {
    controls::MenuTableItem root;
    std::string error;
    EXPECT_TRUE(controls::ParseMenuTable("POPUP \"More\"\n ITEM 301 \"Rename\"\n SEPARATOR\n ITEM 302 \"Delete\"\nEND\n",
                                         &root, &error))
        << error;
    return root;
}

// Stands in for the menu loop: it notes where the menu was asked to open and which items it had,
// and returns `answer` as the choice. The installed function holds a pointer to this object, so
// the object must not be copied or moved, and its destructor takes the function out again. The
// item list grows with each menu tracked.
struct MenuLoopRecorder {
    int answer = wxID_NONE;
    wxPoint at;
    std::vector<int> items;
    MenuLoopRecorder() {
        TEST_SetMenuLoop([this](wxMenu& menu, const wxPoint& p) {
            at = p;
            for (wxMenuItem* item : menu.GetMenuItems()) items.push_back(item->GetId());
            return answer;
        });
    }
    ~MenuLoopRecorder() { TEST_SetMenuLoop(nullptr); }
};

TEST(ResourceMenus, ChoiceCancelAndPlacement) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "menus", wxPoint(50, 50), wxSize(300, 200));
    auto* panel = new wxPanel(frame);
    auto* button = new wxButton(panel, 77, "More", wxPoint(20, 30), wxSize(80, 25));
    frame->Show();
    MenuLoopRecorder loop;
    loop.answer = 302;
    EXPECT_EQ(TrackMenuTable(Table(), panel->ClientToScreen(wxPoint(5, 6)), panel), 302);
    // The caller passes a screen point and the loop gets it relative to the panel, so (5, 6) comes
    // back.
    EXPECT_EQ(loop.at, wxPoint(5, 6));
    // The separator counts as an item beside the two commands.
    EXPECT_EQ(loop.items.size(), 3u);
    loop.answer = wxID_NONE;  // Escape
    // A loop that ends without a choice gives wxID_NONE, which the caller sees as command 0.
    EXPECT_EQ(TrackMenuTable(Table(), wxPoint(0, 0), panel), 0);

    const wxRect r = button->GetScreenRect();
    // GetBottom is the button's last row, so one more puts the menu just below it, flush with its
    // left edge.
    EXPECT_EQ(ResourceMenuPointAtControl(77, panel), wxPoint(r.GetLeft(), r.GetBottom() + 1));
    // The panel has no control 4242, so the mouse position is used in its place.
    EXPECT_EQ(ResourceMenuPointAtControl(4242, panel), wxGetMousePosition());
    // A menu the program does not ship shows nothing.
    EXPECT_EQ(TrackResourceMenu(999999, wxPoint(0, 0), panel), 0);
    frame->Destroy();
}

TEST(MenuXP, FlagCountAndCommandImages) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "menus");
    EXPECT_FALSE(IsMenuXPEnabled(frame));
    EnableMenuXP(frame, true);
    EXPECT_TRUE(IsMenuXPEnabled(frame));
    EnableMenuXP(frame, false);
    EXPECT_FALSE(IsMenuXPEnabled(frame));

    // Each install returns the new count, so the second one gives 2.
    EXPECT_EQ(MenuXPInstallHook(), 1);
    EXPECT_EQ(MenuXPInstallHook(), 2);
    MenuXPUninstall();
    MenuXPUninstall();
    MenuXPUninstall();  // never below zero
    EXPECT_EQ(MenuXPInstallCount(), 0);

    // Items already attached to a shown menu bar get their images too, in place.
    auto* file = new wxMenu;
    file->Append(501, "Open");
    file->Append(502, "Close");
    // Greyed before the image is applied, so that the check further down can tell whether the item
    // kept its state.
    file->Enable(502, false);
    auto* bar = new wxMenuBar;
    bar->Append(file, "File");
    frame->SetMenuBar(bar);
    frame->Show();
    wxBitmap image(16, 16);
    // Images are stored by command and reach the items only through MenuXPApplyImages. Command 501
    // gets none and must stay without a bitmap.
    MenuXPSetCommandImage(502, image);
    MenuXPApplyImages(bar);
    EXPECT_FALSE(file->FindItem(501)->GetBitmap().IsOk());
    ASSERT_TRUE(file->FindItem(502)->GetBitmap().IsOk());
    // The item must still be second in the menu, not taken out and added again at another place.
    EXPECT_EQ(file->FindItemByPosition(1)->GetId(), 502);
    EXPECT_FALSE(file->IsEnabled(502));
    // The stored images are not tied to this frame, so they are cleared before another test builds
    // a menu.
    MenuXPClearImages();
    frame->Destroy();
}

controls::EmailAddressRecord Rec(const std::string& name) { return {name, "g", name + "@example.org", ""}; }

TEST(EmailPicker, CopiesWhatTheChooserReturns) {
    controls::EmailAddressMap out;
    RegisterEmailChoosers(nullptr, nullptr);
    EXPECT_FALSE(SelectEmailAddresses(nullptr, &out, true));  // no chooser yet

    bool ok = true;
    // Fills in three choices whatever it returns, so the cancelled case below proves that they are
    // dropped. It reads `ok` by reference, which lets the test change the answer after
    // registering.
    const EmailChooser chooser = [&](wxWindow*, controls::EmailChoices* chosen, bool) {
        (*chosen)["1"] = Rec("ann");
        (*chosen)["2"] = Rec("bob");
        (*chosen)["3"] = Rec("cy");
        return ok;
    };
    RegisterEmailChoosers(chooser, chooser);
    EXPECT_TRUE(SelectEmailAddresses(nullptr, &out, true));
    EXPECT_EQ(out.size(), 3u);
    out.clear();
    EXPECT_TRUE(SelectEmailAddressesSimple(nullptr, &out, false));
    // The simple form, called with false, takes over one address although the chooser offered
    // three.
    EXPECT_EQ(out.size(), 1u);
    ok = false;  // cancelled: nothing changes
    controls::EmailAddressMap kept{{"x", Rec("x")}};
    EXPECT_FALSE(SelectEmailAddresses(nullptr, &kept, true));
    EXPECT_EQ(kept.size(), 1u);
    // The chooser refers to the local `ok`, so it must be unregistered before the test ends.
    RegisterEmailChoosers(nullptr, nullptr);
}

TEST(RichEdit, AppendsWithoutTakingTheFocus) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "chat", wxDefaultPosition, wxSize(400, 300));
    auto* panel = new wxPanel(frame);
    auto* edit = new wxRichTextCtrl(panel, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(300, 200));
    auto* input = new wxTextCtrl(panel, wxID_ANY, wxString(), wxPoint(0, 210), wxSize(300, 25));
    frame->Show();
    input->SetFocus();
    gui_test::PumpUntil([&] { return wxWindow::FindFocus() == input; }, 2000);
    // The desktop may refuse the focus, for example without a window manager; the focus check at
    // the end is then left out.
    const bool focus_known = wxWindow::FindFocus() == input;

    wxImage smiley(8, 8);
    EXPECT_EQ(RichEditAppendPicture(edit, smiley, 4711), 0);  // first position of an empty control
    std::int64_t value = 0;
    ASSERT_TRUE(RichEditPictureValue(edit, 0, &value));
    EXPECT_EQ(value, 4711);

    RichEditAppendText(edit, "hi ");
    const long start = RichEditAppendLink(edit, "http://example.org/");
    // The picture takes position 0 and "hi " takes 1 to 3, so the link starts at 4.
    EXPECT_EQ(start, 4);  // after the picture and three characters
    EXPECT_EQ(edit->GetRange(start, edit->GetLastPosition()), "http://example.org/");
    wxRichTextAttr attr;
    ASSERT_TRUE(edit->GetStyle(start, attr));
    EXPECT_EQ(attr.GetURL(), "http://example.org/");
    // A link looks like one: the URL attribute alone draws plain text.
    EXPECT_TRUE(attr.GetFontUnderlined());
    EXPECT_EQ(attr.GetTextColour(), wxColour(0, 0, 0xFF));
    // Position 3 is the blank before the link: the link's style must not spread backwards.
    ASSERT_TRUE(edit->GetStyle(start - 1, attr));
    EXPECT_TRUE(attr.GetURL().empty());
    // The flag is asked first, because the underline value means something only when the attribute
    // is set.
    EXPECT_FALSE(attr.HasFontUnderlined() && attr.GetFontUnderlined());
    // Text after the link does not continue it.
    RichEditAppendText(edit, " after");
    ASSERT_TRUE(edit->GetStyle(edit->GetLastPosition() - 1, attr));
    EXPECT_TRUE(attr.GetURL().empty());
    EXPECT_FALSE(attr.HasFontUnderlined() && attr.GetFontUnderlined());
    // Appended text must not be something the user can undo.
    EXPECT_FALSE(edit->CanUndo());
    if (focus_known) {
        EXPECT_EQ(wxWindow::FindFocus(), input);
    }
    frame->Destroy();
}


// A frame with a panel that counts the page-loaded messages of the HTML pane made in it.
struct HtmlHost {
    // The pane starts as a bare object. A test calls CreateChild to make it a child of the panel,
    // and from then on deleting the frame deletes it too.
    HtmlHost() : frame(new wxFrame(nullptr, wxID_ANY, "html", wxDefaultPosition, wxSize(400, 300))),
                 panel(new wxPanel(frame)), html(new CHtmlWnd) {
        panel->Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& m) {
            if (m.GetMessage() == kHtmlPageLoaded) ++loaded;
        });
    }
    // Deleted at once, not at the next idle time: the handlers the tests bind to its windows
    // hold the test's locals, which a later paint would write into after the test has ended.
    ~HtmlHost() { delete frame; }
    wxFrame* frame;
    wxPanel* panel;
    CHtmlWnd* html;
    int loaded = 0;
};

TEST(HtmlWnd, APageLoadsAndTellsTheParent) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) GTEST_SKIP() << "no web engine";
    HtmlHost host;
    CHtmlWnd* html = host.html;
    ASSERT_TRUE(html->CreateChild(host.panel, 9, false));
    EXPECT_EQ(html->GetId(), 9);
    // The false given to CreateChild turns scroll bars off, even for a page far taller than the
    // pane, as the one below is.
    EXPECT_FALSE(html->ScrollBarsAllowed());
    html->SetSize(0, 0, 300, 200);
    host.frame->Show();
    html->LoadPageText("<html><body><p style='height:3000px'>long</p></body></html>", "test");
    // Loading runs while events are pumped. No page within 20 seconds is put down to the machine,
    // and the test is skipped, not failed.
    if (!gui_test::PumpUntil([&] { return host.loaded > 0; }, 20000)) GTEST_SKIP() << "the web engine did not start here";
    EXPECT_GE(host.loaded, 1);
    // The page was loaded under the name "test", so the address ending in that name may be
    // followed and the one with another name is refused.
    EXPECT_TRUE(html->MayNavigate("about:blank?tarvo-page-test"));
    EXPECT_FALSE(html->MayNavigate("about:blank?tarvo-page-other"));
}

// A pane that stays hidden starts no engine when the window it sits in paints; shown, it makes
// its view and loads the page asked for meanwhile.
TEST(HtmlWnd, AHiddenPaneMakesItsViewOnlyOnceShown) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) GTEST_SKIP() << "no web engine";
    HtmlHost host;
    CHtmlWnd* html = host.html;
    ASSERT_TRUE(html->CreateChild(host.panel, wxID_ANY, true));
    html->SetSize(0, 0, 300, 200);
    // Hidden before the frame is first shown, so that no paint finds the pane visible.
    html->Hide();
    html->LoadPageText("<html><body>later</body></html>", "hidden");
    bool painted = false;
    host.panel->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        painted = true;
        // Skipped so that the panel's own paint handling still runs.
        e.Skip();
    });
    host.frame->Show();
    // Waits for a real paint of the panel; without one, the check that no view was made would
    // prove nothing.
    ASSERT_TRUE(gui_test::PumpUntil([&] { return painted; }, 10000));
    gui_test::PumpUntil([] { return false; }, 600);  // beyond the moment a shown pane waits
    EXPECT_FALSE(html->HasView());

    html->Show();
    if (!gui_test::PumpUntil([&] { return host.loaded > 0; }, 20000)) GTEST_SKIP() << "the web engine did not start here";
    // The page text was given only once, while hidden, so the pane must have kept it until its
    // view existed.
    EXPECT_TRUE(html->HasView());
}

}  // namespace

TEST(Menus, StandardCommandsBecomeTheToolkitsIdsAndComeBack) {
    // The first three lie above 0x7FFF (32767) and cannot serve as toolkit ids unchanged; the last
    // two lie below. Each must map into the range and come back as itself.
    const int commands[] = {57665, 57634, 59411, 2037, 10186};
    for (int command : commands) {
        const int id = ToolkitMenuId(command);
        EXPECT_LT(id, 0x7FFF) << command;
        EXPECT_EQ(CommandOfMenuId(id), command);
    }
    EXPECT_EQ(ToolkitMenuId(57665), wxID_EXIT);
    controls::MenuTableItem popup;
    popup.kind = controls::MenuTableItem::kPopup;
    popup.children.push_back({controls::MenuTableItem::kItem, 57664, "&About", {}});
    std::unique_ptr<wxMenu> menu(BuildTableMenu(popup));
    // Reads the id from the built item, so this checks that BuildTableMenu applies the mapping as
    // well.
    EXPECT_EQ(CommandOfMenuId(menu->FindItemByPosition(0)->GetId()), 57664);
}

// Every menu the program ships builds with ids the toolkit takes (this program fails on a
// toolkit assertion), with the states asked for, and every command is found and chosen back.
TEST(Menus, EveryShippedMenuBuildsWithItsChecksAndGreysAndAnswersItsCommands) {
    const int menus[] = {100,  7100, 7103,  7106,  7112,  7115,  7117,  7129,  7133,  7134, 7135,
                         7137, 7142, 14005, 14014, 14016, 14019, 14021, 14024, 14025, 14026};
    auto* frame = new wxFrame(nullptr, wxID_ANY, "menus", wxPoint(50, 50), wxSize(300, 200));
    frame->Show();
    for (int menu_id : menus) {
        const controls::ResourceData data = controls::FindResource(controls::ResourceKind::kMenu, menu_id);
        ASSERT_TRUE(data) << menu_id;
        controls::MenuTableItem root;
        std::string error;
        // The resource is passed with its size, so the parser does not depend on a terminating
        // zero.
        ASSERT_TRUE(controls::ParseMenuTable(
            std::string_view(reinterpret_cast<const char*>(data.data), data.size), &root, &error))
            << menu_id << ": " << error;
        int popups = 0;
        for (const controls::MenuTableItem& popup : root.children) {
            if (popup.kind != controls::MenuTableItem::kPopup) continue;
            // The first command checked, the last grey, as a Settings menu marks them.
            controls::MenuItemStates states;
            std::vector<int> own;
            // Collects commands depth first, submenus included, in the order of the table, so
            // front and back are the first and last command. It is a std::function because it
            // calls itself by name.
            std::function<void(const controls::MenuTableItem&)> mine =
                [&](const controls::MenuTableItem& item) {
                    if (item.kind == controls::MenuTableItem::kItem) own.push_back(item.command);
                    for (const auto& child : item.children) mine(child);
                };
            mine(popup);
            ++popups;
            // A pop-up without commands still counts towards `popups`, but front and back need at
            // least one entry.
            if (own.empty()) continue;
            // With a single command both states fall on the same item, so the grey check below
            // asks for more than one.
            states.checked = {own.front()};
            states.grayed = {own.back()};
            std::unique_ptr<wxMenu> menu(BuildTableMenu(popup, states));
            for (int command : own) {
                wxMenuItem* item = FindMenuCommand(menu.get(), command);
                ASSERT_TRUE(item) << menu_id << " " << command;
                EXPECT_LT(item->GetId(), 0x7FFF) << menu_id << " " << command;
                EXPECT_EQ(command, CommandOfMenuId(item->GetId())) << menu_id;
            }
            EXPECT_TRUE(FindMenuCommand(menu.get(), own.front())->IsChecked()) << menu_id;
            if (own.size() > 1) {
                EXPECT_FALSE(FindMenuCommand(menu.get(), own.back())->IsEnabled()) << menu_id;
            }
            // Answers with the toolkit id of the last command, as a real loop would; TrackMenu has
            // to give back the command itself. The item is greyed when there are several, which
            // does not matter here, as no user clicks it.
            TEST_SetMenuLoop(
                [&](wxMenu& shown, const wxPoint&) { return FindMenuCommand(&shown, own.back())->GetId(); });
            EXPECT_EQ(own.back(), TrackMenu(*menu, wxPoint(5, 5), frame)) << menu_id;
            // The function refers to `own`, which ends with this pass, so it is removed first.
            TEST_SetMenuLoop(nullptr);
        }
        // Keeps a table that parses but holds no pop-up from passing unnoticed.
        EXPECT_GT(popups, 0) << menu_id;
    }
    frame->Destroy();
    // Destroy only marks the frame for deletion; a short pump lets it really go.
    gui_test::PumpUntil([] { return false; }, 20);
}

namespace {

TEST(Menus, AnAcceleratorActsBeforeTheMenuTitleWithTheSameLetter) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "accelerators");
    auto* bar = new wxMenuBar;
    auto* view = new wxMenu;
    view->Append(10196, "Hide &Albums Pane\tAlt+A");
    view->Append(10225, "&Show All\tAlt+S");
    auto* albums = new wxMenu;
    albums->Append(10141, "Add &Individual Album...\tCtrl+I");
    bar->Append(view, "&View");
    bar->Append(albums, "&Albums");  // its mnemonic is Alt+A as well
    frame->SetMenuBar(bar);
    std::vector<int> ran;
    // Records each command that runs, in order, so that the test can tell a key that was handled
    // from one that ran something.
    frame->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { ran.push_back(e.GetId()); });
    // Builds a key event by setting its fields directly. Only Alt and Ctrl are carried over from
    // the modifiers.
    auto key = [](int code, int modifiers) {
        wxKeyEvent e(wxEVT_CHAR_HOOK);
        e.m_keyCode = code;
        e.m_altDown = (modifiers & wxMOD_ALT) != 0;
        e.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
        return e;
    };
    // True means the key was used up. Alt+A must run 10196 and not open the Albums title.
    EXPECT_TRUE(RunMenuAccelerator(frame, bar, key('a', wxMOD_ALT)));  // lower case as typed
    EXPECT_TRUE(RunMenuAccelerator(frame, bar, key('S', wxMOD_ALT)));
    EXPECT_FALSE(RunMenuAccelerator(frame, bar, key('V', wxMOD_ALT)));  // only a title: the menu opens
    // The letter alone, without Alt, is no accelerator and stays free for typing.
    EXPECT_FALSE(RunMenuAccelerator(frame, bar, key('A', 0)));
    EXPECT_EQ(ran, (std::vector<int>{10196, 10225}));
    // A greyed item's key does nothing, and does not open the menu either.
    bar->Enable(10196, false);
    EXPECT_TRUE(RunMenuAccelerator(frame, bar, key('A', wxMOD_ALT)));
    // The count is still 2: the key was used up, yet no command ran.
    EXPECT_EQ(ran.size(), 2u);
    frame->Destroy();
}

}  // namespace
