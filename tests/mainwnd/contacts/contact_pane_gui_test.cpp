#include "mainwnd/contacts/contact_pane.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/lists/live_list.h"
#include "controls/markup/tooltip.h"
#include "core/arg_list.h"
#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/live_object.h"
#include "core/os_event.h"
#include "core/string_table.h"
#include "database/db_albums.h"
#include "database/db_tables.h"
#include "database/db_test_support.h"
#include "mainwnd/contacts/contact_pane_hooks.h"
#include "services/contacts.h"
#include "support/gui_test_support.h"

namespace contact_pane_gui {

using controls::TreeItemId;
using mainwnd::ContactRoot;

constexpr char kMachine[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr char kOtherMachine[] = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

std::string Id(int n) {
    std::string id = std::to_string(n);
    return std::string(32 - id.size(), '0') + id;
}

class ContactPaneGui : public ::testing::Test {
  protected:
    void SetUp() override {
        created_ = CreateGlobalCollections();
        mainwnd::ContactPaneHooks hooks;
        hooks.send_album_list_request = [this](const std::string& id, CLiveEvent* event) {
            requests_.push_back(id);
            result_event_ = event;
            return true;
        };
        hooks.merge_album_list = [this](ArgListRef answer) { ++merged_; };
        hooks.popup_menu = [this](wxMenu& menu, const wxPoint&) {
            // What the menu offered: each command, with "-" after a greyed one.
            std::string items;
            for (wxMenuItem* item : menu.GetMenuItems()) {
                if (item->IsSeparator()) continue;
                items += std::to_string(item->GetId()) + (item->IsEnabled() ? " " : "- ");
            }
            menus_.push_back(items);
            return 0;
        };
        hooks.frame_in_front = [this] { return in_front_; };
        hooks.show_tray_balloon = [this](int kind, const std::string& title, const std::string&, int timeout) {
            balloons_.push_back(std::to_string(kind) + " " + title + " " + std::to_string(timeout));
        };
        mainwnd::SetContactPaneHooks(hooks);
        frame_ = new wxFrame(nullptr, wxID_ANY, "contacts", wxDefaultPosition, wxSize(260, 560));
    }
    void TearDown() override {
        frame_->Destroy();
        Settle();
        mainwnd::SetContactPaneHooks({});
        if (created_) DestroyGlobalCollections();
    }

    void AddContact(int n, const std::string& name, const char* them_to_me, const char* status) {
        auto* contact = new CLiveContactObject(GuidKey::FromText(Id(n)));
        auto* row = new CT_ContactBaseInfo;
        row->CB_UserGUI.SetValue(Id(n));
        row->CB_Machine.SetValue(kMachine);
        row->CB_Usernam.SetValue(name);
        row->CB_ThemToM.SetValue(them_to_me);
        row->CB_MeToThe.SetValue("0001");
        row->CB_StatusF.SetValue(status);
        contact->SetData(row);
        g_pContactCollection->AddObject(contact);
    }
    void AddAlbum(int n, int owner, const std::string& name, const char* machine = kMachine) {
        auto* album = new CLiveAlbumObject(GuidKey::FromText(Id(1000 + n)));
        auto* row = new CT_AlbumInfo;
        row->AI_AlbumGU.SetValue(Id(1000 + n));
        row->AI_UserGUI.SetValue(Id(owner));
        row->AI_Machine.SetValue(machine);
        row->AI_AlbumNa.SetValue(name);
        row->AI_AlbumTy.SetValue("0002");
        row->AI_AlbumRa.SetValue("0001");
        album->SetData(row);
        GetGlobalCollection(2)->AddObject(album);
    }
    // Changes album n's row and tells the collection's views, as the services do.
    void ChangeAlbum(int n, const std::function<void(CT_AlbumInfo&)>& change) {
        ASSERT_TRUE(GetGlobalCollection(2)->ChangeRecord<CT_AlbumInfo>(GuidKey::FromText(Id(1000 + n)),
                                                                       [&](CT_AlbumInfo& row) {
                                                                           change(row);
                                                                           return true;
                                                                       }));
    }
    void SetStatus(int n, const char* status) {
        ChangeContact(
            Id(n),
            [&](CT_ContactBaseInfo& row) {
                row.CB_StatusF.SetValue(status);
                return true;
            },
            0, false);
    }
    CContactPane* MakePane() {
        pane_ = new CContactPane(frame_, mainwnd::kContactPaneId);
        frame_->Show();
        frame_->SendSizeEvent();
        Settle();
        return pane_;
    }
    static void Settle() {
        gui_test::PumpUntil([] { return false; }, 60);
    }
    std::vector<std::string> Texts(TreeItemId parent) const {
        std::vector<std::string> texts;
        for (TreeItemId child : pane_->GetTreeCtrl()->GetChildren(parent)) {
            texts.push_back(pane_->GetTreeCtrl()->GetItemText(child));
        }
        return texts;
    }
    TreeItemId Item(int n) const { return pane_->FindContactItem(Id(n)); }
    // Contact 1 online with the albums "Summer" and "Winter", expanded: their items.
    std::vector<TreeItemId> AnnaWithTwoAlbums() {
        AddContact(1, "anna", "0003", "0001");
        AddAlbum(1, 1, "Summer");
        AddAlbum(2, 1, "Winter");
        MakePane();
        pane_->GetTreeCtrl()->Expand(Item(1));
        Settle();
        return pane_->GetTreeCtrl()->GetChildren(Item(1));
    }
    // How often album n was looked at.
    static int Views(int n) {
        CLiveObject* object = nullptr;
        if (!GetGlobalCollection(2)->Lookup(GuidKey::FromText(Id(1000 + n)), &object)) return -1;
        const int count = static_cast<CLiveAlbumObject*>(object)->GetData<CT_AlbumInfo>()->AI_AlbumAc.value;
        object->Release();
        return count;
    }

    bool created_ = false;
    wxFrame* frame_ = nullptr;
    CContactPane* pane_ = nullptr;
    std::vector<std::string> requests_;
    CLiveEvent* result_event_ = nullptr;
    int merged_ = 0;
    std::vector<std::string> menus_;
    bool in_front_ = false;
    std::vector<std::string> balloons_;
};

TEST_F(ContactPaneGui, TheKeyboardGoesTopToBottom) {
    MakePane();
    // The order Tab follows among the pane's own windows: the title row, the headers, the tree.
    std::vector<int> order;
    for (wxWindow* child : pane_->GetChildren()) {
        const int id = child->GetId();
        for (int own : {mainwnd::kContactTitleId, mainwnd::kContactAddButtonId, mainwnd::kContactMoreButtonId,
                        mainwnd::kStatusHeaderId, mainwnd::kInboxHeaderId, mainwnd::kContactTreeId}) {
            if (id == own) order.push_back(id);
        }
    }
    EXPECT_EQ(order, (std::vector<int>{mainwnd::kContactTitleId, mainwnd::kContactAddButtonId,
                                       mainwnd::kContactMoreButtonId, mainwnd::kStatusHeaderId,
                                       mainwnd::kInboxHeaderId, mainwnd::kContactTreeId}));
}

TEST_F(ContactPaneGui, ContactsLandUnderTheirRootsWithTheirAlbums) {
    AddContact(1, "anna", "0003", "0001");
    AddContact(2, "Bert", "0002", "0000");
    AddContact(3, "carl", "0004", "0002");
    AddContact(4, "dora", "0001", "0001");  // nobody's contact: not shown
    AddContact(5, "Anna", "0003", "0001");  // the same name: ordered by id after contact 1
    AddContact(6, "al", "0002", "0000");    // comes last, goes first
    AddAlbum(1, 1, "Summer");
    AddAlbum(2, 1, "autumn");
    AddAlbum(3, 1, "Elsewhere", kOtherMachine);  // the same user on another machine
    AddAlbum(4, 2, "Hidden while offline");
    MakePane();
    CLiveList* tree = pane_->GetTreeCtrl();

    const TreeItemId online = pane_->GetRootItem(ContactRoot::kOnline);
    const TreeItemId offline = pane_->GetRootItem(ContactRoot::kNotOnline);
    const TreeItemId casual = pane_->GetRootItem(ContactRoot::kCasual);
    ASSERT_NE(casual, controls::kTreeNone);
    EXPECT_EQ(Texts(online), (std::vector<std::string>{"anna", "Anna"}));
    EXPECT_EQ(tree->GetChildren(online).front(), Item(1));
    EXPECT_EQ(Texts(offline), (std::vector<std::string>{"al", "Bert"}));
    EXPECT_EQ(Texts(casual), (std::vector<std::string>{"carl"}));
    EXPECT_EQ(Item(4), controls::kTreeNone);

    // An online contact: bold, its albums sorted, the other machine's album left out.
    EXPECT_TRUE(tree->Model().IsBold(Item(1)));
    EXPECT_EQ(Texts(Item(1)), (std::vector<std::string>{"autumn", "Summer"}));
    EXPECT_EQ(pane_->KindOf(tree->GetChildren(Item(1)).front()), mainwnd::TreeItemKind::kAlbum);
    EXPECT_EQ(tree->TEST_State().Icons(Item(1)), (std::vector<int>{mainwnd::kIconOnline}));
    // Offline: no children at all (so no expander), the private-access icon, no overlay.
    EXPECT_TRUE(tree->GetChildren(Item(2)).empty());
    EXPECT_FALSE(tree->Model().IsBold(Item(2)));
    EXPECT_EQ(tree->TEST_State().Icons(Item(2)), (std::vector<int>{mainwnd::kIconPrivateOffline}));
    // Away casual contact: its overlay; no albums, so the dimmed "no albums" line.
    EXPECT_EQ(tree->TEST_State().Overlay(Item(3)), mainwnd::kIconOverlayAway);
    EXPECT_EQ(Texts(Item(3)), (std::vector<std::string>{LoadTarvoString(6180)}));
    EXPECT_EQ(Texts(pane_->GetRootItem(ContactRoot::kNone)), (std::vector<std::string>{LoadTarvoString(6178)}));

    std::string tip;
    wxRect row;
    ASSERT_TRUE(tree->GetItemRect(Item(1), &row));
    ASSERT_TRUE(pane_->TEST_TooltipText(row.GetPosition() + wxPoint(60, 5), &tip));
    EXPECT_NE(tip.find("anna"), std::string::npos);

    tree->Expand(Item(1));
    tree->Expand(casual);
    Settle();
    const wxImage shot = gui_test::CaptureClient(pane_, "contact_pane");
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(shot));
}

// A contact's program names his albums: each shows on one line, in its own order.
TEST_F(ContactPaneGui, AContactsAlbumNamesShowOnOneLineInTheirOwnOrder) {
    AddContact(1, "anna", "0003", "0001");
    AddAlbum(1, 1, "holiday\xE2\x80\xAEgpj.exe");  // RIGHT-TO-LEFT OVERRIDE
    AddAlbum(2, 1, "one\xE2\x80\xA8two");          // LINE SEPARATOR
    AddAlbum(3, 1,
             "three\xC2\x85"
             "four");                                             // NEL
    AddAlbum(4, 1, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");  // right-to-left: isolated when drawn
    MakePane();
    std::vector<std::string> names = Texts(Item(1));
    pane_->GetTreeCtrl()->Expand(Item(1));
    Settle();
    gui_test::CaptureClient(pane_, "contact_pane_album_names");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"holiday\xEF\xBF\xBDgpj.exe", "one\xE2\x86\xB5two",
                                               "three\xE2\x86\xB5"
                                               "four",
                                               "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"}));
}

