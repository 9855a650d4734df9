#include "mainwnd/frame/tarvo_frame.h"

#include <algorithm>

#include <wx/accel.h>
#include <wx/animate.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/anidecod.h>
#include <wx/imaggif.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/palette.h>
#include <wx/quantize.h>
#include <wx/settings.h>
#include <wx/statbmp.h>

#include "controls/dialog/ext_status_bar.h"
#include "controls/dialog/message_boxes.h"
#include "controls/live_button.h"
#include "controls/log_window_ui.h"
#include "controls/markup/tooltip.h"
#include "controls/menu_keys.h"
#include "controls/menus.h"
#include "controls/model/dialog/strip_model.h"
#include "controls/model/resources.h"
#include "controls/resource_images.h"
#include "controls/win_mgr_ui.h"
#include "controls/window_message.h"
#include "controls/wx_window_target.h"
#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/registered_messages.h"
#include "core/string_table.h"
#include "core/window_placement.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/activity_pane.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/frame_closing.h"
#include "mainwnd/frame/frame_ids.h"
#include "mainwnd/frame/frame_session_host.h"
#include "mainwnd/frame/live_main_pane.h"
#include "mainwnd/panes/album_pane.h"
#include "mainwnd/panes/main_container_pane.h"
#include "mainwnd/panes/workspace_pane.h"
#include "mainwnd/tooltip_setup.h"
#include "pictures/searches.h"
#include "platform/ui_dispatch.h"
#include "services/online_status.h"

namespace {

constexpr int kIconOnline = 6128;
constexpr int kIconOffline = 6127;
constexpr int kSignInAnimation = 14158;
constexpr int kSignInFrameMs = 90;
constexpr int kStringTitle = 100;
constexpr int kStringTransfers = 8175;
constexpr int kStringOffline = 6383;
constexpr int kStringShowAlbums = 6401, kStringShowContacts = 6402, kStringHideAlbums = 6403,
              kStringHideContacts = 6404, kStringShowTabBar = 6408, kStringHideTabBar = 6409;
constexpr int kIconPaneWidth = 16;
constexpr int kSignInPaneWidth = 100;
constexpr int kEndPaneWidth = 75;
// Command ids of the image strip's buttons, left to right (0: a button without a command).
constexpr int kStripCommands[] = {mainwnd::kCmdSignIn, mainwnd::kCmdSignOut, 10141, 2054,
                                  mainwnd::kCmdWatchedFolders, 4036, 2008, 10074,
                                  mainwnd::kCmdTransfers, 2049};

wxString Text(int id) {
    return wxString::FromUTF8(LoadTarvoString(id));
}

// The sign-in animation as the toolkit's control wants it: the frames of the resource laid
// on the status bar's colour (a GIF has no partial transparency), cut down to a palette and
// encoded as one animated GIF in memory. An empty animation when the frames are missing.
wxAnimation SignInAnimation(const wxColour& background) {
    wxAnimation animation;
    wxImageArray images;
    for (const wxBitmap& frame : LoadResourceAnimation(kSignInAnimation)) {
        wxImage image = frame.ConvertToImage();
        if (image.HasAlpha()) {
            for (int y = 0; y < image.GetHeight(); ++y) {
                for (int x = 0; x < image.GetWidth(); ++x) {
                    const double a = image.GetAlpha(x, y) / 255.0;
                    auto mix = [a](unsigned char c, unsigned char b) {
                        return static_cast<unsigned char>(c * a + b * (1 - a) + 0.5);
                    };
                    image.SetRGB(x, y, mix(image.GetRed(x, y), background.Red()),
                                 mix(image.GetGreen(x, y), background.Green()), mix(image.GetBlue(x, y), background.Blue()));
                }
            }
            image.ClearAlpha();
        }
        wxImage reduced;
        wxPalette* palette = nullptr;
        if (!wxQuantize::Quantize(image, reduced, &palette, 256, nullptr, wxQUANTIZE_FILL_DESTINATION_IMAGE)) {
            return animation;
        }
        reduced.SetPalette(*palette);
        delete palette;
        images.Add(reduced);
    }
    if (images.IsEmpty()) return animation;
    wxMemoryOutputStream out;
    wxGIFHandler gif;
    wxLogNull quiet;
    if (!gif.SaveAnimation(images, &out, false, kSignInFrameMs)) return animation;
    wxMemoryInputStream in(out);
    animation.Load(in, wxANIMATION_TYPE_GIF);
    return animation;
}

void FireCollapse(const char* event, std::intptr_t value) {
    ArgList list;
    list.Push(value);
    core::FireNamedEvent(event, list);
}

}  // namespace

