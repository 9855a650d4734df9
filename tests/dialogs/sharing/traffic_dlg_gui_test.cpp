// The traffic monitor under Xvfb over a stand-in for the sharing services' transfers.
#include "dialogs/sharing/traffic_dlg.h"

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "controls/lists/custom_list.h"
#include "support/fake_traffic_source.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace traffic_dlg_gui_test {

using dialogs::TransferKind;

// Transfers of peer P1 show as Anna's; other peers are unknown.
std::shared_ptr<testsupport::FakeTrafficSource> MakeTransfers() {
    auto transfers = std::make_shared<testsupport::FakeTrafficSource>();
    transfers->contact_name = [](const std::string& peer) { return peer == "P1" ? "Anna" : "(Unknown Contact)"; };
    return transfers;
}

// Ends the modal dialog when the scripted step is left, also by a failed ASSERT.
struct Ending {
    explicit Ending(wxDialog* d) : dialog(d) {}
    ~Ending() {
        if (dialog->IsModal()) dialog->EndModal(IDCANCEL);
    }
    wxDialog* dialog;
};

TEST(TrafficDlg, ListsColoursSortsAndCancelsByKindWritingOnlyWhatChanged) {
    auto transfers = MakeTransfers();
    const std::string down(32, 'A'), up(32, 'B'), web(32, 'C');
    transfers->downloads[down] = testsupport::FakeTransfer("P1", "beach.jpg", 1536, 2048);
    transfers->uploads[up] = testsupport::FakeTransfer("P1", "dunes.jpg", 0, 0);
    transfers->hosted[web] = {2, 3, 8, 512, "Summer album"};
    std::vector<bool> cancel_offered;
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        auto* dlg = static_cast<CManageTrafficDlg*>(d);
        CCustomListCtrl* list = dlg->GetList();
        ASSERT_EQ(list->GetItemCount(), 3);
        // Status ascending: the upload, the download, the hosted upload.
        EXPECT_EQ(list->GetItemText(0, 0), "dunes.jpg");
        EXPECT_EQ(list->GetItemText(1, 1), "Anna");
        EXPECT_EQ(list->GetItemText(1, 2), "Downloading (1 KB of 9 KB)");
        EXPECT_EQ(list->GetItemText(1, 3), "2.00 KB/s");
        EXPECT_EQ(list->GetItemText(1, 4), "00:00:04");
        EXPECT_EQ(list->GetItemText(2, 2), "Preparing pictures (3 of 8)");
        EXPECT_EQ(list->GetItemText(2, 4), "N/A");
        const wxColour blue(0x80, 0x80, 0xFF), green(0, 0x80, 0);
        EXPECT_EQ(list->GetItemTextColour(0), blue);
        EXPECT_EQ(list->GetItemTextColour(1), green);
        EXPECT_EQ(list->GetItemTextColour(2), blue);

        // Ticks over unchanged transfers write nothing.
        const long writes = dlg->CellWrites();
        dlg->Tick();
        dlg->Tick();
        EXPECT_EQ(dlg->CellWrites(), writes);
        // Between ticks one upload ends, a download progresses and one starts.
        transfers->uploads.clear();
        transfers->downloads[down].bytes_done = 5120;
        transfers->downloads[std::string(32, 'D')] = testsupport::FakeTransfer("P1", "cliff.jpg", 0, 0);
        transfers->downloads[std::string(32, 'D')].state = 2;
        dlg->Tick();
        ASSERT_EQ(list->GetItemCount(), 3);
        EXPECT_EQ(list->GetItemText(0, 2), "Downloading (5 KB of 9 KB)");
        EXPECT_EQ(list->GetItemText(1, 0), "cliff.jpg");
        EXPECT_EQ(list->GetItemText(1, 2), "Queued");
        EXPECT_EQ(list->GetItemTextColour(0), green);
        EXPECT_EQ(list->GetItemTextColour(2), blue);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < dialogs::kTrafficColumns; ++c)
                EXPECT_EQ(std::string(list->GetItemText(r, c).utf8_str()), dlg->Table().rows()[r].cells[c]) << r << c;

        // A second click on Status turns the order round; Name sorts ascending.
        dlg->SortByColumn(2);
        EXPECT_EQ(list->GetItemText(0, 0), "Summer album");
        dlg->SortByColumn(0);
        EXPECT_EQ(list->GetItemText(0, 0), "beach.jpg");
        d->Refresh();
        d->Update();
        gui_test::PumpUntil([] { return false; }, 150);
        EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(dlg, "traffic-monitor")));

        // Cancel: grey without a selection; with one, each selected row by its kind.
        dlg->track_menu = [&](wxMenu& menu) {
            cancel_offered.push_back(menu.IsEnabled(ID_TRAFFIC_CANCEL));
            return menu.IsEnabled(ID_TRAFFIC_CANCEL) ? ID_TRAFFIC_CANCEL : 0;
        };
        wxContextMenuEvent click(wxEVT_CONTEXT_MENU, IDC_TRAFFIC_LIST);
        click.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(click);
        EXPECT_FALSE(dlg->CanCancel());
        list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // beach.jpg, a download
        list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // the hosted upload
        list->GetEventHandler()->ProcessEvent(click);
        // The selection follows its transfers when a tick moves rows.
        transfers->downloads.erase(std::string(32, 'D'));
        dlg->Tick();
        EXPECT_EQ(list->GetSelectedItemCount(), 2);
        d->EndModal(IDOK);
    });
    CManageTrafficDlg dlg(nullptr, transfers);
    dlg.DoModal();
    EXPECT_EQ(cancel_offered, (std::vector<bool>{false, true}));
    EXPECT_EQ(transfers->cancelled, (std::vector<std::pair<TransferKind, std::string>>{{TransferKind::kDownload, down},
                                                                                       {TransferKind::kHosted, web}}));
}

// A real right press on the selected row opens the Cancel menu once, for that row.
TEST(TrafficDlg, OneRightClickOpensOneMenu) {
    auto transfers = MakeTransfers();
    const std::string down(32, 'A');
    transfers->downloads[down] = testsupport::FakeTransfer("P1", "beach.jpg", 1536, 2048);
    int menus = 0;
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        auto* dlg = static_cast<CManageTrafficDlg*>(d);
        CCustomListCtrl* list = dlg->GetList();
        ASSERT_EQ(list->GetItemCount(), 1);
        dlg->track_menu = [&](wxMenu& menu) {
            ++menus;
            return menu.IsEnabled(ID_TRAFFIC_CANCEL) ? ID_TRAFFIC_CANCEL : 0;
        };
        list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        d->Raise();
        gui_test::PumpUntil([] { return false; }, 200);
        wxRect row;
        ASSERT_TRUE(list->GetItemRect(0, row));
        wxUIActionSimulator sim;
        sim.MouseMove(list->ClientToScreen(wxPoint(row.x + 20, row.y + row.height / 2)));
        gui_test::PumpUntil([] { return false; }, 100);
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
        gui_test::PumpUntil([&] { return menus > 1; }, 1000);
        d->EndModal(IDOK);
    });
    CManageTrafficDlg dlg(nullptr, transfers);
    dlg.DoModal();
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(transfers->cancelled, (std::vector<std::pair<TransferKind, std::string>>{{TransferKind::kDownload, down}}));
}

}  // namespace traffic_dlg_gui_test
