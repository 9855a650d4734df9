/*
 * Carries out what the user does to thumbnails: clicks, keys and menu items arrive with a
 * PictureCommandContext and are handed to a PictureCommands object built for that one call. That
 * object reaches the database, the disk and the packages through the context's host, or through
 * the shared program host when the context names none. A right click picks a menu, tracks it and
 * feeds the chosen id to RunPictureCommand, whose Preview case leads back to OnThumbOpen. The
 * commands about a picture's owner start from the last selected row, resolve its source id and
 * check the contact's state before they act.
 */
#include "mainwnd/panes/picture_commands_ui.h"

#include <wx/gdicmn.h>
#include <wx/window.h>

#include <filesystem>
#include <system_error>

#include "controls/dialog/message_boxes.h"
#include "controls/menus.h"
#include "controls/window_message.h"
#include "core/global_collections.h"
#include "core/identity.h"
#include "core/live_collection.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_generic_cmds.h"
#include "database/db_groups.h"
#include "database/db_search.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/frame_ids.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "pictures/searches.h"
#include "platform/ascii.h"
#include "services/album_records.h"
#include "services/contacts.h"
#include "services/online_status.h"
#include "services/packages/package_manager.h"
#include "services/server/server_config.h"

namespace mainwnd {

namespace {

constexpr int kMixedSelectionError = 6357;
constexpr int kAlreadyListedError = 6321;
constexpr int kCommandUnavailableError = 6281;
constexpr int kCommandBlockedError = 6242;

class ProgramPictureCommandHost : public IPictureCommandHost {
  public:
    // The source may match either of two ids, letter case ignored. An empty id is skipped first;
    // otherwise a row without a source would equal an unset id and pass as the user's own.
    bool IsOwnPicture(const CT_FileInfo& row) override {
        const std::string source = ResolveFileSource(&row);
        std::string client, local;
        ReadClientGuid(&client);
        ReadLocalClientGuid(&local);
        return (!client.empty() && platform::EqualsNoCase(source, client)) ||
               (!local.empty() && platform::EqualsNoCase(source, local));
    }
    bool StoreFileRow(const CT_FileInfo& row) override {
        const bool posted = DBUpdateFile(&row);
        DBWaitForQueue();
        // The result is the one DBUpdateFile gave before the wait; what happens in the queue
        // afterwards does not change it.
        return posted;
    }
    bool MarkAlbumsHoldingFileChanged(const std::string& file_guid) override {
        return mainwnd::MarkAlbumsContainingFileChangedQuiet(file_guid);
    }
    void BroadcastAlbumUpdate() override { services::BroadcastAlbumUpdate(); }
    // A lookup that succeeds with an empty path counts as a failure, so true means there is a path
    // to work with.
    bool FindFilePath(const std::string& file_guid, std::string* path) override {
        return DBGetFilenameFromGuid(file_guid, path) && !path->empty();
    }
    bool DeleteDiskFile(const std::string& path, std::string* error) override {
        std::error_code ec;
        // With an error_code, remove returns false both for a missing file and for a real failure;
        // only ec tells the two apart, which is why it is tested next.
        if (std::filesystem::remove(path, ec)) return true;
        // A file that is gone already is what the user asked for.
        if (!ec) return true;
        *error = ec.message();
        return false;
    }
    void RemoveFileFromAllAlbums(const CT_FileInfo& row) override {
        DBRemoveFileFromAllAlbums(&row, nullptr, g_pAlbumCollection);
    }
    void RemoveFileFromAlbum(const CT_FileInfo& row, const CT_AlbumInfo& album) override {
        DBRemoveFileFromAlbumAndTouch(&row, album.AI_AlbumGU.Value(), g_pAlbumCollection);
        DBDeleteFileThumbnail(album.AI_AlbumGU.Value());
        // Unlike RemoveFileFromAllAlbums, this waits for the database queue before it returns.
        DBWaitForQueue();
    }
    bool ReadFileRow(const std::string& file_guid, CT_FileInfo* row) override {
        return DBGetFileInfoAndWait(file_guid, row);
    }
    int RunPackageStep(const std::string& path, const std::string& step) override {
        VantrelScriptedPackage::PackageRecord package;
        // The package is loaded anew for each step, so nothing in this object carries over from a
        // "Click" to a "DoubleClick". A failed load gives -1, otherwise the step's own result is
        // returned.
        if (package.Load(path) != 0) return -1;
        std::string client;
        ReadClientGuid(&client);
        return package.RunStep(client, step, 0, 0, "");
    }
    void ReportError(const std::string& text) override { ShowErrorBoxText(text); }
};

IPictureCommandHost& HostOf(const PictureCommandContext& context) {
    return context.host ? *context.host : DefaultPictureCommandHost();
}

bool PublicSearchOn() {
    uint32_t value = 1;
    // The default is set again after a failed read, so an option that was never stored counts as
    // on whatever GetInt did to value.
    if (!g_userOptions.GetInt("PublicSearchEnabled", &value)) value = 1;
    return value != 0;
}

// Callers keep the returned HeldRow in a named local while they read through its row pointer, so
// the pointer does not outlast the object it came from.
HeldRow LastSelectedRow(const PictureCommandContext& context) {
    return PictureCommands(&HostOf(context)).LastSelectedRow(context.selection);
}

// The owner of the picture "Add Picture Owner to Contact List" and "Chat with Picture Owner"
// act on is in the user's list: adding him would only say so, and a chat reaches only him.
bool IsPictureOwnerListed(const PictureCommandContext& context) {
    const HeldRow last = LastSelectedRow(context);
    const CT_FileInfo* row = last.row;
    if (!row) return false;
    const std::string source = ResolveFileSource(row);
    CT_ContactBaseInfo contact;
    // The tests run left to right: contact is looked at only once ReadContact has reported
    // success, and an empty source is not looked up at all.
    return !source.empty() && ReadContact(source, &contact) && IsThemToMeActive(&contact);
}

}  // namespace

// The host is built on the first call and lives until the program ends. It has no data members, so
// contexts can share it without affecting one another.
IPictureCommandHost& DefaultPictureCommandHost() {
    static ProgramPictureCommandHost host;
    return host;
}

// The message carries a bare pointer into contact_id, which is good only as long as the caller's
// string lives. An empty id sends nothing.
void OpenChatWithContact(const std::string& contact_id) {
    if (contact_id.empty()) return;
    // The frame opens the contact's chat window, or brings the open one to the front.
    SendWindowMessage(GetTarvoFrame(), kMsgOpenChat, reinterpret_cast<std::intptr_t>(contact_id.c_str()), 1);
}

// Both ids travel as pointers into the caller's strings, as in OpenChatWithContact. Without either
// one there is no picture to comment on, so nothing is sent.
void CommentOnPictureOf(const std::string& contact_id, const std::string& file_guid) {
    if (contact_id.empty() || file_guid.empty()) return;
    // The frame asks for the comment and sends it to the owner.
    SendWindowMessage(GetTarvoFrame(), kMsgCommentOnPicture, reinterpret_cast<std::intptr_t>(contact_id.c_str()),
                      reinterpret_cast<std::intptr_t>(file_guid.c_str()));
}

bool OnThumbOpen(const PictureCommandContext& context, int index) {
    PictureCommands commands(&HostOf(context));
    // The package comes first: only when RunPackageOf returns false does the item go to preview,
    // and a context without a preview callback simply shows nothing.
    if (!commands.RunPackageOf(context.selection, index, "DoubleClick") && context.preview) context.preview(index);
    return true;
}

bool OnThumbClick(const PictureCommandContext& context, int index) {
    PictureCommands commands(&HostOf(context));
    // The result is dropped because a single click has no fallback, unlike the double click in
    // OnThumbOpen.
    commands.RunPackageOf(context.selection, index, "Click");
    return true;
}

// The menu is chosen from the whole selection; index is only carried along for the command. Both
// early returns leave before a menu is tracked, so TrackResourceMenu gets either the local or the
// remote menu id, with the items to gray worked out just before it opens.
int OnThumbRightClick(const PictureCommandContext& context, int index, const wxPoint& screen_point) {
    PictureCommands commands(&HostOf(context));
    const int selected = static_cast<int>(commands.SelectedRows(context.selection).size());
    int menu = 0;
    std::vector<int> grayed;
    switch (commands.ChooseMenu(context.selection)) {
        case ThumbMenuChoice::kNone:
            return 0;
        case ThumbMenuChoice::kMixed:
            ShowErrorBox(kMixedSelectionError);
            return 0;
        case ThumbMenuChoice::kLocal:
            // IsDefaultAlbum is asked only when there is an album; with none selected the flag is
            // false, as for an ordinary album.
            menu = LocalMenuId(context.album && services::IsDefaultAlbum(context.album));
            grayed = LocalMenuGrayed(PublicSearchOn(), IsOnline());
            break;
        case ThumbMenuChoice::kRemote:
            menu = kMenuThumbRemote;
            grayed = RemoteMenuGrayed(selected, context.album && context.album->AI_AlbumTy.Value() == "0006",
                                      context.showing_search_results, PublicSearchOn(), IsOnline(),
                                      IsPictureOwnerListed(context));
            break;
    }
    const int command = TrackResourceMenu(menu, screen_point, context.pane, grayed);
    // A 0 from the menu runs nothing and is returned as it is.
    if (command) RunPictureCommand(context, command, index);
    return command;
}

bool OnThumbKeyDown(const PictureCommandContext& context, int key) {
    PictureCommands commands(&HostOf(context));
    return commands.OnThumbKeyDown(key, context.selection, context.redraw);
}

// Only Preview uses index; the other commands work on the selection. Find-alike and download
// belong to the workspace and do nothing when their callback is unset, and an unknown id is
// ignored.
void RunPictureCommand(const PictureCommandContext& context, int command, int index) {
    PictureCommands commands(&HostOf(context));
    switch (command) {
        case kCmdPreview:
            OnThumbOpen(context, index);
            break;
        case kCmdFindAlike:
            if (context.find_alike) context.find_alike();
            break;
        case kCmdDownload:
            if (context.download) context.download();
            break;
        case kCmdRotateLeft:
            // Turns are in degrees, clockwise positive: left is -90 and right is 90.
            commands.RotateSelected(context.selection, -90, context.redraw);
            break;
        case kCmdRotateRight:
            commands.RotateSelected(context.selection, 90, context.redraw);
            break;
        case kCmdCopyToAlbum:
        case kCmdCopyToFolder:
        case kCmdMoveToAlbum:
        case kCmdMoveToFolder:
            // One dialog serves four commands through two flags, first move or copy, then folder
            // or album. kCmdMoveToAlbum gives true and false, kCmdCopyToFolder gives false and
            // true.
            DialogLauncher().CopyPictures(context.pane, commands.SelectedGuids(context.selection),
                                          command == kCmdMoveToAlbum || command == kCmdMoveToFolder,
                                          command == kCmdCopyToFolder || command == kCmdMoveToFolder);
            break;
        case kCmdRemoveFromAlbum:
            commands.RemoveSelectedFromAlbum(context.selection, context.album);
            break;
        case kCmdDeleteFromDisk:
            // The flag only tells the question whether several files are meant: one selected gives
            // false, three give true. Nothing is deleted without a yes.
            if (services::ConfirmFileDelete(context.selection.indexes.size() > 1))
                commands.DeleteSelectedFiles(context.selection);
            break;
        case kCmdProperties:
            // The pictures count as remote only when none of them is the user's: one own picture
            // among five opens the local properties.
            ShowPictureProperties(context, commands.CountOwn(context.selection) == 0);
            break;
        case kCmdChatWithOwner:
            ChatWithPictureOwner(context);
            break;
        case kCmdAddOwnerToContacts:
            AddPictureOwnerToContacts(context);
            break;
        default:
            break;
    }
}

void ShowPictureProperties(const PictureCommandContext& context, bool remote) {
    PictureCommands commands(&HostOf(context));
    const std::vector<std::string> guids = commands.SelectedGuids(context.selection);
    if (guids.empty()) return;
    // A search result's row is handed over: it is not in the database. Held while the dialog
    // shows it: a failed pull may take it out of the results on another thread meanwhile.
    const CT_FileInfo* first = nullptr;
    // Declared outside the block below so that the hold lasts through the dialog. Inside it, the
    // object could be gone by the time the dialog reads first.
    CLiveObjectPtr<CLiveObject> held;
    if (!context.selection.indexes.empty() && context.selection.collection) {
        CLiveObject* object = nullptr;
        // Only the first selected entry is looked up. For anything but a search result first stays
        // null, and the dialog has just the guids to go by.
        if (context.selection.collection->GetAt(context.selection.indexes.front(), &object)) {
            held.Reset(object);
            if (dynamic_cast<pictures::CLiveSearchResultObject*>(object))
                first = database::FileInfoOf(object);
        }
    }
    bool changed = false;
    const bool ok = DialogLauncher().ShowPictureProperties(context.pane, guids, remote, first, &changed);
    if (context.redraw)
        for (int index : context.selection.indexes) context.redraw(index);
    // The items are redrawn whatever the outcome, but files are marked changed only when the
    // dialog succeeded, the pictures are not remote and something was really edited.
    if (ok && !remote && changed) commands.MarkFilesChanged(guids);
}

// The owner must already have a contact record that can be read, since the name and alias stored
// by AddOrUpdateContact come from it. Without a record, or without a source id, nothing is added
// and no box appears.
void AddPictureOwnerToContacts(const PictureCommandContext& context) {
    const HeldRow last = LastSelectedRow(context);
    const CT_FileInfo* row = last.row;
    if (!row) return;
    const std::string source = ResolveFileSource(row);
    CT_ContactBaseInfo contact;
    if (source.empty() || !ReadContact(source, &contact)) return;
    if (IsThemToMeActive(&contact)) {
        ShowErrorBox(kAlreadyListedError);
        return;
    }
    AddOrUpdateContact(source, contact.CB_Usernam.Value(), contact.CB_Alias.Value(), "", kRelationListed);
}

// The checks go from the user's own status to the owner's, and the first that fails shows its box
// and ends the command. An owner who passes both but is no active contact gets neither a chat nor
// a message.
void ChatWithPictureOwner(const PictureCommandContext& context) {
    const HeldRow last = LastSelectedRow(context);
    const CT_FileInfo* row = last.row;
    if (!row) return;
    const std::string source = ResolveFileSource(row);
    if (source.empty()) return;
    if (IsOwnStatusUnavailable()) {
        ShowErrorBox(kCommandUnavailableError);
        return;
    }
    if (IsContactBlocked(source)) {
        ShowErrorBox(kCommandBlockedError);
        return;
    }
    // The owner of a public search's result is known for the session, yet no contact.
    if (IsThemToMeActiveById(source)) OpenChatWithContact(source);
}

}  // namespace mainwnd
