// CShellTreeCtrl: the folder tree of the picture chooser, the image picker and the
// folder-browse dialog. Folders are named by their absolute path (controls/model/folder_ids.h);
// the roots are the home folder and "/". Each folder's subfolders (hidden ones too, in the
// user's order) are read when it is first expanded, under the busy cursor; a folder that turns
// out to have none, or cannot be read, loses its expander. SelectPath walks down to a folder,
// expanding on the way.
//
// Threading: UI thread only (it reads the file system on it, one folder at a time).
// Ownership: the tree owns the path of each item.
#pragma once

#include <wx/treectrl.h>

#include <filesystem>
#include <string>
#include <vector>

class CShellTreeCtrl : public wxTreeCtrl {
  public:
    CShellTreeCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize);

    // Fills the tree with `roots` (default: the home folder and "/"); false when none exists.
    // A root shows `labels[i]` when one is given, else its folder's name.
    bool Populate(const std::vector<std::filesystem::path>& roots = {},
                  const std::vector<std::string>& labels = {});
    bool PopulateDesktop() { return Populate(); }
    // Selects the folder of `path`, expanding its way down from the root that holds it
    // (the deepest one); false when the path is not a folder under a root.
    bool SelectPath(const std::string& path);
    // The folder of an item (empty for none).
    std::filesystem::path GetItemPath(const wxTreeItemId& item) const;

  private:
    void OnExpanding(wxTreeEvent& event);
    void FillChildren(const wxTreeItemId& item);
    wxTreeItemId InsertFolderItem(const wxTreeItemId& parent, const std::filesystem::path& folder,
                                  const wxString& label);
};
