/*
 * Shows one picture at a time in a modal dialog and moves through a list of them. OnInitDialog
 * creates the worker and requests the current file; OnLoaded takes the answer, puts the bitmap
 * into the control and refreshes the buttons. Move changes index_ and file_guid_ together and
 * requests again. The file or list must be set before DoModal, since the setters do not load
 * anything. The picture control is handed the address of shown_bitmap_, so it is detached before
 * that bitmap is cleared or destroyed.
 */
#include "dialogs/pictures/viewer_dlg.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/statline.h>

#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "controls/static_pic.h"
#include "controls/window_message.h"
#include "core/paths.h"
#include "database/db_files.h"
#include "controls/gui_helpers.h"

namespace {

struct NavButton {
    int id;
    int enabled_bitmap;
    int disabled_bitmap;
    dialogs::ViewerMove move;
};
// The position in this table is also the index into nav_ and into the enabled array of
// UpdateNavigation, so the three must keep the same order.
constexpr NavButton kNav[4] = {{IDC_VIEWER_FIRST, 14165, 14169, dialogs::ViewerMove::kFirst},
                               {IDC_VIEWER_PREVIOUS, 14167, 14172, dialogs::ViewerMove::kPrevious},
                               {IDC_VIEWER_NEXT, 14168, 14171, dialogs::ViewerMove::kNext},
                               {IDC_VIEWER_LAST, 14166, 14170, dialogs::ViewerMove::kLast}};

}  // namespace

CViewDlg::CViewDlg(wxWindow* parent, const std::string& caption)
    : CTarvoDlg(IDD_VIEWER, parent, caption, 14174) {
    SetTemplate(440, 276, "Picture");
}

CViewDlg::~CViewDlg() {
    // The worker goes first because its callbacks capture this dialog. A load still pending leaves
    // the busy cursor on, which is then ended here, as wxWidgets counts begin and end calls.
    worker_.reset();
    if (busy_) wxEndBusyCursor();
    if (picture_) picture_->SetBitmap(nullptr);
}

// An empty list keeps the file set by SetFileGuid, so a single picture can still be shown.
void CViewDlg::SetFileList(const std::vector<std::string>& guids) {
    list_ = guids;
    index_ = 0;
    if (!list_.empty()) file_guid_ = list_.front();
}

wxBitmapButton* CViewDlg::GetNavButton(int id) const {
    for (int i = 0; i < 4; ++i)
        if (kNav[i].id == id) return nav_[i];
    return nullptr;
}

void CViewDlg::BuildTemplate() {
    picture_ = new CStaticPic(this, IDC_VIEWER_PICTURE);
    Place(picture_, DluRect(7, 7, 426, 240));
    picture_->SetOwner(this);
    for (int i = 0; i < 4; ++i) {
        auto* b = new wxBitmapButton(this, kNav[i].id, LoadResourceBitmap(kNav[i].enabled_bitmap, 16, 16),
                                     wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
        b->SetBitmapDisabled(LoadResourceBitmap(kNav[i].disabled_bitmap, 16, 16));
        // The buttons are 16 units wide with a gap of 2, so their left edges lie at 7, 25, 43 and
        // 61. They stay hidden until UpdateNavigation decides.
        Place(b, DluRect(7 + i * 18, 257, 16, 12));
        b->Hide();
        b->Disable();
        const dialogs::ViewerMove move = kNav[i].move;
        b->Bind(wxEVT_BUTTON, [this, move](wxCommandEvent&) { Move(move); });
        nav_[i] = b;
    }
    Place(new wxStaticLine(this, 12103), DluRect(7, 251, 426, 1));
    auto* close = new CDlgButton(this, IDOK, "&Close");
    Place(close, DluRect(383, 256, 50, 14));
    close->SetDefault();
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    // Escape and the close box end the dialog as Close does.
    SetEscapeResult(IDOK);
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& e) {
        if (e.GetMessage() == kStaticPicDoubleClick || e.GetMessage() == kStaticPicRightClick) {
            e.SetResult(1);
            // After the control's own handler has returned.
            CallAfter([this] { Close(); });
        } else {
            e.Skip();
        }
    });
}