const std::vector<std::string>& CTarvoFrame::SubscribedEvents() {
    static const std::vector<std::string> names = {
        "UI_ALBUMS_ADD",   "UI_ALBUMS_MORE",       "UI_MY_PROFILE",          "UI_CONTACTS_ADD",
        "UI_CONTACTS_MORE", "UI_GO_ONLINE",        "UI_GO_OFFLINE",          "NS_STATUS_CHANGE",
        "LOCAL_PEER_DISCOVERY", "CO_SERVER_MESSAGE_FAIL", "UI_SHOW_ERROR", "REMOTE_DOWNLOAD_DISALLOW",
        "UI_DOWNLOAD_FAILED"};
    return names;
}

CTarvoFrame::CTarvoFrame(Callbacks callbacks)
    : callbacks_(std::move(callbacks)),
      rules_{{GroupTopToBottom | RuleRest, 0, 0},
             {RuleRest, static_cast<std::uint32_t>(mainwnd::kIdMainPane), 0},
             {RuleToFit, static_cast<std::uint32_t>(mainwnd::kIdActivityPane), 0},
             {RuleToFit, static_cast<std::uint32_t>(mainwnd::kIdStatusBar), 0},
             {GroupEnd, kWinMgrSpacerId, 0},
             {}} {}

CTarvoFrame::~CTarvoFrame() {
    going_ = true;
    UnsubscribeNamedEvents();
    session_.reset();
}

