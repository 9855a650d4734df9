// The history dialogs and the private-access dialog under Xvfb, over a real database: what
// each shows, Clear History, the invitation tree's on-demand loading, links and notices, the
// package scripts' exports and the clear question.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <map>
#include <string>
#include <vector>

#include "controls/controls_test_util.h"
#include "controls/dialog/message_boxes.h"
#include "controls/lists/custom_list.h"
#include "controls/static_pic.h"
#include "core/arg_list.h"
#include "core/global_collections.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "database/db_contacts.h"
#include "database/db_generic_cmds.h"
#include "database/db_history.h"
#include "database/db_invites.h"
#include "database/db_social_test_support.h"
#include "dialogs/history/album_history_dlg.h"
#include "dialogs/history/history_launch.h"
#include "dialogs/history/image_history_dlg.h"
#include "dialogs/history/invite_history_dlg.h"
#include "dialogs/history/subscribers_dlg.h"
#include "dialogs/launcher.h"
#include "dialogs/model/history/invite_history_rules.h"
#include "net/net_addresses.h"
#include "services/contacts.h"
#include "services/packages/package_script.h"
#include "services/view_history.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace history_dialogs_gui_test {

constexpr const char* kAnna = "A0000000000000000000000000000001";
constexpr const char* kBert = "B0000000000000000000000000000002";
constexpr const char* kCarol = "CA401000000000000000000000000003";  // no contact of the user's
constexpr const char* kAlbum = "AB000000000000000000000000000001";
constexpr const char* kPicture = "F1000000000000000000000000000001";
constexpr const char* kGonePicture = "F2000000000000000000000000000002";

// What the list shows in a cell (it asks the same rows when it paints).
std::string Cell(dialogs::CHistoryList* list, long row, int column) { return list->RowText(row, column); }

void Shot(wxWindow* dlg, const char* name) {
    // The condition stays false, so this only handles events until the limit of 150 runs out and
    // lets the window paint before it is captured.
    gui_test::PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(dlg, name))) << name;
}

class HistoryDialogs : public dbsocial::SocialDBTest {
  protected:
    void SetUp() override {
        SocialDBTest::SetUp();
        ASSERT_TRUE(CreateGlobalCollections());
        // Confirming is on by default, as 1. The option lives in the fixture's own set, so a test
        // that turns the question off does not affect the next one.
        options_.RegisterInt("HistoryDeleteConfirm", "Application", 1, false);
        services::HistoryDialogs d;
        // The callback captures the fixture. TearDown therefore registers an empty set of dialogs
        // before options_ is destroyed.
        d.confirm_delete = [this] { return dialogs::ConfirmHistoryDeleteQuestion(nullptr, &options_); };
        services::RegisterHistoryDialogs(d);
    }
    void TearDown() override {
        services::RegisterHistoryDialogs({});
        // A test may have installed an opener that refers to its own local variables, which are
        // gone by now.
        SetUrlOpener(nullptr);
        DestroyGlobalCollections();
        SocialDBTest::TearDown();
    }
    // Writes the row to the database only. The contact collection does not know it until
    // LoadContacts runs, so a test adds its contacts first and loads them once. CB_ThemToM is
    // "0003" for each; tests vary the other direction through me_to_them.
    void AddContact(const char* guid, const char* name, const char* me_to_them = "0003") {
        CT_ContactBaseInfo row;
        row.CB_UserGUI.SetValue(guid);
        row.CB_Usernam.SetValue(name);
        row.CB_MeToThe.SetValue(me_to_them);
        row.CB_ThemToM.SetValue("0003");
        ASSERT_EQ(1, DBSimpleAdd(&row));
    }
    void LoadContacts() {
        // Emptied first, so that calling this again does not leave earlier contacts in the
        // collection. The wait for the queue makes sure the fetch is finished before a dialog
        // reads from it.
        g_pContactCollection->RemoveAll();
        ASSERT_TRUE(DBFetchContacts(g_pContactCollection));
        ASSERT_TRUE(DBWaitForQueue());
    }
    // The resolution and the description are the same pattern for each picture, and the tests
    // expect them back as "640 by 480" and "About " with the file name. The size is the part a
    // test chooses; 0 is used for a picture whose file is gone.
    void AddPicture(const char* guid, const char* name, int size) {
        CT_FileInfo row;
        row.FI_FileGUI.SetValue(guid);
        row.FI_Name.SetValue(name);
        row.FI_Size.value = size;
        row.FI_ResX.value = 640;
        row.FI_ResY.value = 480;
        row.FI_Date.SetValue("20240101 08:00:00");
        row.FI_Descrip.SetValue(std::string("About ") + name);
        ASSERT_EQ(1, DBSimpleAdd(&row));
    }
    CLiveOption options_;
};

