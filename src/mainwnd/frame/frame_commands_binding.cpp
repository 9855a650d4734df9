#include "mainwnd/frame/frame_commands_binding.h"

#include <wx/menu.h>
#include <wx/timer.h>

#include <chrono>
#include <deque>
#include <memory>
#include <utility>

#include "controls/dialog/message_boxes.h"
#include "controls/live_button.h"
#include "controls/log_window_ui.h"
#include "controls/markup/tooltip.h"
#include "controls/menus.h"
#include "controls/model/dialog/open_dialogs.h"
#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "database/db_tables.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/contacts/contact_pane.h"
#include "mainwnd/frame/activity_pane.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/frame_ids.h"
#include "mainwnd/frame/live_main_pane.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/frame/user_guide.h"
#include "mainwnd/model/frame/frame_commands.h"
#include "mainwnd/model/thumbs/tooltip_texts.h"
#include "mainwnd/panes/album_pane.h"
#include "net/net_addresses.h"
#include "pictures/searches.h"
#include "services/contacts.h"
#include "services/online_status.h"
#include "services/server/inbox_sends.h"
#include "services/sharing_commands.h"

namespace mainwnd {
namespace {

constexpr unsigned kMsgErrorById = 1228;   // wParam: a string-table id
constexpr int kDownloadsRefused = 6229;    // "%s is not allowing users to download ..."
constexpr int kUrgentFoldNote = 29302;     // "... and %d more messages from the server."

std::string Text(int id) {
    const char* text = LoadTarvoString(id);
    return text ? text : "";
}

class FrameCommandHost : public IFrameCommandHost {
  public:
    FrameCommandHost(CTarvoFrame& frame, FrameCommandHooks hooks) : frame_(frame), hooks_(std::move(hooks)) {}

    bool IsOnline() override { return ::IsOnline(); }
    bool IsLoginRunning() override { return hooks_.is_login_running && hooks_.is_login_running(); }
    bool EnsureOnline() override { return services::EnsureOnline(); }
    void ShowError(int string_id) override { ShowErrorBox(string_id); }

    bool OpenDialog(FrameDialog dialog) override {
        IDialogLauncher& launcher = DialogLauncher();
        wxWindow* parent = &frame_;
        switch (dialog) {
        case FrameDialog::kAddAlbumFull:
            return launcher.AddAlbums(parent);
        case FrameDialog::kAddAlbum:
            return launcher.AddIndividualAlbum(parent);
        case FrameDialog::kInstantAlbumBuilder:
            return launcher.InstantAlbumBuilder(parent, std::string());
        case FrameDialog::kWatchedFolders:
            launcher.OpenWatchedFolders(parent);
            return true;
        case FrameDialog::kManageAlbums:
            launcher.ManageAlbums(parent);
            return true;
        case FrameDialog::kAddContact:
            launcher.AddContact(parent);
            return true;
        case FrameDialog::kManageSubscribers:
            launcher.ManageSubscribers(parent);
            return true;
        case FrameDialog::kGroups:
            launcher.ManageGroups(parent);
            return true;
        case FrameDialog::kBlocked:
            launcher.ManageBlocked(parent);
            return true;
        case FrameDialog::kInbox:
            launcher.OpenInbox(parent);
            return true;
        case FrameDialog::kInviteHistory:
            launcher.InviteHistory(parent);
            return true;
        case FrameDialog::kAlbumHistory:
            launcher.AlbumHistory(parent);
            return true;
        case FrameDialog::kPictureHistory:
            launcher.PictureHistory(parent);
            return true;
        case FrameDialog::kTrafficMonitor:
            launcher.TrafficMonitor(parent);
            return true;
        case FrameDialog::kOptions:
            return launcher.Options(parent, 1);
        case FrameDialog::kProfileOptions:
            return launcher.ProfileOptions(parent);
        case FrameDialog::kDatabaseMaintenance:
            // The frame's own command runs the maintenance (it checks the online state too).
            return false;
        }
        return false;
    }
    void SortAlbumRoots() override {
        if (CAlbumPane* pane = GetAlbumPane()) pane->SortAlbumRoots();
    }
    void ToggleSearchStrip() override {
        if (hooks_.toggle_search_strip) hooks_.toggle_search_strip();
    }
    void SetThumbStyle(int style) override {
        if (hooks_.set_thumb_style) hooks_.set_thumb_style(style);
    }
    void SetSectionCollapse(bool album, int value) override {
        ArgList list;
        list.Push(static_cast<std::intptr_t>(value));
        core::FireNamedEvent(album ? "UI_SET_ALBUM_COLLAPSE" : "UI_SET_CONTACT_COLLAPSE", list);
    }
    void SetActivityCollapse(int value) override {
        CActivityPane* activity = frame_.GetActivityPane();
        if (!activity) return;
        activity->SetCollapsed(value == 2 ? !activity->IsCollapsed() : value == 1);
    }
    bool OpenWebLink(int kind, std::string* url) override {
        *url = BuildWebLinkURL(kind);
        return ::OpenURL(*url);
    }
    void ShowErrorText(const std::string& text) override { ShowErrorBoxText(text); }
    void ShowSelectedAlbumAgain() override {
        if (CAlbumPane* pane = GetAlbumPane()) pane->RefreshSelectedAlbum();
    }
    void ShowLogWindow() override { ::ShowLogWindow(true); }
    void ClearSearchResults() override { pictures::CloseAllOpenAlbums(); }
    void ShareSelection() override { services::ShareSelection(); }
    void OpenUserGuide() override { mainwnd::OpenUserGuide(); }
    void HideSharedTooltip() override {
        // The notice of a new item leads to the inbox: it goes as the inbox opens.
        if (CPPToolTip* tooltip = frame_.GetTooltip()) tooltip->HideNow();
        if (CContactPane* contacts = GetContactPane()) contacts->HideInboxNotice();
    }

