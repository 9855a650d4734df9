// The picture chooser's controls, its layout rules (the dialog resizes: the tree and the right
// side share the width at the sizer bar, the folder list takes the height left over), the drag
// of pictures out of the folder list and the View buttons.
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/statline.h>

#include "controls/lists/shell_tree.h"
#include "controls/live_button.h"
#include "controls/win_mgr_ui.h"
#include "controls/window_message.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "database/live_thumb_object.h"
#include "dialogs/pictures/chooser_dlg.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "controls/gui_helpers.h"

namespace dialogs {

namespace {

// The tree's width and least size (pixels); the small template's screens are too narrow for
// the large one's.
constexpr int kTreeWidth = 300, kSmallTreeWidth = 200;

}  // namespace

// One table for every chooser: the dialog is modal, and each one reads its controls' starting
// sizes into it when it opens (CWinMgr::InitToFitSizes).
CWinMgrRule* CChooseImagesDlg::LayoutRules() {
    constexpr std::uint32_t sp = kWinMgrSpacerId;
    static CWinMgrRule rules[] = {
        {GroupTopToBottom | RuleRest, sp, 0},
        {RuleFixed, sp, kBannerHeight},
        {RuleFixed, sp, 2},
        {GroupLeftToRight | RuleRest, sp, WinMgrMargins(4, 4)},
        // The folder tree.
        {GroupTopToBottom | RuleToFit, sp, WinMgrMargins(4, 0)},
        {RuleFixed, sp, 2},
        {RuleFixed, 12099, 18},
        {RuleRest, IDC_CHOOSER_TREE, 0},
        {GroupEnd, sp, 0},
        {RuleFixed, IDC_CHOOSER_SIZER, 2},
        // The folder's pictures, the album's pictures, the progress and the two buttons.
        {GroupTopToBottom | RuleRest, sp, WinMgrMargins(4, 0)},
        {RuleFixed, sp, 2},
        {RuleFixed, 12101, 18},
        {RuleRest, IDC_CHOOSER_FOLDER_LIST, 0},
        {GroupLeftToRight | RuleToFit, sp, WinMgrMargins(1, 1)},
        {RuleToFit, IDC_CHOOSER_ADD_SELECTED, 0},
        {RuleFixed, sp, 4},
        {RuleToFit, IDC_CHOOSER_ADD_ALL, 0},
        {RuleRest, sp, 0},
        {RuleToFit, IDC_CHOOSER_VIEW, 0},
        {RuleFixed, sp, 4},
        {RuleToFit, IDC_CHOOSER_SETTINGS, 0},
        {GroupEnd, sp, 0},
        {RuleFixed, sp, 4},
        {RuleFixed, 12102, 2},
        {RuleFixed, sp, 4},
        {RuleFixed, sp, 2},
        {RuleFixed, 12116, 18},
        {RuleToFit, IDC_CHOOSER_ALBUM_LIST, 0},
        {GroupLeftToRight | RuleToFit, sp, WinMgrMargins(1, 1)},
        {RuleToFit, IDC_CHOOSER_REMOVE_SELECTED, 0},
        {RuleFixed, sp, 4},
        {RuleToFit, IDC_CHOOSER_REMOVE_ALL, 0},
        {RuleRest, sp, 0},
        {GroupEnd, sp, 0},
        {RuleFixed, sp, 4},
        {RuleFixed, 12103, 2},
        {RuleFixed, sp, 4},
        {GroupLeftToRight | RuleToFit, sp, WinMgrMargins(1, 1)},
        {RuleFixed, IDC_CHOOSER_PROGRESS, 150},
        {RuleRest, sp, 0},
        {RuleToFit, IDOK, 0},
        {RuleFixed, sp, 4},
        {RuleToFit, IDCANCEL, 0},
        {GroupEnd, sp, 0},
        {GroupEnd, sp, 0},
        {GroupEnd, sp, 0},
        {GroupEnd, sp, 0},
        {},
    };
    return rules;
}

void CChooseImagesDlg::BuildTemplate() {
    auto at = [this](int x, int y, int w, int h) { return DluRect(x, y, w, h); };
    // The starting places (the layout rules move them): columns of the tree and the lists,
    // rows from the top of the template.
    const int W = small_ ? 370 : 470, H = small_ ? 210 : 300;
    const int tree_w = small_ ? 110 : 150, right_x = tree_w + 10, right_w = W - right_x - 6;
    const int folder_h = small_ ? 62 : 104, album_h = small_ ? 50 : 76;
    Place(new wxStaticText(this, 12099, "Select folder:"), at(6, 4, tree_w, 9));
    tree_ = new CShellTreeCtrl(this, IDC_CHOOSER_TREE);
    Place(tree_, at(6, 15, tree_w, H - 40));
    sizer_ = new CSizerBar;
    sizer_->Create(0, this, &GetWinMgr(), IDC_CHOOSER_SIZER, at(tree_w + 7, 15, 2, H - 40));
    Place(new wxStaticText(this, 12101,
                           small_ ? "Folder pictures: (Hint: Double-click picture for larger preview)"
                                  : "Folder pictures: (Double-click picture for larger preview)"),
          at(right_x, 4, right_w, 9));
    folder_list_ = new CFolderThumbCtrl(this, IDC_CHOOSER_FOLDER_LIST, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC);
    Place(folder_list_, at(right_x, 15, right_w, folder_h));
    int y = 15 + folder_h + 3;
    struct Btn {
        int id;
        const char* text;
        int x, w;
    };
    const Btn row1[] = {{IDC_CHOOSER_ADD_SELECTED, "&Add Selected", right_x, 60},
                        {IDC_CHOOSER_ADD_ALL, "Add A&ll", right_x + 64, 50},
                        {IDC_CHOOSER_VIEW, "&View", right_x + right_w - 110, 50},
                        {IDC_CHOOSER_SETTINGS, "&Settings...", right_x + right_w - 56, 56}};
    for (const Btn& b : row1) Place(new CLiveButton(this, b.id, b.text), at(b.x, y, b.w, 14));
    // The second View stays hidden: a double click or Enter in the album list presses it.
    auto* hidden_view = new CLiveButton(this, IDC_CHOOSER_VIEW_HIDDEN, "&View");
    Place(hidden_view, at(right_x, y, 50, 14));
    hidden_view->Hide();
    y += 18;
    Place(new wxStaticLine(this, 12102), at(right_x, y, right_w, 1));
    y += 4;
    Place(new wxStaticText(this, 12116,
                           small_ ? "Album pictures: (Hint: Drag pictures from the folder into the album)"
                                  : "Album pictures: (Drag pictures from folder into album)"),
          at(right_x, y, right_w, 9));
    y += 11;
    album_list_ = new CAlbumThumbCtrl(this, IDC_CHOOSER_ALBUM_LIST, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC);
    Place(album_list_, at(right_x, y, right_w, album_h));
    y += album_h + 3;
    Place(new CLiveButton(this, IDC_CHOOSER_REMOVE_SELECTED, "&Remove Selected"), at(right_x, y, 70, 14));
    Place(new CLiveButton(this, IDC_CHOOSER_REMOVE_ALL, "Remov&e All"), at(right_x + 74, y, 56, 14));
    Place(new wxStaticLine(this, 12103), at(right_x, H - 22, right_w, 1));
    progress_ = new wxStaticText(this, IDC_CHOOSER_PROGRESS, "", wxDefaultPosition, wxDefaultSize,
                                 wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    Place(progress_, at(right_x, H - 16, 100, 9));
    progress_->Hide();
    const int finish_w = 110, cancel_w = 110;
    auto* finish = new CLiveButton(this, IDOK, wxString::FromUTF8(finish_text_));
    Place(finish, at(W - 6 - cancel_w - 4 - finish_w, H - 18, finish_w, 14));
    Place(new CLiveButton(this, IDCANCEL, wxString::FromUTF8(cancel_text_)), at(W - 6 - cancel_w, H - 18, cancel_w, 14));

    auto on = [this](int id, auto fn) {
        if (wxWindow* w = FindWindow(id)) w->Bind(wxEVT_BUTTON, [fn](wxCommandEvent&) { fn(); });
    };
    on(IDC_CHOOSER_ADD_SELECTED, [this] { AddSelected(); });
    on(IDC_CHOOSER_ADD_ALL, [this] { AddAll(); });
    on(IDC_CHOOSER_REMOVE_SELECTED, [this] { RemoveSelected(); });
    on(IDC_CHOOSER_REMOVE_ALL, [this] { RemoveAll(); });
    on(IDC_CHOOSER_SETTINGS, [this] { ShowSettingsMenu(); });
    on(IDC_CHOOSER_VIEW, [this] { ViewSelected(); });
    on(IDC_CHOOSER_VIEW_HIDDEN, [this] { ViewSelected(); });
    finish->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(); });