bool CTarvoFrame::Create() {
    // Read while the window is built below.
    CAlbumPane::PrefetchOwnAlbums();
    if (!wxFrame::Create(nullptr, wxID_ANY, Text(kStringTitle), wxDefaultPosition, wxSize(900, 640))) return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);  // the children cover the client area
    SetIcons(LoadProgramIcons());
    EnableMenuXP(this, true);
    ApplyMenuImages();
    if (!LoadMenuBar())
        LogPrintf("The main window has no menu bar: menu %d cannot be read.\n", mainwnd::kMenuBarId);
    if (!CreateStatusBar()) {
        LogPrintf("The main window's status bar cannot be made.\n");
        Destroy();
        return false;
    }
    main_pane_ = new CLiveMainPane(this, mainwnd::kIdMainPane);
    activity_pane_ = new CActivityPane(this, mainwnd::kIdActivityPane);
    win_mgr_ = std::make_unique<CWinMgr>(rules_);
    if (!win_mgr_->IsValid()) {
        Destroy();
        return false;
    }
    tooltip_ = new CPPToolTip();
    if (tooltip_->Create(this, true)) {
        mainwnd::SetupTooltipCtrl(*tooltip_);
    } else {
        delete tooltip_;
        tooltip_ = nullptr;
    }

    target_ = controls::WxWindowTarget::Create(this);
    Bind(controls::EVT_WINDOW_MESSAGE, &CTarvoFrame::OnWindowMessage, this);
    Bind(wxEVT_MENU, &CTarvoFrame::OnMenu, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunCommand(mainwnd::kCmdTransfers); },
         mainwnd::kIdTransfersButton);
    Bind(wxEVT_UPDATE_UI, &CTarvoFrame::OnUpdateUI, this);
    Bind(wxEVT_CLOSE_WINDOW, &CTarvoFrame::OnClose, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { Relayout(); });
    // A hidden window's least size is its bare client's (its menu bar and frame are not counted
    // while it is not shown); a window started in the tray counts them once it is shown.
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        e.Skip();
        if (e.IsShown() && win_mgr_) UpdateMinSize();
    });
    // Alt with a letter the menu bar uses twice (Alt+A "&Albums" and "Hide &Albums Pane\tAlt+A"):
    // the item's accelerator acts, as the menu's own text promises, before GTK opens the menu.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.AltDown() && !e.ControlDown() && RunMenuAccelerator(this, GetMenuBar(), e)) return;
        e.Skip();
    });
    wxAcceleratorEntry show_log(wxACCEL_CTRL | wxACCEL_SHIFT, 'L', mainwnd::kCmdShowLog);
    SetAcceleratorTable(wxAcceleratorTable(1, &show_log));
    BindOwnCommands();
    SubscribeNamedEvents();

    // The picture library's status texts (searches, the public share list) go to pane 0 of
    // whichever frame is up when they arrive; the library posts them to the UI thread.
    pictures::SetStatusTextReceiver([](const std::string& text) {
        if (CTarvoFrame* frame = GetTarvoFrame()) frame->SetStatusPaneText(0, text);
    });
    SetMessageHandler(mainwnd::kMsgStatusPane0Text,
                      [this](std::intptr_t wparam, std::intptr_t) -> std::intptr_t {
                          SetStatusPaneText(0, wparam ? reinterpret_cast<const char*>(wparam) : "");
                          return 0;
                      });
    SetMessageHandler(
        mainwnd::kMsgStatusPaneText, [this](std::intptr_t wparam, std::intptr_t lparam) -> std::intptr_t {
            SetStatusPaneText(static_cast<int>(wparam), lparam ? reinterpret_cast<const char*>(lparam) : "");
            return 0;
        });
    // Signing in starts only once the window is up and the loop runs; until the sign-in
    // code takes the message over, the frame shows the offline state.
    SetMessageHandler(mainwnd::kMsgAutoLogin, [this](std::intptr_t, std::intptr_t) -> std::intptr_t {
        SetStatusPaneText(3, LoadTarvoString(kStringOffline));
        SetOnlineIcon(false);
        ShowSigningIn(false);
        return 0;
    });
    // The sign-in state, the tray and the closing take their messages, events and commands.
    mainwnd::FrameSessionSources sources;
    sources.login_services = callbacks_.login_services;
    sources.global_options = callbacks_.global_options;
    sources.server_responses = callbacks_.server_responses;
    sources.finish_close = [this] { FinishClose(); };
    sources.switch_user = callbacks_.switch_user;
    sources.system_offline = callbacks_.system_offline;
    sources.watch_sleep = callbacks_.watch_sleep;
    sources.watch_session_end = callbacks_.watch_session_end;
    session_ = std::make_unique<mainwnd::FrameSessionBinding>(this, std::move(sources));

    Relayout();
    // The keyboard starts in the view of the workspace (the pane holding it only lays out).
    if (CWorkspacePane* workspace = main_pane_->GetWorkspacePane(); workspace && workspace->GetMainContainerPane()) {
        workspace->GetMainContainerPane()->FocusView();
    } else {
        main_pane_->SetFocus();
    }
    PostMessage(mainwnd::kMsgAutoLogin);
    // The inviter of the package the program started with has had his account form: a later one
    // (a user switch's) greets nobody unless a new package names someone.
    if (callbacks_.global_options) {
        callbacks_.global_options->SetString("InviteSenderUsername", "");
        callbacks_.global_options->SetString("InviteSenderAlias", "");
    }
    return true;
}

bool CTarvoFrame::LoadMenuBar() {
    const controls::ResourceData data =
        controls::FindResource(controls::ResourceKind::kMenu, mainwnd::kMenuBarId);
    if (!data) return false;
    controls::MenuTableItem root;
    std::string error;
    if (!controls::ParseMenuTable(std::string_view(reinterpret_cast<const char*>(data.data), data.size), &root,
                                  &error)) {
        LogPrintf("Menu %d: %s\n", mainwnd::kMenuBarId, error.c_str());
        return false;
    }
    auto* bar = new wxMenuBar;
    std::function<void(const controls::MenuTableItem&)> collect = [&](const controls::MenuTableItem& item) {
        if (item.kind == controls::MenuTableItem::kItem) menu_commands_.push_back(item.command);
        for (const auto& child : item.children) collect(child);
    };
    for (const controls::MenuTableItem& popup : root.children) {
        if (popup.kind != controls::MenuTableItem::kPopup) continue;
        bar->Append(BuildTableMenu(popup), wxString::FromUTF8(popup.text));
        collect(popup);
    }
    SetMenuBar(bar);
    MenuXPApplyImages(bar);
    return true;
}