// ---- the scripts' exports and the clear question ----------------------------------------

TEST_F(HistoryDialogs, PackageStepOpensTheInvitationHistoryAndTheClearQuestionAsks) {
    // The launcher is what opens the dialogs, the registration connects them to the history
    // service, and the built-in exports let a package script reach them by name. All three have to
    // be in place before an export is called.
    dialogs::CDialogLauncher launcher;
    mainwnd::SetDialogLauncher(&launcher);
    dialogs::RegisterHistoryDialogs();
    services::RegisterBuiltInScriptExports();
    {
        gui_test::ModalScript script;
        // Answers are queued before the call because the call does not return until its modal
        // dialog is closed.
        script.Answer(IDOK);
        services::ScriptExport call;
        ASSERT_TRUE(services::FindScriptExport("KVAction_Call", &call));
        // KVAction_Call is handed the name of another export as a text argument and runs it. The
        // test goes both ways, through this call and through the export itself, so one dialog for
        // each makes the two that are expected.
        services::ScriptArg name;
        name.kind = services::kArgText;
        name.text = "_InviteHistory";
        call("", {name});
        services::ScriptExport invite_history;
        ASSERT_TRUE(services::FindScriptExport("_InviteHistory", &invite_history));
        script.Answer(IDOK);
        EXPECT_EQ(0, invite_history("", {}));
        ASSERT_EQ(2u, script.seen().size());
        EXPECT_EQ("History", script.seen()[0].title);
        EXPECT_EQ(0, script.unexpected());
    }
    // Has to happen while the launcher, a local of this test, still exists.
    dialogs::UnregisterHistoryDialogs();
    mainwnd::SetDialogLauncher(nullptr);

    // The question: No keeps the history; Yes with "do not ask again" clears and stops asking.
    services::HistoryDialogs d;
    // The history dialogs have just been unregistered, so the question is registered once more,
    // again with the fixture's own options.
    d.confirm_delete = [this] { return dialogs::ConfirmHistoryDeleteQuestion(nullptr, &options_); };
    services::RegisterHistoryDialogs(d);
    gui_test::ModalScript script;
    script.Answer(IDNO);
    EXPECT_EQ(0, services::ConfirmHistoryDelete());
    script.Act([](wxDialog* dlg) {
        // The cast checks that the question is the kind with a check box. The box has to be ticked
        // before Yes is clicked, since the click closes the dialog.
        auto* box = dynamic_cast<CYesNoWarnDlg*>(dlg);
        ASSERT_NE(box, nullptr);
        box->GetCheckBox()->SetValue(true);
        controls_test::ClickButton(dlg, IDYES);
    });
    EXPECT_EQ(1, services::ConfirmHistoryDelete());
    std::uint32_t ask = 1;
    ASSERT_TRUE(options_.GetInt("HistoryDeleteConfirm", &ask));
    EXPECT_EQ(0u, ask);
    EXPECT_EQ(1, services::ConfirmHistoryDelete());  // nobody asked
    // Three confirmations were asked for but only two dialogs appeared: No, then Yes with the box
    // ticked. The third was answered with 1 from the stored option, without a dialog.
    EXPECT_EQ(2u, script.seen().size());
    EXPECT_EQ(0, script.unexpected());
}