    // The layout's size questions: the tree's width; each list at least one row of pictures and
    // its scroll bar high; the buttons and the lists' captions never narrower than their texts.
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& m) {
        auto* q = reinterpret_cast<WinMgrQuery*>(m.GetLParam());
        if (m.GetMessage() != WinMgrMessage() || !q || q->code != kWinMgrQuerySize) return m.Skip();
        const int id = static_cast<int>(q->control_id);
        wxWindow* control = FindWindow(id);
        if (id == IDC_CHOOSER_TREE) {
            const int width = small_ ? kSmallTreeWidth : kTreeWidth;
            q->size.desired_width = width;
            q->size.min_width = width;
            q->size.min_height = width;
        } else if ((id == IDC_CHOOSER_ALBUM_LIST || id == IDC_CHOOSER_FOLDER_LIST) && control) {
            const int cell = static_cast<CThumbCtrlBase*>(control)->GetCell().height;
            if (cell <= 0) return m.Skip();
            q->size.min_height = cell + wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this) + 1;
        } else if (auto* button = dynamic_cast<CLiveButton*>(control)) {
            const wxSize whole = button->GetPreferredSize();
            q->size.desired_width = q->size.min_width = whole.x;
            q->size.desired_height = q->size.min_height = whole.y;
        } else if ((id == 12101 || id == 12116) && control) {
            q->size.min_width = control->GetBestSize().x;
        } else {
            return m.Skip();
        }
        m.SetResult(1);
    });
}