// The images of the 16 x 15 strip, one per button, lent to the menu items of the buttons'
// commands.
void CTarvoFrame::ApplyMenuImages() {
    bool found = false;
    const int count = static_cast<int>(std::size(kStripCommands));
    const wxBitmap strip = LoadResourceBitmap(mainwnd::kMenuImageStripId, 16 * count, 15, &found);
    if (!found || !strip.IsOk()) return;
    for (int i = 0; i < count; ++i) {
        if (kStripCommands[i] == 0 || (i + 1) * 16 > strip.GetWidth()) continue;
        MenuXPSetCommandImage(kStripCommands[i], strip.GetSubBitmap(wxRect(i * 16, 0, 16, 15)));
    }
}

bool CTarvoFrame::CreateStatusBar() {
    status_bar_ = new CExtStatusControlBar(this, mainwnd::kIdStatusBar, wxSTB_DEFAULT_STYLE);
    status_bar_->SetPanes({mainwnd::kPaneText, mainwnd::kPaneSpacer, mainwnd::kPaneIcon, mainwnd::kPaneSignIn,
                           mainwnd::kPaneTransfers, mainwnd::kPaneEnd});
    if (status_bar_->PaneCount() != 6) return false;

    const wxFont gui_font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    transfers_button_ = new CLiveButton(status_bar_, mainwnd::kIdTransfersButton, Text(kStringTransfers));
    transfers_button_->SetFont(gui_font);
    status_icon_ =
        new wxStaticBitmap(status_bar_, mainwnd::kIdStatusIcon, LoadResourceIcon(kIconOffline, 16));
    signing_in_ = new wxAnimationCtrl(status_bar_, mainwnd::kIdSigningIn,
                                      SignInAnimation(status_bar_->GetBackgroundColour()), wxDefaultPosition,
                                      wxSize(16, 16), wxAC_NO_AUTORESIZE);
    signing_in_->SetBackgroundColour(status_bar_->GetBackgroundColour());
    signing_in_->Hide();

    // Pane widths: the text stretches; the transfer pane is as wide as its button's text plus
    // 10, or as the button needs when its face has wider margins, so the text is never cut.
    wxClientDC dc(status_bar_);
    dc.SetFont(gui_font);
    const int text_w = dc.GetTextExtent(Text(kStringTransfers)).x + 10;
    const int blank_w = dc.GetTextExtent(" ").x + 2 * 4;
    const int widths[] = {0, blank_w, kIconPaneWidth, kSignInPaneWidth,
                          std::max(text_w, transfers_button_->GetPreferredSize().x + 4), kEndPaneWidth};
    for (int i = 0; i < 6; ++i) {
        StatusBarPaneInfo info;
        status_bar_->GetPaneInfoEx(i, &info);
        info.style = i == 0 ? controls::kPaneStretch : 0;
        info.width = widths[i];
        status_bar_->SetPaneInfoEx(i, info);
    }
    // The animation under the icon: whichever is shown is on top.
    status_bar_->AddPaneControl(signing_in_, mainwnd::kPaneIcon, false);
    status_bar_->AddPaneControl(status_icon_, mainwnd::kPaneIcon, false);
    status_bar_->AddPaneControl(transfers_button_, mainwnd::kPaneTransfers, false);
    // The window starts offline: said from its first frame, not only once the start-up message
    // below has had its turn (the window would show whole only then).
    SetStatusPaneText(3, LoadTarvoString(kStringOffline));
    return true;
}