// ---- album history ------------------------------------------------------------------------

TEST_F(HistoryDialogs, AlbumHistoryListsViewersAndClearsWithYes) {
    CT_AlbumInfo album;
    album.AI_AlbumGU.SetValue(kAlbum);
    album.AI_AlbumNa.SetValue("Holiday");
    album.AI_AlbumDe.SetValue("Beach days");
    ASSERT_EQ(1, DBSimpleAdd(&album));
    AddContact(kAnna, "anna");
    AddContact(kBert, "bert");
    LoadContacts();
    // Anna viewed on 1 May and bert on 2 May, so the two sort orders differ: anna is first as the
    // dialog opens, bert once the latest view decides.
    ASSERT_EQ(1, DBRecordAlbumActivity(kAnna, kAlbum, "20240501 10:00:00", database::kActionViewed));
    ASSERT_EQ(1, DBRecordAlbumActivity(kBert, kAlbum, "20240502 10:00:00", database::kActionViewed));
    // A picture view by the same member, there to show that clearing the album history does not
    // touch it.
    ASSERT_EQ(1, DBRecordPictureActivity(kAnna, kPicture, "20240502 10:00:00", database::kActionViewed));

    CAlbumHistoryDlg dlg(nullptr);
    // The dialog is created without a modal loop, so the test can call it directly. A script is
    // needed only for the question that ClearHistory puts up.
    ASSERT_TRUE(dlg.CreateDialog());
    dlg.Show();
    ASSERT_EQ(1, dlg.GetAlbumList()->GetItemCount());
    EXPECT_EQ("Holiday", Cell(dlg.GetAlbumList(), 0, 1));
    EXPECT_FALSE(Cell(dlg.GetAlbumList(), 0, 2).empty());  // the latest view date
    ASSERT_EQ(2, dlg.GetViewerList()->GetItemCount());
    EXPECT_EQ("anna", Cell(dlg.GetViewerList(), 0, 1));
    dlg.ChangeSort(dialogs::history::kSortByLatestView);
    EXPECT_EQ("bert", Cell(dlg.GetViewerList(), 0, 1));
    EXPECT_EQ("2", std::string(dlg.FindWindow(IDC_HISTORY_VIEWER_COUNT)->GetLabel().utf8_str()));
    EXPECT_TRUE(dlg.FindWindow(IDC_HISTORY_CLEAR)->IsEnabled());
    EXPECT_TRUE(dlg.IsSubscribed());
    Shot(&dlg, "album_history");

    gui_test::ModalScript script;
    script.Answer(IDYES);
    dlg.ClearHistory();
    EXPECT_EQ(1u, script.seen().size());
    // Yes has to empty the albums, the viewers and the pictures in the open dialog as well as the
    // table, and with nothing left to clear the button goes grey.
    EXPECT_EQ(0, dlg.GetAlbumList()->GetItemCount());
    EXPECT_EQ(0, dlg.GetViewerList()->GetItemCount());
    EXPECT_EQ(0, dlg.GetPictures().ShownCount());
    EXPECT_FALSE(dlg.FindWindow(IDC_HISTORY_CLEAR)->IsEnabled());
    EXPECT_EQ(0, Count("ShrActive WHERE ACType = '0009'"));
    EXPECT_EQ(1, Count("ShrActive WHERE ACType = '0001'"));  // picture history stays
    dlg.Destroy();
}

// ---- picture history ----------------------------------------------------------------------