// An album the main container shows (opened from an invitation, a chat or a link) loses its
// "not viewed" icon; one the tree opened itself is counted once, not again by the container.
TEST_F(ContactPaneGui, AnAlbumLookedAtElsewhereLosesItsNotViewedIcon) {
    const std::vector<TreeItemId> albums = AnnaWithTwoAlbums();
    ASSERT_EQ(albums.size(), 2u);
    CLiveList* tree = pane_->GetTreeCtrl();
    const int not_viewed = mainwnd::AlbumIcon(0, "0001", "0002"), viewed = mainwnd::AlbumIcon(1, "0001", "0002");
    ASSERT_NE(not_viewed, viewed);
    EXPECT_EQ(tree->TEST_State().Icons(albums[0]), std::vector<int>{not_viewed});

    pane_->MarkAlbumLookedAt(Id(1001));  // "Summer", opened from an invitation
    Settle();
    EXPECT_EQ(Views(1), 1);
    EXPECT_EQ(tree->TEST_State().Icons(albums[0]), std::vector<int>{viewed});

    tree->SelectItem(albums[1]);  // "Winter", opened from the tree: the tree counts it
    Settle();
    pane_->MarkAlbumLookedAt(Id(1002));  // ... and the container's look that follows does not
    Settle();
    EXPECT_EQ(Views(2), 1);
    EXPECT_EQ(tree->TEST_State().Icons(albums[1]), std::vector<int>{viewed});
    pane_->MarkAlbumLookedAt(Id(1002));  // a later look from elsewhere counts again
    EXPECT_EQ(Views(2), 2);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(pane_, "contact_pane_viewed")));
}

