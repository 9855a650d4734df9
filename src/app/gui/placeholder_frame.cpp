/*
 * Builds a simple window and hands its switch-user and maintenance commands to the callbacks it
 * was given. The Exit command, CloseFor and the window's own close button all lead to OnClose,
 * which stores the placement, destroys the frame and then reports through the closed callback.
 * switching_ carries the reason for the close from CloseFor to OnClose.
 */
#include "app/gui/placeholder_frame.h"

#include <wx/accel.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/log_window_ui.h"
#include "controls/resource_images.h"
#include "app/gui/about_dlg.h"
#include "core/live_option.h"
#include "core/window_placement.h"

namespace {
// Counting from above wxID_HIGHEST keeps the first two clear of the toolkit's stock ids, such as
// wxID_EXIT used beside them.
enum { kIdSwitchUser = wxID_HIGHEST + 1, kIdShowLog, kIdDatabaseMaintenance = 10091 };
}

PlaceholderFrame::PlaceholderFrame(Callbacks callbacks)
    : wxFrame(nullptr, wxID_ANY, "Tarvo", wxDefaultPosition, wxSize(900, 640)), callbacks_(std::move(callbacks)) {
    SetIcons(LoadProgramIcons());
    auto* file = new wxMenu;
    file->Append(kIdSwitchUser, "S&witch User...");
    file->Append(kIdDatabaseMaintenance, "&Database Maintenance...", "Cleanup the database for size and speed.");
    file->AppendSeparator();
    file->Append(wxID_EXIT, "E&xit");
    auto* help = new wxMenu;
    help->Append(wxID_ABOUT, "&About Tarvo...");
    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(help, "&Help");
    SetMenuBar(bar);

    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    std::string name;
    g_userOptions.GetString("ScreenName", &name);
    auto* text = new wxStaticText(panel, wxID_ANY, name.empty() ? wxString("Welcome to Tarvo!")
                                                                : wxString::FromUTF8("Welcome to Tarvo, " + name + "!"));
    sizer->AddStretchSpacer();
    sizer->Add(text, 0, wxALIGN_CENTER);
    sizer->AddStretchSpacer();
    panel->SetSizer(sizer);
    CreateStatusBar();
    SetStatusText("Offline");

    Bind(wxEVT_CLOSE_WINDOW, &PlaceholderFrame::OnClose, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowAboutBox(this); }, wxID_ABOUT);
    // The callback is tested when the command runs, so an unset one leaves the item without
    // effect.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { if (callbacks_.switch_user) callbacks_.switch_user(); }, kIdSwitchUser);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { if (callbacks_.maintenance) callbacks_.maintenance(); },
         kIdDatabaseMaintenance);
    // No menu item shows this command; the accelerator sends the menu event bound below.
    wxAcceleratorEntry show_log(wxACCEL_CTRL | wxACCEL_SHIFT, 'L', kIdShowLog);
    SetAcceleratorTable(wxAcceleratorTable(1, &show_log));
    Bind(wxEVT_MENU, [](wxCommandEvent&) { ShowLogWindow(true); }, kIdShowLog);
}

void PlaceholderFrame::CloseFor(bool switching) {
    // Set first: Close() runs OnClose before it returns, and OnClose reads the flag.
    switching_ = switching;
    Close(true);
}

void PlaceholderFrame::OnClose(wxCloseEvent& event) {
    WindowPlacement p;
    p.show = IsMaximized() ? WindowPlacement::kShowMaximized
                           : (IsIconized() ? WindowPlacement::kShowMinimized : WindowPlacement::kShowNormal);
    // Right and bottom are edges, not sizes: x 100 with width 900 gives right 1000.
    const wxRect r = GetRect();
    p.left = r.x;
    p.top = r.y;
    p.right = r.x + r.width;
    p.bottom = r.y + r.height;
    // A frame that is hidden, or closed options, leaves the stored placement as it was.
    if (IsShown() && g_userOptions.IsOpen()) {
        auto bytes = p.Encode();
        g_userOptions.SetBinary("WindowPosition", bytes.data(), bytes.size());
    }
    // Both values are copied out before Destroy(), so nothing after it reads the frame's members.
    const bool ending = !switching_;
    auto closed = callbacks_.closed;
    Destroy();
    if (closed) closed(ending);
}