TEST_F(HistoryDialogs, PictureHistoryShowsViewsAndDownloadsInBothListsAndKeepsThemOnNotices) {
    AddPicture(kPicture, "beach.jpg", 2048);
    AddPicture(kGonePicture, "gone.jpg", 0);
    AddContact(kAnna, "anna");
    LoadContacts();
    // Two views and one download by anna, all with the same time. They have to be counted as three
    // separate events, not merged because member, picture and date agree.
    for (const char* action : {database::kActionViewed, database::kActionViewed, database::kActionDownloaded}) {
        ASSERT_EQ(1, DBRecordPictureActivity(kAnna, kPicture, "20240501 10:00:00", action));
    }
    ASSERT_EQ(1, DBRecordPictureActivity(kAnna, kGonePicture, "20240401 10:00:00", database::kActionViewed));
    // Carol, no contact, found the picture in a public search and downloaded it; her comment in
    // the inbox carries the names the service gave for her.
    ASSERT_EQ(1, DBRecordPictureActivity(kCarol, kPicture, "20240503 10:00:00", database::kActionDownloaded));
    // Carol has no contact row, so her alias can only be found through this comment, which is
    // matched to her by the id in INCLGuid.
    CT_InBox comment;
    comment.INUni.SetValue("1E000000000000000000000000000001");
    comment.INCLGuid.SetValue(kCarol);
    comment.INUName.SetValue("carol");
    comment.INAlias.SetValue("Carol");
    ASSERT_EQ(1, DBSimpleAdd(&comment));

    CImageHistoryDlg dlg(nullptr);
    ASSERT_TRUE(dlg.CreateDialog());
    dlg.Show();
    dialogs::CHistoryList* pictures = dlg.GetPictureList();
    ASSERT_EQ(2, pictures->GetItemCount());
    EXPECT_EQ("beach.jpg", Cell(pictures, 0, 1));
    // The totals cover all members: anna's two views and one download, plus carol's one download,
    // make 2 and 2.
    EXPECT_EQ("Views: 2 | Downloads: 2", Cell(pictures, 0, 3));
    // Every member the totals count is a viewer: anna, and carol under her name.
    dialogs::CHistoryList* viewers = dlg.GetViewerList();
    ASSERT_EQ(2, viewers->GetItemCount());
    // Collected in a map by name, since the order of the viewers is not what is checked here. The
    // names must differ, or one row would overwrite another.
    std::map<std::string, std::string> counts_by_viewer;
    for (long row = 0; row < viewers->GetItemCount(); ++row) counts_by_viewer[Cell(viewers, row, 1)] = Cell(viewers, row, 3);
    EXPECT_EQ((std::map<std::string, std::string>{{"anna", "Views: 2 | Downloads: 1"}, {"Carol", "Views: 0 | Downloads: 1"}}),
              counts_by_viewer);
    EXPECT_EQ("About beach.jpg", dlg.DetailText(IDC_HISTORY_DESCRIPTION));
    EXPECT_EQ("640 by 480", dlg.DetailText(IDC_IMAGE_HISTORY_RESOLUTION));
    EXPECT_EQ("2", dlg.DetailText(IDC_HISTORY_VIEWER_COUNT));
    Shot(&dlg, "picture_history");

    // A picture whose file is gone says so instead of keeping the previous picture's details.
    dlg.SelectPicture(1);
    // The row of this picture still stores 640 by 480, but its size is 0. Both fields have to fall
    // back together, so the resolution is not shown just because the row has one.
    EXPECT_EQ("(Not available)", dlg.DetailText(IDC_IMAGE_HISTORY_SIZE));
    EXPECT_EQ("(Not available)", dlg.DetailText(IDC_IMAGE_HISTORY_RESOLUTION));

    // A new view while open: the notice rewrites the row from the counts the dialog showed.
    ASSERT_EQ(1, DBRecordPictureActivity(kAnna, kPicture, "20240502 10:00:00", database::kActionViewed));
    // The text after the notice is the same as before it, so a marker is put into the cell first.
    // Only its disappearance shows that the notice has rewritten the row.
    pictures->SetRowText(0, 3, "stale");
    ArgList notice;
    // The order matters: the kind of notice, then the picture, then the member who viewed it.
    for (const char* text : {"IMAGE_Notification", kPicture, kAnna}) notice.PushOwnedText(text);
    ASSERT_TRUE(core::FireNamedEvent("IMAGE_UPDATE_NOTIFICATION", notice));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Cell(pictures, 0, 3) != "stale"; }));
    // A third view is in the database by now, yet the cell says 2: the notice makes the row be
    // written again from the counts already held, without reading them anew.
    EXPECT_EQ("Views: 2 | Downloads: 2", Cell(pictures, 0, 3));

    // Most popular: views and downloads together.
    dlg.ChangeSort(dialogs::history::kSortByPopularity);
    // Beach.jpg has 2 views and 2 downloads, 4 together, against a single view of gone.jpg.
    EXPECT_EQ("beach.jpg", Cell(pictures, 0, 1));
    controls_test::ClickButton(&dlg, IDOK);
    EXPECT_FALSE(dlg.IsSubscribed());
    dlg.Destroy();
}