// An album opened from an invitation takes the tree's selection from the album selected there
// before; one the tree has no item for leaves nothing selected. Following the container browses
// nothing again (each look is counted once).
TEST_F(ContactPaneGui, AnAlbumOpenedElsewhereTakesTheTreesSelection) {
    const std::vector<TreeItemId> albums = AnnaWithTwoAlbums();
    ASSERT_EQ(albums.size(), 2u);
    CLiveList* tree = pane_->GetTreeCtrl();

    tree->SelectItem(albums[1]);  // "Winter", from the tree
    pane_->MarkAlbumLookedAt(Id(1002));
    Settle();
    pane_->MarkAlbumLookedAt(Id(1001));  // "Summer", from an invitation
    Settle();
    EXPECT_EQ(tree->GetSelection(), albums[0]);
    EXPECT_EQ(Views(1), 1);
    EXPECT_EQ(Views(2), 1);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(pane_, "contact_pane_followed")));

    pane_->MarkAlbumLookedAt(Id(1999));  // someone else's album, not in the tree
    Settle();
    EXPECT_EQ(tree->GetSelection(), controls::kTreeNone);
}

// A click on the selected album of the focused tree shows it selected, nothing more: the focus
// ring lies inside the selection's fill instead of standing out of it like a box to type the
// album's name into.
TEST_F(ContactPaneGui, TheFocusRingOfASelectedAlbumStaysInItsSelection) {
    const std::vector<TreeItemId> albums = AnnaWithTwoAlbums();
    ASSERT_EQ(albums.size(), 2u);
    CLiveList* tree = pane_->GetTreeCtrl();
    frame_->Raise();
    tree->SetFocus();
    tree->SelectItem(albums[0]);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return tree->HasFocus(); }));
    Settle();
    wxRect row;
    ASSERT_TRUE(tree->GetItemRect(albums[0], &row));
    const wxImage shot = gui_test::CaptureClient(tree, "contact_tree_focused_album");
    // Along a line of the selection above its text: one run of the selection's colour, then
    // none to the row's end.
    const wxColour fill = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    auto near = [&](int x, int y) {
        return std::abs(shot.GetRed(x, y) - fill.Red()) + std::abs(shot.GetGreen(x, y) - fill.Green()) +
                   std::abs(shot.GetBlue(x, y) - fill.Blue()) <
               90;
    };
    const int y = row.y + 2;
    int runs = 0;
    for (int x = 1, end = std::min(row.GetRight(), shot.GetWidth() - 1); x <= end; ++x)
        if (near(x, y) && !near(x - 1, y)) ++runs;
    EXPECT_EQ(runs, 1) << "the ring stands out of the selection";
}