void CTarvoFrame::BindOwnCommands() {
    SetCommand(mainwnd::kCmdShowLog, [] { ShowLogWindow(true); });
    SetCommand(mainwnd::kCmdSwitchUser, [this] {
        if (callbacks_.switch_user) platform::PostToUiThread(callbacks_.switch_user);
    });
    if (callbacks_.maintenance) {
        SetCommand(mainwnd::kCmdDatabaseMaintenance, [this] {
            // The maintenance rewrites the database: not while peers may be asking for it.
            if (IsOnline())
                ShowErrorBox(14056);
            else
                callbacks_.maintenance();
        });
    }
    if (callbacks_.about) SetCommand(mainwnd::kCmdAppAbout, [this] { callbacks_.about(); });
    SetCommand(mainwnd::kCmdAppExit, [this] { Close(); });
    SetCommand(mainwnd::kCmdSignIn, [this] { Login(true); });
    SetCommand(mainwnd::kCmdWatchedFolders, [this] { mainwnd::DialogLauncher().OpenWatchedFolders(this); });
    SetCommand(mainwnd::kCmdToggleAlbums, [] { FireCollapse("UI_SET_ALBUM_COLLAPSE", 2); });
    SetCommand(mainwnd::kCmdToggleContacts, [] { FireCollapse("UI_SET_CONTACT_COLLAPSE", 2); });
    SetCommand(mainwnd::kCmdToggleActivity,
               [this] { activity_pane_->SetCollapsed(!activity_pane_->IsCollapsed()); });
    SetCommand(mainwnd::kCmdHideAll, [this] {
        FireCollapse("UI_SET_ALBUM_COLLAPSE", 1);
        FireCollapse("UI_SET_CONTACT_COLLAPSE", 1);
        activity_pane_->SetCollapsed(true);
    });
    SetCommand(mainwnd::kCmdShowAll, [this] {
        FireCollapse("UI_SET_ALBUM_COLLAPSE", 0);
        FireCollapse("UI_SET_CONTACT_COLLAPSE", 0);
        activity_pane_->SetCollapsed(false);
    });
}

void CTarvoFrame::SubscribeNamedEvents() {
    for (const std::string& name : SubscribedEvents()) {
        const unsigned msg = core::RegisterMessage(name);
        CLiveEvent* event = GetLiveEventRegistry()->GetOrCreate(name.c_str());
        subscriptions_.emplace_back(msg, event->SubscribeWindow(target_, msg, 0));
    }
}

void CTarvoFrame::UnsubscribeNamedEvents() {
    const auto& names = SubscribedEvents();
    for (std::size_t i = 0; i < subscriptions_.size() && i < names.size(); ++i) {
        if (CLiveEvent* event = GetLiveEventRegistry()->Find(names[i])) event->Unsubscribe(subscriptions_[i].second);
    }
    subscriptions_.clear();
}

bool CTarvoFrame::SetEventHandler(const std::string& event_name, EventHandler handler) {
    const auto& names = SubscribedEvents();
    if (std::find(names.begin(), names.end(), event_name) == names.end()) return false;
    const unsigned msg = core::RegisterMessage(event_name);
    if (handler) {
        event_handlers_[msg] = std::move(handler);
    } else {
        event_handlers_.erase(msg);
    }
    return true;
}

void CTarvoFrame::SetMessageHandler(unsigned msg, MessageHandler handler) {
    if (handler) {
        message_handlers_[msg] = std::move(handler);
    } else {
        message_handlers_.erase(msg);
    }
}

bool CTarvoFrame::PostMessage(unsigned msg, std::intptr_t wparam, std::intptr_t lparam) {
    return target_ && target_->Post(msg, wparam, lparam);
}

void CTarvoFrame::OnWindowMessage(controls::WindowMessageEvent& m) {
    const unsigned msg = m.GetMessage();
    if (msg == WinMgrMessage()) {
        if (AnswerSizeQuery(m.GetWParam(), m.GetLParam())) {
            m.SetResult(1);
        } else {
            m.Skip();
        }
        return;
    }
    if (msg == mainwnd::kMsgDeferredClose) {
        close_deferred_ = false;
        FinishClose();
        return;
    }
    for (const auto& [subscribed, id] : subscriptions_) {
        if (msg != subscribed) continue;
        auto* event = reinterpret_cast<CLiveEvent*>(m.GetWParam());
        ArgListRef args(event ? event->PopArgList(static_cast<int>(m.GetLParam())) : nullptr);
        auto it = event_handlers_.find(msg);
        if (args && it != event_handlers_.end()) {
            const EventHandler handler = it->second;  // the handler may replace itself
            handler(*args);
        }
        return;
    }
    auto it = message_handlers_.find(msg);
    if (it == message_handlers_.end()) return m.Skip();
    const MessageHandler handler = it->second;
    m.SetResult(handler(m.GetWParam(), m.GetLParam()));
}