// ---- invitation history -------------------------------------------------------------------

class InviteHistory : public HistoryDialogs {
  protected:
    // The album name is made from the status, and the type defaults to "0000"; the one batch
    // seeded with "0001" is expected to show the private icon.
    void AddBatch(const char* guid, const char* date, const char* status, const char* url, const char* type = "0000") {
        CT_InviteBatch b;
        b.IBBGUID.SetValue(guid);
        b.IBDate.SetValue(date);
        b.IBStatus.SetValue(status);
        b.IBIType.SetValue(type);
        b.IBAName.SetValue(std::string("Album ") + status);
        b.IBWebURL.SetValue(url);
        ASSERT_EQ(1, DBAddInviteRow(&b));
    }
    // Each invitation gets the same address, member id and sent count. The type decides how the
    // row is shown: "0001" by name and mail address, "0002" as a member.
    void AddInvite(const char* batch, const char* guid, const char* type, const char* name, int views = 0) {
        CT_InviteRecord r;
        r.IRBGUID.SetValue(batch);
        r.IRIGUID.SetValue(guid);
        r.IRType.SetValue(type);
        r.IRName.SetValue(name);
        r.IREmail.SetValue("x@example.org");
        r.IRUGUID.SetValue(kAnna);
        r.IRStatSE.value = 1;
        r.IRStatWV.value = views;
        r.IRStatDT.SetValue("20240301 10:00:00");
        ASSERT_EQ(1, DBAddInviteRow(&r));
    }
    void Seed() {
        // Three batches, deliberately not stored in date order. By date, newest first, they are
        // the second (March), the third (February) and the first (January), so the first batch
        // ends up at root position 2. They hold one, no and two invitations.
        AddBatch("BA000000000000000000000000000001", "20240101 10:00:00", "0002", "https://example.org/web/1", "0001");
        AddBatch("BA000000000000000000000000000002", "20240301 10:00:00", "0003", "https://example.org/web/2");
        AddBatch("BA000000000000000000000000000003", "20240201 10:00:00", "0002", "file:///etc/passwd");
        AddInvite("BA000000000000000000000000000001", "1A000000000000000000000000000001", "0002", "anna");
        AddInvite("BA000000000000000000000000000001", "1A000000000000000000000000000002", "0001", "Bo", 3);
        AddInvite("BA000000000000000000000000000002", "2A000000000000000000000000000001", "0001", "");
    }
    controls::TreeItemId BatchItem(CInviteHistTreeDlg& dlg, const char* guid) {
        // Looks through the root rows by batch id, since their position depends on the dates. Ten
        // is more than the three seeded batches; positions without a batch give null and are
        // skipped, and kTreeNone means it was not found.
        for (int n = 0; n < 10; ++n) {
            const controls::TreeItemId item = dlg.GetTree()->GetNthRootItem(n);
            if (CT_InviteBatch* b = dlg.BatchOf(item); b && b->IBBGUID.Value() == guid) return item;
        }
        return controls::kTreeNone;
    }
    std::string Text(CInviteHistTreeDlg& dlg, controls::TreeItemId item, int column) {
        return dlg.GetTree()->GetItemRecord(item)->GetColumnText(column);
    }
};