// An empty root's line that a narrow pane cuts ("None of your contacts ar...") is read whole in
// the tooltip; a line that fits has none.
TEST_F(ContactPaneGui, APlaceholderCutByANarrowPaneIsWholeInItsTooltip) {
    MakePane();
    CLiveList* tree = pane_->GetTreeCtrl();
    const TreeItemId placeholder = tree->GetChildren(pane_->GetRootItem(ContactRoot::kOnline)).front();
    ASSERT_EQ(tree->GetItemText(placeholder), "None of your contacts are online");
    auto tip_at_width = [&](int width) {
        frame_->SetClientSize(width, 560);
        Settle();
        wxRect row;
        if (!tree->GetItemRect(placeholder, &row)) return std::string("(not shown)");
        std::string tip;
        pane_->TEST_TooltipText(row.GetPosition() + wxPoint(row.width / 2, row.height / 2), &tip);
        return tip;
    };
    EXPECT_EQ("None of your contacts are online", tip_at_width(150));
    EXPECT_EQ("", tip_at_width(700));
}

TEST_F(ContactPaneGui, ComingOnlineAddsAlbumsOrTheNoAlbumsLine) {
    AddContact(1, "anna", "0003", "0000");
    AddContact(2, "bert", "0003", "0000");
    AddAlbum(1, 1, "Summer");
    MakePane();
    CLiveList* tree = pane_->GetTreeCtrl();
    EXPECT_EQ(Texts(pane_->GetRootItem(ContactRoot::kOnline)), (std::vector<std::string>{LoadTarvoString(6350)}));

    SetStatus(1, "0001");
    SetStatus(2, "0003");
    Settle();
    const TreeItemId online = pane_->GetRootItem(ContactRoot::kOnline);
    EXPECT_EQ(Texts(online), (std::vector<std::string>{"anna", "bert"}));
    EXPECT_EQ(Texts(Item(1)), (std::vector<std::string>{"Summer"}));
    EXPECT_EQ(Texts(Item(2)), (std::vector<std::string>{LoadTarvoString(6180)}));
    EXPECT_EQ(tree->TEST_State().Overlay(Item(2)), mainwnd::kIconOverlayBusy);
    EXPECT_EQ(Texts(pane_->GetRootItem(ContactRoot::kNotOnline)), (std::vector<std::string>{LoadTarvoString(6177)}));

    SetStatus(1, "0000");  // going offline drops the albums again
    Settle();
    EXPECT_EQ(tree->GetItemParent(Item(1)), pane_->GetRootItem(ContactRoot::kNotOnline));
    EXPECT_TRUE(tree->GetChildren(Item(1)).empty());
}

