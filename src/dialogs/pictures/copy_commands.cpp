#include "dialogs/pictures/copy_commands.h"

#include <wx/utils.h>

#include <unistd.h>

#include "controls/dialog/message_boxes.h"
#include "core/global_collections.h"
#include "core/guid_key.h"
#include "core/live_collection.h"
#include "core/live_option.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_generic_cmds.h"
#include "database/db_tables.h"
#include "dialogs/account/prompts.h"
#include "dialogs/model/pictures/copy_rules.h"
#include "dialogs/model/pictures/file_copies.h"
#include "dialogs/pictures/copy_dlg.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/panes/album_pane.h"
#include "services/server/server_config.h"

namespace dialogs {

namespace {

struct Picture {
    std::unique_ptr<CT_FileInfo> row = std::make_unique<CT_FileInfo>();
    std::string path;
};

// The user's pictures among the GUIDs, with their paths.
std::vector<Picture> ReadPictures(const std::vector<std::string>& guids) {
    std::vector<Picture> out;
    for (const std::string& guid : guids) {
        if (guid.empty()) continue;
        Picture p;
        if (!DBGetFileInfoAndWait(guid, p.row.get()) || p.row->FI_FileGUI.Value().empty()) continue;
        if (!GetFileFullPath(*p.row, &p.path) || p.path.empty()) continue;
        out.push_back(std::move(p));
    }
    return out;
}

void ShowCurrentAlbumAgain() {
    CAlbumPane* pane = GetAlbumPane();
    if (!pane) return;
    if (const CT_AlbumInfo* current = pane->GetSelectedAlbum()) {
        CT_AlbumInfo copy;
        current->CopyTo(&copy);
        pane->SelectAlbum(copy);
    }
}

bool CopyOrMoveToFolder(wxWindow* parent, const std::vector<std::string>& guids, bool move) {
    std::string folder;
    g_userOptions.GetString("LastShellBrowsedFolder", &folder);
    if (!mainwnd::DialogLauncher().BrowseForFolder(parent, true, &folder) || folder.empty()) return false;
    std::vector<Picture> pictures = ReadPictures(guids);
    std::vector<FolderCopyItem> items;
    for (const Picture& p : pictures) items.push_back({p.row->FI_FileGUI.Value(), p.path});
    int answer = kOverwriteNotAsked;
    if (AnyFolderTargetExists(items, folder)) {
        COverwriteDlg ask(parent);
        answer = ask.DoModal();
        if (answer != kOverwriteYes && answer != kOverwriteNo) return false;
    }
    // The copies are made on the copy dialog's worker, which has `result` to itself until the
    // dialog ends; Cancel leaves the pictures not copied yet where they are (a move deletes only
    // pictures whose copy is at the target).
    FolderCopyResult result;
    if (items.empty()) return false;
    CCopyDlg copying(
        parent, static_cast<int>(items.size()),
        [&items, &folder, answer, &result](int i) {
            if (i == 0) RemoveStaleCopies(folder);  // what killed copies left there
            CopyFileToFolder(items[static_cast<std::size_t>(i)], folder, answer, &result);
            return true;  // a failed copy is named at the end; the others go on
        },
        false);
    copying.DoModal();
    if (move) {
        wxBusyCursor busy;
        RemoveMovedFiles(&result, [&pictures](const std::string& guid) {
            for (Picture& p : pictures) {
                if (p.row->FI_FileGUI.Value() != guid) continue;
                if (::unlink(p.path.c_str()) != 0) return false;
                DBRemoveFileFromAllAlbums(p.row.get(), nullptr, g_pAlbumCollection);
                DeleteFileAndLinks(*p.row);
                return true;
            }
            return false;
        });
        DBWaitForQueue();
        ShowCurrentAlbumAgain();
    }
    if (!result.failed.empty()) {
        std::vector<std::string> names;
        for (const Picture& p : pictures)
            for (const std::string& guid : result.failed)
                if (p.row->FI_FileGUI.Value() == guid) names.push_back(p.path);
        ShowErrorBoxText(FolderCopyFailureText(names));
    }
    services::BroadcastAlbumUpdate();
    return true;
}

bool CopyOrMoveToAlbum(wxWindow* parent, const std::vector<std::string>& guids, bool move) {
    CAlbumPane* pane = GetAlbumPane();
    CT_AlbumInfo current;
    if (pane && pane->GetSelectedAlbum()) pane->GetSelectedAlbum()->CopyTo(&current);
    // A move needs the album the pictures leave.
    if (move && current.AI_AlbumGU.Value().empty()) return false;
    std::string target_guid;
    g_userOptions.GetString("LastSelectedAlbumTargetGuid", &target_guid);
    mainwnd::IDialogLauncher::AlbumPick how;
    how.include_offline = true;
    how.offer_new = true;
    const bool ok = mainwnd::DialogLauncher().PickAlbum(parent, how, &target_guid);
    if (!target_guid.empty()) g_userOptions.SetString("LastSelectedAlbumTargetGuid", target_guid);
    if (!ok || target_guid.empty()) return false;
    CT_AlbumInfo target;
    if (!DBGetAlbumInfoFromAlbumGuid(target_guid, &target) || !DBWaitForQueue() || target.AI_AlbumGU.Value().empty())
        return false;
    if (target.AI_AlbumGU.Value() == current.AI_AlbumGU.Value()) return true;
    {
        wxBusyCursor busy;
        for (const std::string& guid : guids)
            if (!guid.empty() && !DBIsFileInAlbum(target_guid, guid)) DBAddFileToAlbum(target_guid, guid);
        DBWaitForQueue();
        if (move) {
            // The album left is stamped as the program holds it, as the target is below.
            for (Picture& p : ReadPictures(guids))
                DBRemoveFileFromAlbumAndTouch(p.row.get(), current.AI_AlbumGU.Value(), g_pAlbumCollection);
            DBWaitForQueue();
        }
        // The album the program holds is stamped (its card's "Last updated", its place among the
        // newest and what the contacts are sent follow it), stored and announced.
        DBStampAlbum(g_pAlbumCollection, target_guid, 4321);
        DBDeleteFileThumbnail(target_guid);
        ShowCurrentAlbumAgain();
    }
    services::BroadcastAlbumUpdate();
    return true;
}

}  // namespace

int DecideImageCopy(wxWindow* parent) {
    std::uint32_t confirm = 1, copy = 0;
    g_userOptions.GetInt("ConfirmImageCopy", &confirm);
    g_userOptions.GetInt("DoImageCopy", &copy);
    if (confirm == 1) {
        CYesNoCancelDlg dlg(6195, "ConfirmImageCopy", parent, "DoImageCopy");
        return dlg.DoModal();
    }
    return copy != 0 ? IDYES : IDNO;
}

bool CopyOrMovePictures(wxWindow* parent, const std::vector<std::string>& file_guids, bool move, bool to_folder) {
    if (file_guids.empty()) return false;
    return to_folder ? CopyOrMoveToFolder(parent, file_guids, move) : CopyOrMoveToAlbum(parent, file_guids, move);
}

}  // namespace dialogs