TEST_F(InviteHistory, BatchesNewestFirstInvitationsReadOnceAndEveryRowDrawsItsIcon) {
    Seed();
    CInviteHistTreeDlg dlg(nullptr);
    ASSERT_TRUE(dlg.CreateDialog());
    dlg.Show();
    CNewTreeListCtrl* tree = dlg.GetTree();
    const controls::TreeItemId newest = tree->GetNthRootItem(0);
    // The newest batch is the one with status "0003", shown as expired. Batches with status "0002"
    // get a link text instead, which starts with ":://" until the link has been opened.
    EXPECT_EQ("Web album expired", Text(dlg, newest, 2));
    const controls::TreeItemId first = BatchItem(dlg, "BA000000000000000000000000000001");
    EXPECT_EQ(first, tree->GetNthRootItem(2));
    EXPECT_EQ(":://View web album", Text(dlg, first, 2));
    EXPECT_EQ(dialogs::history::kIconPrivateBatch, tree->GetItemImage(first));

    // The first (selected) batch read its invitations; the others still show "N/A".
    ASSERT_EQ(1u, tree->GetChildren(newest).size());
    EXPECT_FALSE(dlg.IsPlaceholder(tree->GetChildren(newest)[0]));
    ASSERT_EQ(1u, tree->GetChildren(first).size());
    EXPECT_TRUE(dlg.IsPlaceholder(tree->GetChildren(first)[0]));

    // Expanding twice reads once: an invitation stored in between does not appear.
    EXPECT_TRUE(tree->Expand(first));
    ASSERT_EQ(2u, tree->GetChildren(first).size());
    // The database now has three invitations for this batch. The tree still shows two after the
    // second expansion, which proves that the rows came from the first reading.
    AddInvite("BA000000000000000000000000000001", "1A000000000000000000000000000003", "0002", "carl");
    tree->Collapse(first);
    EXPECT_TRUE(tree->Expand(first));
    EXPECT_EQ(2u, tree->GetChildren(first).size());
    for (controls::TreeItemId child : tree->GetChildren(first)) {
        const CT_InviteRecord* invite = dlg.InviteOf(child);
        ASSERT_NE(invite, nullptr);
        if (invite->IRType.Value() == "0001") {
            EXPECT_EQ("  Bo (x@example.org)", Text(dlg, child, 1));
            // The 3 is the web view count stored with this invitation; the other invitations were
            // stored with none.
            EXPECT_EQ("Web views: 3", Text(dlg, child, 2));
            EXPECT_EQ(dialogs::history::kIconEmail, tree->GetItemImage(child));
        } else {
            EXPECT_EQ(dialogs::history::kIconMemberOffline, tree->GetItemImage(child));
        }
    }

    // Every row's icon is drawn: each row differs from the same row painted without icons.
    tree->Expand(newest);
    tree->Expand(tree->GetNthRootItem(1));  // nothing to read: its placeholder shows
    const int rows = 7;  // three batches, their two, one and no invitations, one placeholder
    const int height = tree->GetRowHeight();
    // Paints the rows into a bitmap at the width the tree has now. Both pictures are made by this
    // one function, so they can differ only in the icons.
    auto paint = [&] {
        const int width = tree->GetClientSize().GetWidth();
        return controls_test::PaintOffScreen(width, rows * height,
                                             [&](wxDC& dc) { tree->PaintRows(dc, 0, rows, width); });
    };
    const wxImage with_icons = paint();
    wxImageList* images = tree->GetImageList();
    tree->SetImageList(nullptr);
    const wxImage without = paint();
    // The list is put back before the screenshot, which should show the icons.
    tree->SetImageList(images);
    for (int row = 0; row < rows; ++row) {
        int differing = 0;
        for (int x = 0; x < with_icons.GetWidth(); ++x) {
            for (int y = row * height; y < (row + 1) * height; ++y) {
                // Each pixel adds at most 1, whichever of its colours differ. More than 20
                // differing pixels are required in each row, so an icon missing from one row is
                // not hidden by those in the others.
                differing += with_icons.GetRed(x, y) != without.GetRed(x, y) ||
                             with_icons.GetGreen(x, y) != without.GetGreen(x, y) ||
                             with_icons.GetBlue(x, y) != without.GetBlue(x, y);
            }
        }
        EXPECT_GT(differing, 20) << "row " << row;
    }
    Shot(&dlg, "invitation_history");
    dlg.Destroy();
}

