/*
 * Shows the file system as a tree that is read one level at a time. Populate puts the root folders
 * under a hidden root, and InsertFolderItem attaches to each item its path, by which the other
 * methods find their way. FillChildren reads a level, called either by OnExpanding when a folder
 * opens or by SelectPath, which needs a level's items before it can step down into one. Populate
 * has to run first, since SelectPath starts its search from the roots it adds.
 */
#include "controls/lists/shell_tree.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/utils.h>

#include <cstdlib>

#include "controls/lists/check_combo.h"
#include "controls/model/lists/folder_ids.h"

namespace fs = std::filesystem;

namespace {

class FolderData : public wxTreeItemData {
  public:
    explicit FolderData(fs::path p) : path(std::move(p)) {}
    fs::path path;
};

}  // namespace

CShellTreeCtrl::CShellTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxTreeCtrl(parent, id, pos, size, wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE) {
    // The order of the two Add calls fixes the indices InsertFolderItem uses: 0 for a folder, 1
    // for "/". AssignImageList hands the list over to the control, which deletes it.
    auto* images = new wxImageList(16, 16, true, 2);
    images->Add(wxArtProvider::GetBitmap(wxART_FOLDER, wxART_OTHER, wxSize(16, 16)));
    images->Add(wxArtProvider::GetBitmap(wxART_HARDDISK, wxART_OTHER, wxSize(16, 16)));
    AssignImageList(images);
    Bind(wxEVT_TREE_ITEM_EXPANDING, &CShellTreeCtrl::OnExpanding, this);
}

// The hidden root carries no FolderData, so it yields an empty path just as an invalid item does;
// OnExpanding uses that to pass over it.
fs::path CShellTreeCtrl::GetItemPath(const wxTreeItemId& item) const {
    if (!item.IsOk()) return {};
    auto* data = dynamic_cast<FolderData*>(GetItemData(item));
    return data ? data->path : fs::path();
}

wxTreeItemId CShellTreeCtrl::InsertFolderItem(const wxTreeItemId& parent, const fs::path& folder,
                                              const wxString& label) {
    const int image = folder == "/" ? 1 : 0;
    const wxTreeItemId item = AppendItem(parent, label, image, image, new FolderData(folder));
    // The expander shows until the first expansion finds out.
    SetItemHasChildren(item, true);
    return item;
}

bool CShellTreeCtrl::Populate(const std::vector<fs::path>& roots, const std::vector<std::string>& labels) {
    std::vector<fs::path> use = roots;
    if (use.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) use.emplace_back(home);
        use.emplace_back("/");
    }
    DeleteAllItems();
    const wxTreeItemId root = AddRoot("");
    bool any = false;
    std::error_code ec;
    for (std::size_t i = 0; i < use.size(); ++i) {
        const fs::path& r = use[i];
        // A missing root is skipped but still uses up its index, so labels stay matched to roots:
        // if the first of two is missing, the second still takes labels[1].
        if (!fs::is_directory(r, ec)) continue;
        wxString label = r == "/" ? wxString("/") : wxString::FromUTF8(r.filename().string());
        if (i < labels.size() && !labels[i].empty()) label = wxString::FromUTF8(labels[i]);
        InsertFolderItem(root, r, label);
        any = true;
    }
    return any;
}

void CShellTreeCtrl::FillChildren(const wxTreeItemId& item) {
    // Children already present mean this level was read. SelectPath fills a level and then expands
    // it, which comes back here through OnExpanding; without this check the subfolders would be
    // inserted twice.
    if (GetChildrenCount(item, false) > 0) return;
    CBusyCursor busy;
    const fs::path folder = GetItemPath(item);
    std::vector<std::string> names;
    controls::ListSubfolders(folder, &names);
    Freeze();
    for (const std::string& name : names) InsertFolderItem(item, folder / name, wxString::FromUTF8(name));
    if (names.empty()) SetItemHasChildren(item, false);
    Thaw();
}

void CShellTreeCtrl::OnExpanding(wxTreeEvent& event) {
    if (GetItemPath(event.GetItem()).empty()) return;
    FillChildren(event.GetItem());
}

bool CShellTreeCtrl::SelectPath(const std::string& path) {
    fs::path id;
    if (!controls::FolderIdFromPath(path, &id)) return false;
    std::error_code ec;
    if (!fs::is_directory(id, ec)) return false;
    // The deepest root that holds the path.
    wxTreeItemId best;
    std::size_t best_size = 0;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId r = GetFirstChild(GetRootItem(), cookie); r.IsOk(); r = GetNextChild(GetRootItem(), cookie)) {
        const fs::path rp = GetItemPath(r);
        // For /home/a/pics the root /home/a gives "pics" and "/" gives "home/a/pics"; /srv gives a
        // path starting with "..", so it does not hold the folder and is dropped.
        const auto rel = id.lexically_relative(rp);
        if (rel.empty() || *rel.begin() == "..") continue;
        const std::size_t size = controls::FolderIdSize(rp) + 1;
        if (!best.IsOk() || size > best_size) {
            best = r;
            best_size = size;
        }
    }
    if (!best.IsOk()) return false;
    wxTreeItemId at = best;
    const fs::path rel = id.lexically_relative(GetItemPath(best));
    for (const fs::path& part : rel) {
        // A lone "." means the path is the root itself, so there is nothing to walk down and the
        // root gets selected.
        if (part == ".") break;
        FillChildren(at);
        wxTreeItemId next;
        wxTreeItemIdValue c;
        for (wxTreeItemId ch = GetFirstChild(at, c); ch.IsOk(); ch = GetNextChild(at, c)) {
            if (GetItemPath(ch).filename() == part) {
                next = ch;
                break;
            }
        }
        // Levels opened on the way stay open, and the selection is not touched.
        if (!next.IsOk()) return false;
        Expand(at);
        at = next;
    }
    SelectItem(at);
    EnsureVisible(at);
    return true;
}