// Albums announced while every contact is offline are read only when their owner comes
// online: what shows then is the album as it is by that time, renamed or gone.
TEST_F(ContactPaneGui, AlbumsChangedWhileEveryoneIsOfflineShowAsTheyAreWhenTheOwnerComesOnline) {
    AddContact(1, "anna", "0003", "0000");
    AddAlbum(1, 1, "Summer");
    AddAlbum(2, 1, "Winter");
    AddAlbum(3, 1, "Spring");
    MakePane();
    ChangeAlbum(1, [](CT_AlbumInfo& row) { row.AI_AlbumNa.SetValue("Autumn"); });
    ASSERT_TRUE(GetGlobalCollection(2)->Remove(GuidKey::FromText(Id(1002))));
    Settle();

    SetStatus(1, "0001");
    Settle();
    EXPECT_EQ(Texts(Item(1)), (std::vector<std::string>{"Autumn", "Spring"}));
}

// The pane keeps each owner's albums as a chain through its album records: an album handed to
// another owner leaves the first owner's chain from its middle, a removed one from its end, and
// an album added then (into the record the removed one left) joins the end again. (A third
// contact online from the start has the pane read the albums before the changes.)
TEST_F(ContactPaneGui, AlbumsFollowTheirOwnerWhenHandedOverRemovedOrAdded) {
    AddContact(1, "anna", "0003", "0000");
    AddContact(2, "bert", "0003", "0000");
    AddContact(3, "carl", "0003", "0001");
    AddAlbum(1, 1, "A1");
    AddAlbum(2, 1, "A2");
    AddAlbum(3, 1, "A3");
    AddAlbum(4, 2, "B1");
    MakePane();
    ChangeAlbum(2, [](CT_AlbumInfo& row) { row.AI_UserGUI.SetValue(Id(2)); });
    ASSERT_TRUE(GetGlobalCollection(2)->Remove(GuidKey::FromText(Id(1003))));
    Settle();
    AddAlbum(5, 1, "A5");
    Settle();

    SetStatus(1, "0001");
    SetStatus(2, "0001");
    Settle();
    EXPECT_EQ(Texts(Item(1)), (std::vector<std::string>{"A1", "A5"}));
    EXPECT_EQ(Texts(Item(2)), (std::vector<std::string>{"A2", "B1"}));
}