// The frame answers the size queries of its status bar (its own height, at least 6 more)
// and of the activity strip (30 px collapsed, 115 expanded).
bool CTarvoFrame::AnswerSizeQuery(std::intptr_t wparam, std::intptr_t lparam) {
    auto* q = reinterpret_cast<WinMgrQuery*>(lparam);
    if (!q || q->code != kWinMgrQuerySize) return false;
    if (wparam == mainwnd::kIdStatusBar && status_bar_) {
        const wxSize best = status_bar_->GetBestSize();
        q->size.desired_width = best.x;
        q->size.desired_height = best.y;
        q->size.min_height = best.y + 6;
        return true;
    }
    if (wparam == mainwnd::kIdActivityPane && activity_pane_) {
        const int h = activity_pane_->GetDesiredHeight();
        q->size.desired_height = q->size.min_height = q->size.max_height = h;
        return true;
    }
    return false;
}

void CTarvoFrame::Relayout() {
    if (!win_mgr_ || going_) return;
    WxWinMgrWindow host(this);
    win_mgr_->LayoutClient(&host);
    win_mgr_->MoveControls(&host);
    if (status_bar_) status_bar_->RepositionControls();
    UpdateMinSize();
}

// The least size follows the panes' limits (a section collapsed or expanded, the activity
// strip's height): smaller, the workspace would drop under its 200 px and a section be cut.
void CTarvoFrame::UpdateMinSize() {
    WxWinMgrWindow host(this);
    WinMgrMinMax mm;
    win_mgr_->GetMinMaxInfo(&host, &mm);
    const wxSize least(mm.min_track_width, mm.min_track_height);
    if (least == GetMinSize()) return;
    SetMinSize(least);
    // A section opened in a window at its least size: the window grows with it (without a
    // window manager nothing else would).
    const wxSize now = GetSize();
    if (now.x < least.x || now.y < least.y) SetSize(std::max(now.x, least.x), std::max(now.y, least.y));
}

// --- commands -------------------------------------------------------------------------

void CTarvoFrame::SetCommand(int id, std::function<void()> run, std::function<bool()> enabled) {
    if (!run) {
        commands_.erase(id);
        return;
    }
    commands_[id] = Command{std::move(run), std::move(enabled)};
}

bool CTarvoFrame::RunCommand(int id) {
    auto it = commands_.find(id);
    if (it == commands_.end() || (it->second.enabled && !it->second.enabled())) return false;
    const std::function<void()> run = it->second.run;  // the command may rebind itself
    run();
    return true;
}

void CTarvoFrame::OnMenu(wxCommandEvent& event) {
    if (!RunCommand(CommandOfMenuId(event.GetId()))) event.Skip();
}

void CTarvoFrame::OnUpdateUI(wxUpdateUIEvent& event) {
    const int id = CommandOfMenuId(event.GetId());
    auto available = [this](int command) {
        auto it = commands_.find(command);
        return it != commands_.end() && (!it->second.enabled || it->second.enabled());
    };
    if (id == mainwnd::kIdTransfersButton) {
        event.Enable(available(mainwnd::kCmdTransfers));
        return;
    }
    if (std::find(menu_commands_.begin(), menu_commands_.end(), id) == menu_commands_.end()) return event.Skip();
    event.Enable(available(id));
    CLiveListPane* albums = main_pane_ ? main_pane_->GetAlbumListPane() : nullptr;
    CLiveListPane* contacts = main_pane_ ? main_pane_->GetContactListPane() : nullptr;
    if (id == mainwnd::kCmdToggleAlbums && albums) {
        event.SetText(Text(albums->IsCollapsed() ? kStringShowAlbums : kStringHideAlbums));
    } else if (id == mainwnd::kCmdToggleContacts && contacts) {
        event.SetText(Text(contacts->IsCollapsed() ? kStringShowContacts : kStringHideContacts));
    } else if (id == mainwnd::kCmdToggleActivity && activity_pane_) {
        event.SetText(Text(activity_pane_->IsCollapsed() ? kStringShowTabBar : kStringHideTabBar));
    }
}