  private:
    CTarvoFrame& frame_;
    FrameCommandHooks hooks_;
};

// Whether an error event may show its box now: a window of the program is in front and no
// error box is already.
bool CanShowErrorEvent(CTarvoFrame& frame) {
    controls::DialogKind front;
    const bool dialog_open = controls::FrontDialogKind(&front);
    const bool window_in_front = dialog_open || (frame.IsShown() && !frame.IsIconized());
    return ShouldShowErrorEvent(window_in_front, dialog_open && front == controls::DialogKind::kError);
}

// An error event's text: shown when it can be, else written to the log so that it is not lost.
void ShowErrorEvent(CTarvoFrame& frame, const std::string& text) {
    if (CanShowErrorEvent(frame))
        ShowErrorBoxText(text);
    else
        LogPrintf("Error not shown: %s\n", text.c_str());
}

// The service's urgent messages (text with its title): each is shown in its titled box as soon
// as the window is in front and no error box is up, in the order they came, and kept while the
// program sits minimised or in the tray; a burst shows as a few boxes, the last saying how many
// more came (their texts go to the program log).
class UrgentMessages {
  public:
    explicit UrgentMessages(CTarvoFrame& frame) : frame_(frame), queue_(Text(kUrgentFoldNote)) {}

    void Add(std::string text, std::string title) {
        if (frame_.IsExiting()) {
            LogPrintf("Server message not shown: the window is closing: %s\n", text.c_str());
            return;
        }
        if (!queue_.Add(text, std::move(title))) LogPrintf("Server message folded: %s\n", text.c_str());
        // Shown after the events queued with it: a burst is all in the queue before its first
        // box, and folds there.
        if (scheduled_) return;
        scheduled_ = true;
        frame_.CallAfter([this] {
            scheduled_ = false;
            ShowWaiting();
        });
    }
    // Shows what waits, one box after the other, while it can; none once the window is
    // closing (which ends the open box), so a burst never holds the closing.
    void ShowWaiting() {
        if (showing_) return;
        showing_ = true;
        UrgentMessageQueue::Box box;
        while (!frame_.IsExiting() && CanShowErrorEvent(frame_) && queue_.Next(&box))
            ShowErrorBoxTitled(box.text, box.title);
        if (frame_.IsExiting()) queue_.Clear();
        showing_ = false;
    }
    bool empty() const { return queue_.empty(); }

  private:
    CTarvoFrame& frame_;
    UrgentMessageQueue queue_;
    bool showing_ = false;
    bool scheduled_ = false;
};

// The failed downloads waiting to be said (DownloadFailureNotes), and their box. Downloads that
// fail together (their owner went) report one after another over a moment: the box waits until
// no failure has come for a short while, or a few seconds have passed since the first, and then
// names them all. Those that fail while the box is up are added to it; only those it has no room
// for on the display wait, and are said together once it is closed.
struct DownloadFailureBox : std::enable_shared_from_this<DownloadFailureBox> {
    static constexpr int kQuietMs = 1000;
    static constexpr auto kLongestWait = std::chrono::seconds(3);