bool CViewDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    // The load member is looked up at each request, so a replacement set before DoModal is used;
    // an empty one gives a default ViewerPicture.
    worker_ = std::make_unique<dialogs::CViewerLoadWorker>(
        [this](const std::string& guid) { return load ? load(guid) : dialogs::ViewerPicture(); },
        [](std::function<void()> fn) {
            // Queues the function for the UI thread's event loop, as controls must not be touched
            // from the worker. Without an application object it is dropped.
            if (wxTheApp) wxTheApp->CallAfter(std::move(fn));
        });
    UpdateNavigation();
    LoadCurrent();
    return true;
}

void CViewDlg::LoadCurrent() {
    if (file_guid_.empty() || !worker_) return;
    // Moving on while a load is pending does not begin a second busy cursor, so the single end in
    // OnLoaded or the destructor balances it.
    if (!busy_) wxBeginBusyCursor();
    busy_ = true;
    worker_->Request(file_guid_,
                     [this](const std::string& guid, const dialogs::ViewerPicture& p) { OnLoaded(guid, p); });
}

// A failed load skips only the banner and bitmap; the cursor, the buttons and the focus on Close
// are restored either way.
void CViewDlg::OnLoaded(const std::string&, const dialogs::ViewerPicture& picture) {
    if (busy_) wxEndBusyCursor();
    busy_ = false;
    if (picture.loaded) {
        if (!picture.file_name.empty() && GetBanner()) GetBanner()->SetCaption(picture.file_name);
        shown_bitmap_ = picture.bitmap;
        picture_->SetBitmap(&shown_bitmap_);
        ++shown_;
    }
    picture_->Refresh();
    UpdateNavigation();
    if (wxWindow* close = GetDlgItem(IDOK)) close->SetFocus();
}

void CViewDlg::UpdateNavigation() {
    const dialogs::ViewerNavState s = dialogs::ViewerNavigation(static_cast<int>(list_.size()), index_);
    const bool enabled[4] = {s.first, s.previous, s.next, s.last};
    for (int i = 0; i < 4; ++i) {
        nav_[i]->Show(s.visible);
        nav_[i]->Enable(s.visible && enabled[i]);
    }
}

void CViewDlg::Move(dialogs::ViewerMove move) {
    const int target = dialogs::ViewerTarget(move, static_cast<int>(list_.size()), index_);
    // A move that leads nowhere keeps the current picture. With three files only targets 0 to 2
    // pass, and the current index is refused too.
    if (target == index_ || target < 0 || target >= static_cast<int>(list_.size())) return;
    // The old picture is removed before the new one is requested, so a load that fails leaves an
    // empty area, not the previous file's picture.
    picture_->SetBitmap(nullptr);
    shown_bitmap_ = pictures::Bitmap();
    picture_->Refresh();
    index_ = target;
    file_guid_ = list_[index_];
    UpdateNavigation();
    LoadCurrent();
}

void CViewDlg::Close() {
    picture_->SetBitmap(nullptr);
    if (IsModal()) EndModal(IDOK);
}

void ShowPictureViewer(wxWindow* parent, const std::string& file_guid) {
    std::string path;
    // The tests run in order: the database is asked only for a non-empty guid, and its path is
    // used only if the lookup succeeded.
    if (file_guid.empty() || !DBGetFilenameFromGuid(file_guid, &path) || path.empty()) return;
    std::string name;
    GetFileNamePart(path, &name);
    CViewDlg dlg(parent, name);
    dlg.SetFileGuid(file_guid);
    dlg.DoModal();
}

void ShowPictureViewerForItem(wxWindow* parent, const std::vector<std::string>& file_guids) {
    // The caption is a placeholder until OnLoaded puts the file's name in the banner. An empty
    // list still opens the dialog, but requests no picture.
    CViewDlg dlg(parent, "...");
    dlg.SetFileList(file_guids);
    dlg.DoModal();
}