// The tree's tooltip window is made at the first hover, not with the pane. That first hover
// shows the row's text; hovering another row later shows its text in the same window.
TEST_F(ContactPaneGui, FirstHoverMakesTheTreeTooltipAndLaterHoversReuseIt) {
    AddContact(1, "anna", "0003", "0001");
    AddContact(2, "bert", "0003", "0000");
    // The pointer away from where the frame comes, so that no hover happens before ours.
    wxUIActionSimulator().MouseMove(frame_->GetRect().GetBottomRight() + wxPoint(40, 40));
    Settle();
    MakePane();
    EXPECT_EQ(pane_->TEST_TreeTooltip(), nullptr);
    frame_->Raise();
    Settle();
    CLiveList* tree = pane_->GetTreeCtrl();
    const auto hover = [&](int n) {
        wxRect row;
        ASSERT_TRUE(tree->GetItemRect(Item(n), &row));
        wxUIActionSimulator().MouseMove(tree->ClientToScreen(row.GetPosition() + wxPoint(40, row.height / 2)));
    };
    const auto shows = [&](const std::string& name) {
        CPPToolTip* tip = pane_->TEST_TreeTooltip();
        return tip && tip->IsShown() && tip->Model().DisplayedTool().text.find(name) != std::string::npos;
    };

    hover(1);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return shows("anna"); }, 5000));
    CPPToolTip* made = pane_->TEST_TreeTooltip();
    hover(2);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return shows("bert"); }, 5000));
    EXPECT_EQ(pane_->TEST_TreeTooltip(), made);
    int tooltips = 0;
    for (wxWindow* child : pane_->GetChildren()) tooltips += dynamic_cast<CPPToolTip*>(child) ? 1 : 0;
    EXPECT_EQ(tooltips, 1);
}

TEST_F(ContactPaneGui, ExpandingTwiceSendsOneRequestAndAnAnswerOrTimeOutEndsTheWait) {
    AddContact(1, "anna", "0003", "0001");
    AddContact(2, "bert", "0003", "0001");
    MakePane();
    CLiveList* tree = pane_->GetTreeCtrl();

    ASSERT_TRUE(tree->Expand(Item(1)));
    EXPECT_EQ(Texts(Item(1)), (std::vector<std::string>{LoadTarvoString(6378)}));
    tree->Collapse(Item(1));
    tree->Expand(Item(1));
    EXPECT_EQ(requests_, (std::vector<std::string>{Id(1)}));

    // The answer (here a failure) ends the wait; the worker gets the list to merge.
    ASSERT_NE(result_event_, nullptr);
    ArgList answer;
    answer.Push(static_cast<std::intptr_t>(1));
    answer.PushOwnedText(Id(1));
    result_event_->Fire(answer);
    Settle();
    EXPECT_EQ(merged_, 1);
    EXPECT_FALSE(pane_->TEST_RequestPending(Id(1)));
    EXPECT_EQ(Texts(Item(1)), (std::vector<std::string>{LoadTarvoString(6180)}));

    // No answer at all: the pane gives up on its own.
    ASSERT_TRUE(tree->Expand(Item(2)));
    EXPECT_TRUE(pane_->TEST_RequestPending(Id(2)));
    pane_->TEST_ExpireRequests(mainwnd::AlbumListRequests::Clock::now() + mainwnd::AlbumListRequests::kGiveUpAfter);
    EXPECT_FALSE(pane_->TEST_RequestPending(Id(2)));
    EXPECT_EQ(Texts(Item(2)), (std::vector<std::string>{LoadTarvoString(6180)}));

    // Offline and online again: the contact moves (same item) and counts as never expanded.
    tree->Collapse(Item(1));
    const TreeItemId anna = Item(1);
    SetStatus(1, "0000");
    Settle();
    SetStatus(1, "0001");
    Settle();
    EXPECT_EQ(Item(1), anna);
    EXPECT_EQ(tree->GetItemParent(anna), pane_->GetRootItem(ContactRoot::kOnline));
    ASSERT_TRUE(tree->Expand(anna));
    EXPECT_EQ(requests_, (std::vector<std::string>{Id(1), Id(2), Id(1)}));
    // A selected contact gets a fresh item instead, and the selection goes with the old one.
    tree->SelectItem(Item(2));
    const TreeItemId bert = Item(2);
    SetStatus(2, "0000");
    Settle();
    EXPECT_NE(Item(2), bert);
    EXPECT_EQ(tree->GetSelection(), controls::kTreeNone);
}