TEST_F(InviteHistory, LinkCellsOpenOnlyPublishedWebAddressesAndNoticesRewriteRows) {
    Seed();
    std::vector<std::string> opened;
    // Links are collected instead of being opened, and true reports each as opened. The vector has
    // to outlive the opener, which TearDown removes.
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    CInviteHistTreeDlg dlg(nullptr);
    ASSERT_TRUE(dlg.CreateDialog());
    const controls::TreeItemId published = BatchItem(dlg, "BA000000000000000000000000000001");
    const controls::TreeItemId expired = BatchItem(dlg, "BA000000000000000000000000000002");
    const controls::TreeItemId local_file = BatchItem(dlg, "BA000000000000000000000000000003");

    dlg.OnCellClick(1, published);  // not the status column
    EXPECT_TRUE(opened.empty());
    dlg.OnCellClick(2, published);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ("https://example.org/web/1", opened[0]);
    // Opening the link turns the mark in front of the text from ":://" to "//::", and the status
    // in the database goes from "0002" to "1002", so the visit is remembered after the dialog
    // closes.
    EXPECT_EQ("//::View web album", Text(dlg, published, 2));
    CT_InviteBatch stored;
    ASSERT_EQ(1, DBGetBatchInvite("BA000000000000000000000000000001", &stored));
    EXPECT_EQ("1002", stored.IBStatus.Value());
    dlg.OnCellClick(2, published);  // opened again, nothing else changes
    EXPECT_EQ(2u, opened.size());
    // Each of the two batches fails for one reason only: the first has a web address but has
    // expired, the second has the published status but a file: address. Neither may be opened.
    dlg.OnCellClick(2, expired);
    dlg.OnCellClick(2, local_file);
    EXPECT_EQ(2u, opened.size());

    // Notices: a publish and an expiry rewrite their batch, a view re-reads the invitation.
    auto fire = [](std::vector<std::string> texts) {
        ArgList list;
        for (const std::string& t : texts) list.PushOwnedText(t);
        ASSERT_TRUE(core::FireNamedEvent("INVITE_UPDATE_NOTIFICATION", list));
    };
    // The texts are the kind of notice, the batch and its new status. The row is rewritten from
    // the event loop, so each notice is followed by a wait for the expected text.
    fire({"SCA_InviteExpiryNotification", "BA000000000000000000000000000003", "0003"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Text(dlg, local_file, 2) == "Web album expired"; }));
    // The id comes in small letters while the stored one has capitals, so the batch must be found
    // regardless of case.
    fire({"SCA_InvitePublishNotification", "ba000000000000000000000000000002", "0002"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Text(dlg, expired, 2) == ":://View web album"; }));
    // This is the newest batch, whose invitation was read when the dialog opened. Its child is
    // therefore a real row and not a placeholder.
    const controls::TreeItemId invite = dlg.GetTree()->GetChildren(expired)[0];
    CT_InviteRecord row;
    ASSERT_EQ(1, DBGetInvite("2A000000000000000000000000000001", &row));
    // The count is changed in the database behind the dialog's back. The notice itself carries
    // only the id and a date, so the 5 can reach the row only if the invitation is read again.
    row.IRStatPV.value = 5;
    ASSERT_EQ(1, DBUpdateInvite(&row));
    fire({"SCA_InviteViewNotification", "2A000000000000000000000000000001", "20240601 12:00:00"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Text(dlg, invite, 2) == "Tarvo views: 5"; }));
    EXPECT_FALSE(Text(dlg, invite, 0).empty());

    // Clear History asks; Yes empties the tree and the tables.
    gui_test::ModalScript script;
    script.Answer(IDYES);
    dlg.ClearHistory();
    EXPECT_EQ(controls::kTreeNone, dlg.GetTree()->GetNthRootItem(0));
    EXPECT_EQ(0, Count("InvBatch"));
    EXPECT_EQ(0, Count("InvRecord"));
    EXPECT_FALSE(dlg.FindWindow(IDC_HISTORY_CLEAR)->IsEnabled());
    dlg.Destroy();
}