void CChooseImagesDlg::ViewSelected() {
    // The folder list's selection in list order, whichever list asked.
    std::vector<std::string> guids;
    for (int item = 0; item < folder_list_->GetItemCount(); ++item) {
        if (!folder_list_->IsItemSelected(item)) continue;
        CLiveObject* object = nullptr;
        if (!picker_->GetAt(folder_list_->GetItemIndex(item), &object) || !object) continue;
        guids.push_back(object->GetKey().str());
        object->Release();
    }
    if (!guids.empty()) mainwnd::DialogLauncher().ShowPictureViewerForList(this, guids);
}

bool CChooseImagesDlg::BuildFolderDrag(CTarvoOleDataSource* data) const {
    if (!data) return false;
    controls::CTarvoDragDropCollection payload;
    payload.kind = controls::kDragLocalPictures;
    payload.source_view = controls::kDragFromThumbnails;
    std::vector<std::string> paths;
    for (int item = 0; item < folder_list_->GetItemCount(); ++item) {
        if (!folder_list_->IsItemSelected(item)) continue;
        CLiveObject* object = nullptr;
        if (!picker_->GetAt(folder_list_->GetItemIndex(item), &object) || !object) continue;
        auto* thumb = dynamic_cast<CLiveThumbObject*>(object);
        if (thumb && thumb->GetFileInfo()) {
            payload.guids.push_back(object->GetKey().str());
            paths.push_back(folder_ + "/" + thumb->GetFileInfo()->FI_Name.Value());
        }
        object->Release();
    }
    if (payload.guids.empty()) return false;
    // The pictures travel as their files: the album list (and a file manager) takes those.
    auto lookup = [&payload, &paths](const std::string& guid, std::string* path) {
        for (std::size_t i = 0; i < payload.guids.size(); ++i) {
            if (payload.guids[i] != guid) continue;
            *path = paths[i];
            return true;
        }
        return false;
    };
    return data->CacheCollection(payload, lookup);
}

void CChooseImagesDlg::StartFolderDrag() {
    CTarvoOleDataSource data;
    if (!BuildFolderDrag(&data)) return;
    if (run_drag) {
        run_drag(folder_list_, data);
    } else {
        DoTarvoDragDrop(folder_list_, data);
    }
}

}  // namespace dialogs