// --- status bar -----------------------------------------------------------------------

void CTarvoFrame::SetStatusPaneText(int index, const std::string& text) {
    if (!status_bar_ || index < 0 || index >= status_bar_->PaneCount()) return;
    status_bar_->SetStatusText(wxString::FromUTF8(text), index);
}

std::string CTarvoFrame::GetStatusPaneText(int index) const {
    if (!status_bar_ || index < 0 || index >= status_bar_->PaneCount()) return {};
    return status_bar_->GetStatusText(index).utf8_string();
}

void CTarvoFrame::SetOnlineIcon(bool online) {
    if (status_icon_) status_icon_->SetBitmap(LoadResourceIcon(online ? kIconOnline : kIconOffline, 16));
}

void CTarvoFrame::ShowSigningIn(bool signing_in) {
    if (!signing_in_ || !status_icon_) return;
    if (signing_in) {
        status_icon_->Hide();
        signing_in_->Show();
        if (signing_in_->GetAnimation().IsOk()) signing_in_->Play();
    } else {
        signing_in_->Stop();
        signing_in_->Hide();
        status_icon_->Show();
    }
    status_bar_->RepositionControls();
}

// --- sign-in --------------------------------------------------------------------------

bool CTarvoFrame::Login(bool use_saved_password) {
    return session_ && session_->session().Login(use_saved_password);
}

// --- tray, closing and shutdown -------------------------------------------------------

void CTarvoFrame::RestoreWindow() {
    if (IsIconized()) Iconize(false);
    if (!IsShown()) Show();
    Raise();
}

void CTarvoFrame::ForceClose() {
    exiting_ = true;
    force_close_ = true;
    Close(true);
}

bool CTarvoFrame::CloseForSwitch() {
    exiting_ = true;
    force_close_ = true;
    switching_ = true;
    Close(true);
    return going_;
}

void CTarvoFrame::ExitToTray() {
    if (session_) {
        session_->closing().PutAway();
    } else {
        Iconize(true);
    }
}

void CTarvoFrame::OnClose(wxCloseEvent& event) {
    if (session_ && !going_) {
        // The tray, the sharing question and the sign-out decide; the window's own end
        // (FinishClose) comes last, now or from the posted message.
        mainwnd::FrameClosing& closing = session_->closing();
        closing.flags() = {exiting_, force_close_};
        const bool gone = closing.OnCloseRequested();
        exiting_ = closing.flags().exiting;
        force_close_ = closing.flags().force_close;
        if (!gone && event.CanVeto()) event.Veto();
        return;
    }
    // A thread that handed work to the UI thread waits inside it (a close request from a
    // second start does): destroying the frame now would pull the windows from under that
    // call, so the close ends from a posted message once the call returned.
    if (platform::InCrossThreadCall()) {
        if (!close_deferred_) close_deferred_ = PostMessage(mainwnd::kMsgDeferredClose);
        if (event.CanVeto()) event.Veto();
        return;
    }
    FinishClose();
}

void CTarvoFrame::FinishClose() {
    if (going_) return;
    SavePlacement();
    going_ = true;
    UnsubscribeNamedEvents();
    // The window is deleted only when the loop is next idle, which may be after the program
    // has ended the services it reads.
    if (activity_pane_) activity_pane_->Detach();
    pictures::SetStatusTextReceiver(nullptr);
    const bool ending = !switching_;
    if (callbacks_.closing) callbacks_.closing();
    auto closed = callbacks_.closed;
    Destroy();
    if (closed) closed(ending);
}

void CTarvoFrame::SavePlacement() {
    if (!IsShown() || !g_userOptions.IsOpen()) return;
    WindowPlacement p;
    p.show = IsMaximized() ? WindowPlacement::kShowMaximized
                           : (IsIconized() ? WindowPlacement::kShowMinimized : WindowPlacement::kShowNormal);
    const wxRect r = GetRect();
    p.left = r.x;
    p.top = r.y;
    p.right = r.x + r.width;
    p.bottom = r.y + r.height;
    const auto bytes = p.Encode();
    g_userOptions.SetBinary("WindowPosition", bytes.data(), bytes.size());
}