// What the database refuses to delete is shown again rather than hidden.
TEST_F(InviteHistory, AFailedClearReadsTheTreeAgain) {
    Seed();
    CInviteHistTreeDlg dlg(nullptr);
    ASSERT_TRUE(dlg.CreateDialog());
    // Broken after the dialog has read its batches, so the tree is filled and only the deletion
    // fails.
    BreakTable("InvRecord");
    gui_test::ModalScript script;
    script.Answer(IDYES);
    dlg.ClearHistory();
    EXPECT_EQ(1u, script.seen().size());
    // Position 2 exists only if all three batches are back in the tree. The batch table is
    // complete as well, although only the invitation table was broken, so a failed clear must not
    // delete half of the history.
    EXPECT_NE(controls::kTreeNone, dlg.GetTree()->GetNthRootItem(2));
    EXPECT_EQ(3, Count("InvBatch"));
    EXPECT_TRUE(dlg.FindWindow(IDC_HISTORY_CLEAR)->IsEnabled());
    dlg.Destroy();
}

// ---- private access -----------------------------------------------------------------------

TEST_F(HistoryDialogs, SubscribersYesRevokesNoKeeps) {
    // The third argument decides who is listed: anna and bert have "0002" towards them, carl has
    // "0003".
    AddContact(kAnna, "anna", "0002");
    AddContact(kBert, "bert", "0002");
    AddContact("C0000000000000000000000000000003", "carl", "0003");
    LoadContacts();
    CManageSubscribersDlg dlg(nullptr);
    int revokes = 0;
    // Replaces the revoking itself, so the test can count the calls, but still changes the stored
    // contact as a real one would have to. The result of ChangeContact tells the dialog whether it
    // worked.
    dlg.revoke = [&](const std::string& guid) {
        ++revokes;
        return ChangeContact(
            guid,
            [](CT_ContactBaseInfo& row) {
                row.CB_MeToThe.SetValue("0001");
                return true;
            },
            0, false);
    };
    ASSERT_TRUE(dlg.CreateDialog());
    dlg.Show();
    ASSERT_EQ(2u, dlg.GetList()->GetCount());  // carl has no private access
    Shot(&dlg, "private_access");
    EXPECT_FALSE(dlg.FindWindow(IDC_SUBSCRIBERS_REVOKE)->IsEnabled());
    // Selecting from code sends no event in wxWidgets, so RevokeSelected has to take the member
    // from the list's current selection.
    dlg.GetList()->SetSelection(1);
    EXPECT_EQ(kBert, dlg.GuidAt(1));

    gui_test::ModalScript script;
    // One answer for each of the two calls below. After No the list and its selection stay as they
    // were, so the second call asks about bert again and Yes revokes him.
    script.Answer(IDNO).Answer(IDYES);
    dlg.RevokeSelected();
    EXPECT_EQ(0, revokes);
    EXPECT_EQ(2u, dlg.GetList()->GetCount());
    dlg.RevokeSelected();
    EXPECT_EQ(1, revokes);
    ASSERT_EQ(1u, dlg.GetList()->GetCount());
    EXPECT_EQ(kAnna, dlg.GuidAt(0));
    CT_ContactBaseInfo bert;
    ASSERT_TRUE(ReadContact(kBert, &bert));
    EXPECT_EQ("0001", bert.CB_MeToThe.Value());
    // Only the user's side of the relationship changes; what bert allows the user is left as it
    // was.
    EXPECT_EQ("0003", bert.CB_ThemToM.Value());
    dlg.Destroy();
}

}  // namespace history_dialogs_gui_test