    explicit DownloadFailureBox(CTarvoFrame& f) : frame(f), quiet(this) {}
    void Add(const std::string& name, const std::string& owner, const std::string& why) {
        if (open && notes.empty()) {
            DownloadFailureNotes more = shown;
            more.Add(name, owner, why);
            if (open->SetText(more.Text())) {
                shown = std::move(more);
                return;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (notes.empty()) first = now;
        notes.Add(name, owner, why);
        // With the box up they wait for its closing instead.
        if (!open && now - first < kLongestWait) quiet.StartOnce(kQuietMs);
    }
    // Whether the waiting failures may be said now.
    bool Due() const { return !open && !notes.empty() && !quiet.IsRunning(); }
    void ShowWaiting() {
        if (open || quiet.IsRunning()) return;
        const auto keep = shared_from_this();  // the frame may let its handlers go while the box is up
        while (!notes.empty() && CanShowErrorEvent(frame)) {
            shown = std::exchange(notes, DownloadFailureNotes());
            CErrorDlg box(shown.Text(), GetErrorBoxOwner());
            open = &box;
            box.DoModal();
            open = nullptr;
            shown = DownloadFailureNotes();
        }
    }

    class QuietTimer : public wxTimer {
      public:
        explicit QuietTimer(DownloadFailureBox* box) : box_(box) {}
        void Notify() override { box_->ShowWaiting(); }

      private:
        DownloadFailureBox* box_;
    };
    CTarvoFrame& frame;
    DownloadFailureNotes notes;  // waiting for a box
    DownloadFailureNotes shown;  // said in the open box
    CErrorDlg* open = nullptr;
    QuietTimer quiet;
    std::chrono::steady_clock::time_point first;
};

// The pane "more" menus open at the pane's "more" button: below its left edge for the album
// pane, below its right edge for the contact pane.
void TrackMoreMenu(CTarvoFrame& frame, int menu_id, wxWindow* button, bool right_edge) {
    wxPoint at = wxGetMousePosition();
    if (button) {
        const wxRect r = button->GetScreenRect();
        at = wxPoint(right_edge ? r.GetRight() : r.GetLeft(), r.GetBottom());
    }
    const int choice = TrackResourceMenu(menu_id, at, &frame);
    if (const int command = MoreMenuCommand(menu_id, choice)) frame.RunCommand(command);
}

}  // namespace

void BindFrameCommands(CTarvoFrame& frame, FrameCommandHooks hooks) {
    const bool has_style = static_cast<bool>(hooks.set_thumb_style);
    const bool has_search = static_cast<bool>(hooks.toggle_search_strip);
    auto host = std::make_shared<FrameCommandHost>(frame, std::move(hooks));
    for (int id : FrameCommandIds()) {
        if (id == frame_cmd::kDatabaseMaintenance) continue;  // the frame's own
        const bool style = id == frame_cmd::kStyleSmall || id == frame_cmd::kStyleMedium ||
                           id == frame_cmd::kStyleLarge || id == frame_cmd::kStyleLargest ||
                           id == frame_cmd::kStyleDetail;
        // Grey while nothing answers them.
        if ((style && !has_style) || (id == frame_cmd::kSearchPictures && !has_search)) continue;
        frame.SetCommand(id, [host, id] { RunFrameCommand(id, *host); });
    }

    // The View menu's pane items say what choosing them does.
    frame.Bind(wxEVT_UPDATE_UI, [&frame](wxUpdateUIEvent& event) {
        event.Skip();
        bool collapsed = false;
        switch (event.GetId()) {
        case frame_cmd::kToggleAlbums:
            if (CLiveListPane* section = GetAlbumListPane()) collapsed = section->IsCollapsed();
            break;
        case frame_cmd::kToggleContacts:
            if (CLiveListPane* section = GetContactListPane()) collapsed = section->IsCollapsed();
            break;
        case frame_cmd::kToggleActivity:
            if (CActivityPane* activity = frame.GetActivityPane()) collapsed = activity->IsCollapsed();
            break;
        default:
            return;
        }
        event.SetText(wxString::FromUTF8(Text(ViewMenuTextId(event.GetId(), collapsed))));
    });

    frame.SetEventHandler("UI_ALBUMS_ADD", [&frame](ArgList&) { frame.RunCommand(frame_cmd::kAddAlbums); });
    frame.SetEventHandler("UI_CONTACTS_ADD", [&frame](ArgList&) { frame.RunCommand(frame_cmd::kAddContact); });
    frame.SetEventHandler("UI_MY_PROFILE", [&frame](ArgList&) { DialogLauncher().ProfileOptions(&frame); });
    frame.SetEventHandler("UI_ALBUMS_MORE", [&frame](ArgList&) {
        CAlbumPane* pane = GetAlbumPane();
        TrackMoreMenu(frame, 7103, pane ? pane->GetMoreButton() : nullptr, false);
    });
    frame.SetEventHandler("UI_CONTACTS_MORE", [&frame](ArgList&) {
        CContactPane* pane = GetContactPane();
        TrackMoreMenu(frame, 7112, pane ? pane->GetMoreButton() : nullptr, true);
    });
    // A second text is the box's title: the service's urgent messages come so, and they wait
    // until they can be shown.
    auto urgent = std::make_shared<UrgentMessages>(frame);
    frame.SetEventHandler("UI_SHOW_ERROR", [&frame, urgent](ArgList& args) {
        const char* text = args.Text(0);
        const char* title = args.GetCount() > 1 ? args.Text(1) : nullptr;
        if (!text) return;
        if (title && *title)
            urgent->Add(text, title);
        else
            ShowErrorEvent(frame, text);
    });
    // Failed downloads: said once they have stopped coming (those that fail together come in
    // one box), and kept while no box can be shown.
    auto failures = std::make_shared<DownloadFailureBox>(frame);
    frame.SetEventHandler("UI_DOWNLOAD_FAILED", [failures](ArgList& args) {
        auto text = [&args](std::size_t i) { return std::string(args.Text(i) ? args.Text(i) : ""); };
        failures->Add(text(0), text(1), text(2));
    });
    // Shown again from the idle time that follows the window's coming back or a box's closing,
    // outside the event that noticed it.
    frame.Bind(wxEVT_IDLE, [&frame, urgent, failures](wxIdleEvent& event) {
        event.Skip();
        if (!urgent->empty() && CanShowErrorEvent(frame)) frame.CallAfter([urgent] { urgent->ShowWaiting(); });
        if (failures->Due() && CanShowErrorEvent(frame))
            frame.CallAfter([failures] { failures->ShowWaiting(); });
    });
    frame.SetEventHandler("REMOTE_DOWNLOAD_DISALLOW", [&frame](ArgList& args) {
        const char* id = args.Text(0);
        CT_ContactBaseInfo contact;
        if (!id || !ReadContact(id, &contact)) return;  // not a contact: nothing to say
        ShowErrorEvent(frame, FillTooltipTemplate(Text(kDownloadsRefused), {GetContactDisplayNameString(&contact)}));
    });

    // Users found on the local network: one dialog; the ones found while it runs join it. A
    // no holds for those users while the frame runs; a user not offered yet asks again.
    auto peers = std::make_shared<LocalPeerList>();
    auto dialog_open = std::make_shared<bool>(false);
    frame.SetEventHandler("LOCAL_PEER_DISCOVERY", [&frame, peers, dialog_open](ArgList& args) {
        std::uint32_t search = 1;
        if (!g_userOptions.GetInt("SearchLocalNetwork", &search)) search = 1;
        if (search == 0) return;
        const char* id = args.Text(0);
        const char* user = args.Text(1);
        const char* screen = args.Text(2);
        peers->Add(id ? id : "", user ? user : "", screen ? screen : "");
        if (*dialog_open || peers->peers().empty()) return;
        *dialog_open = true;
        const bool added = DialogLauncher().PeerDiscovery(&frame, peers.get());
        peers->SetListener(nullptr);
        if (added)
            peers->Clear();
        else
            peers->DeclineListed();
        *dialog_open = false;
    });

    frame.SetMessageHandler(kMsgErrorById, [](std::intptr_t wparam, std::intptr_t) -> std::intptr_t {
        ShowErrorBox(static_cast<int>(wparam));
        return 0;
    });
    frame.SetMessageHandler(kMsgCommentOnPicture, [](std::intptr_t wparam, std::intptr_t lparam) -> std::intptr_t {
        const char* owner = reinterpret_cast<const char*>(wparam);
        const char* file = reinterpret_cast<const char*>(lparam);
        if (!owner || !file) return 0;
        services::CommentOnPicture(std::string(owner), std::string(file));
        return 0;
    });
}

bool RunInstantAlbumBuilder(wxWindow* parent, const std::string& folder) {
    if (!DialogLauncher().InstantAlbumBuilder(parent, folder)) return false;
    if (CAlbumPane* pane = GetAlbumPane()) {
        pane->SortAlbumRoots();
        // The scan may have filed pictures into the album shown.
        pane->RefreshSelectedAlbum();
    }
    return true;
}

void OpenInstantAlbumBuilder(CTarvoFrame& frame, const std::string& folder) {
    if (!RunInstantAlbumBuilder(&frame, folder) && !folder.empty())
        ShowErrorBoxText("The folder \"" + folder +
                         "\" could not be scanned into albums: the folder scan is not available.");
}

}  // namespace mainwnd