TEST_F(ContactPaneGui, RightClickOpensTheMenuOfTheContactsRoot) {
    AddContact(1, "anna", "0003", "0001");
    AddContact(2, "carl", "0004", "0000");
    MakePane();
    CLiveList* tree = pane_->GetTreeCtrl();
    tree->Expand(pane_->GetRootItem(ContactRoot::kCasual));
    for (int n : {1, 2}) {
        menus_.clear();
        wxRect row;
        ASSERT_TRUE(tree->GetItemRect(Item(n), &row));
        pane_->TEST_RightClick(row.GetPosition() + wxPoint(40, 5));
        ASSERT_EQ(menus_.size(), 1u) << n;
        // Casual contacts get "Add to Contact List"; Revoke is greyed without private access.
        EXPECT_EQ(menus_[0], n == 1 ? "10059 10062- 2072 10093 2074 " : "10059 10061 2072 10093 2074 ");
    }
}

TEST_F(ContactPaneGui, NewInboxItemShowsTheBalloonOrTheNoticeAtTheInboxHeader) {
    MakePane();
    core::FireNamedEvent("UI_NEWINBOXITEM", ArgList());
    Settle();
    EXPECT_EQ(balloons_, (std::vector<std::string>{"1000 " + std::string(LoadTarvoString(6207)) + " 10000"}));

    in_front_ = true;
    core::FireNamedEvent("UI_NEWINBOXITEM", ArgList());
    ASSERT_TRUE(gui_test::PumpUntil([&] {
        auto* notice = dynamic_cast<CPPToolTip*>(pane_->TEST_InboxNotice());
        return notice && notice->IsShown();
    }));
    EXPECT_EQ(balloons_.size(), 1u);
}

// The same pane over a running database.
class ContactPaneDatabaseGui : public ContactPaneGui {
  protected:
    void SetUp() override {
        ASSERT_EQ(1, OpenDatabase(dir_.path(), true));
        ASSERT_TRUE(StartDBDispatchers());
        ContactPaneGui::SetUp();
    }
    void TearDown() override {
        ContactPaneGui::TearDown();
        g_DBDispatch.Stop();
        g_LiveDB.Disconnect();
    }
    testsupport::TempDir dir_;
};

// A look at a contact's album stores its count from a copy of the album's live row: the row
// may be replaced by the contact's next answer (which frees it) before the database thread,
// held here on a gate, gets to the store.
TEST_F(ContactPaneDatabaseGui, ALookAtAnAlbumStoresItsCountEvenWhenTheLiveRowIsReplacedMeanwhile) {
    AnnaWithTwoAlbums();
    {
        CLiveObject* object = nullptr;
        ASSERT_TRUE(GetGlobalCollection(2)->Lookup(GuidKey::FromText(Id(1001)), &object));
        ASSERT_TRUE(g_LiveDB.InsertRow(static_cast<CLiveAlbumObject*>(object)->GetData<CT_AlbumInfo>()));
        object->Release();
    }
    core::OsEvent gate, entered;
    ASSERT_TRUE(g_DBDispatch.Post(new dbtest::GateCmd(&gate, &entered)));
    entered.Wait();
    pane_->MarkAlbumLookedAt(Id(1001));
    EXPECT_EQ(Views(1), 1);
    // The contact's answer replaces the row; the one the look changed is freed.
    ChangeAlbum(1, [](CT_AlbumInfo& row) {
        row.AI_AlbumNa.SetValue("Summer again");
        row.AI_AlbumAc.value = 0;
    });
    gate.Set();
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(testsupport::QueryFile(dir_.path() + "/tarvo.db",
                                     "SELECT AI_AlbumAc FROM AlbumInfo WHERE AI_AlbumGU = '" + Id(1001) + "'"),
              "1");
    EXPECT_EQ(testsupport::QueryFile(dir_.path() + "/tarvo.db",
                                     "SELECT AI_AlbumNa FROM AlbumInfo WHERE AI_AlbumGU = '" + Id(1001) + "'"),
              "Summer")
        << "what was looked at, not what replaced it";
}

}  // namespace contact_pane_gui
