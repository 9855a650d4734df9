/*
 * Turns a package file into an album holding that one file, and later runs the script step of such
 * an album. Creation checks the file, stores its row before the album that refers to it, and adds
 * the live album object to the collection last. Opening works back from the album to its first
 * file, that file's path, the package record and the installed package. Both borrow a global
 * scratch collection, emptied before use, and wait for the database queue before relying on what
 * they queued.
 */
#include "mainwnd/model/panes/album_content.h"

#include <filesystem>
#include <vector>

#include "core/global_collections.h"
#include "core/guid_key.h"
#include "core/identity.h"
#include "core/live_object.h"
#include "core/string_table.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "mainwnd/model/panes/album_tree_rules.h"
#include "net/crypto.h"
#include "pictures/picture_info.h"
#include "services/album_records.h"
#include "services/packages/package_manager.h"

namespace mainwnd {

namespace {

// Creation and opening take different scratch collections, so neither empties the one the other is
// using.
constexpr int kNewAlbumFiles = 12;
constexpr int kContentScratchCollection = 15;
constexpr int kPackageImageType = 1000;
constexpr int kScriptPayload = 3;

using VantrelScriptedPackage::CPackageManager;
using VantrelScriptedPackage::GetPackageManager;
using VantrelScriptedPackage::PackageRecord;

}  // namespace

void FillContentAlbumRow(const ContentItem& item, const std::string& user, const std::string& machine,
                         const std::string& album_guid, const std::string& now, CT_AlbumInfo* row) {
    row->AI_UserGUI.SetValue(user);
    row->AI_Machine.SetValue(machine);
    // IsContentAlbumType accepts both codes, so the album goes under the same root whether or not
    // it opens at once.
    row->AI_AlbumTy.SetValue(item.open_at_once ? "1001" : "0001");
    row->AI_AlbumRa.SetValue("0001");
    row->AI_AlbumGU.SetValue(album_guid);
    row->AI_AlbumNa.SetValue(item.name);
    row->AI_AlbumDe.SetValue(item.name);
    row->AI_AlbumLa.SetValue(now);
    row->AI_IsLocal.value = 1;
    row->AI_Passwor.SetValue("");
    row->AI_ReadSta.SetValue("0001");
    // CompareAlbumsForSort puts view type "0000" ahead of the other view types within a root.
    row->AI_ViewTyp.SetValue("0000");
}

void FillContentFileRow(const ContentFile& file, const std::string& user, const std::string& machine,
                        const std::string& now, CT_FileInfo* row) {
    row->FI_FileGUI.SetValue(file.file_guid);
    row->FI_PathGUI.SetValue(file.path_guid);
    row->FI_OwnCGui.SetValue(user);
    row->FI_OwnMGui.SetValue(machine);
    row->FI_Name.SetValue(file.name);
    row->FI_Type.SetValue(pictures::ImageTypeToCode(kPackageImageType));
    row->FI_Size.value = 0;
    row->FI_Date.SetValue(now);
    row->FI_ResX.value = file.width;
    row->FI_ResY.value = file.height;
    row->FI_ColorDe.value = 32;
    row->FI_MD5.SetValue(file.md5);
    // OpenPackageAlbum looks for this marker on the album's first file; with another value the
    // album would show as a picture and its step would not run.
    row->FI_Content.SetValue("TVSP");
    row->FI_TypeMap.SetValue(LoadTarvoString(8125));
    row->FI_Categor.SetValue(LoadTarvoString(8124));
    row->FI_StatMar.value = 0;
    row->FI_IsLocal.value = 1;
    row->FI_Rotate.value = 0;
    row->FI_Descrip.SetValue("");
}

// Load answers 0 on success, and the header is looked at only then.
bool IsScriptPackage(const std::string& path) {
    PackageRecord record;
    return record.Load(path) == 0 && record.header().payload_type == kScriptPayload;
}

ContentAlbumResult CreateContentAlbum(const ContentItem& item, std::string* album_guid, int* width, int* height) {
    *width = *height = 0;
    if (!pictures::IsPackageFile(item.path)) return ContentAlbumResult::kNotPackage;
    // A script package has no picture to measure, so its file row gets 32 by 32 while the caller's
    // width and height stay 0. A readable 640 by 480 picture puts 640 and 480 in both places.
    int file_width = 32, file_height = 32;
    if (!IsScriptPackage(item.path)) {
        std::string date;
        int depth = 0;
        if (!pictures::ReadPictureInfoAndExifDate(0, 0, item.path, &date, &file_width, &file_height, &depth) ||
            file_width <= 0 || file_height <= 0) {
            return ContentAlbumResult::kNoSize;
        }
        *width = file_width;
        *height = file_height;
    }
    // Both ids go into the album row and the file row, so nothing is stored unless both are known.
    std::string machine, user;
    ReadMachineGuid(&machine);
    ReadLocalClientGuid(&user);
    if (machine.empty() || user.empty()) return ContentAlbumResult::kMissingIds;

    const std::string now = GetCurrentTimestamp();
    auto album = std::make_unique<CT_AlbumInfo>();
    // The caller gets this id before anything is stored, so a kFailed result can come with an id
    // already set; go by the result, not by the id.
    const std::string guid = CGuid::Generate().Text();
    FillContentAlbumRow(item, user, machine, guid, now, album.get());
    *album_guid = guid;

    CBaseCollection* files = GetGlobalCollection(kNewAlbumFiles);
    if (!files) return ContentAlbumResult::kFailed;
    services::EmptyCollection(files);
    ContentFile file;
    if (!DBGetFileGuidFromPath(item.path, &file.path_guid, &file.file_guid)) return ContentAlbumResult::kFailed;
    file.name = std::filesystem::path(item.path).filename().string();
    file.width = file_width;
    file.height = file_height;
    // A failed hash does not stop the album; the file is stored with an empty MD5.
    if (!Md5HexOfFile(item.path, &file.md5)) file.md5.clear();
    auto file_row = std::make_unique<CT_FileInfo>();
    FillContentFileRow(file, user, machine, now, file_row.get());
    DBAddFile(file_row.get(), 1);
    // The file's work must be through the queue before its row moves to the thumbnail object and
    // the album that refers to the file is stored.
    DBWaitForQueue();

    // Ownership moves in two steps: the thumbnail object takes the file row, then the collection
    // takes the object. A negative answer from AddObject means that it was not taken, so it is
    // deleted here.
    auto* thumb = new CLiveThumbObject(GuidKey::FromText(file.file_guid));
    thumb->SetFileInfo(file_row.release());
    if (files->AddObject(thumb) < 0) {
        delete thumb;
        return ContentAlbumResult::kFailed;
    }
    const bool stored = DBAddAlbumWithFiles(album.get(), files);
    DBWaitForQueue();
    if (!stored || !g_pAlbumCollection) return ContentAlbumResult::kFailed;
    // The row is handed over only after it has been stored, since DBAddAlbumWithFiles still reads
    // it through `album`. From SetData on, the object owns it, and a refused object is deleted as
    // above.
    auto* object = new CLiveAlbumObject(GuidKey::FromText(guid));
    object->SetData(album.release());
    if (g_pAlbumCollection->AddObject(object) < 0) {
        delete object;
        return ContentAlbumResult::kFailed;
    }
    return ContentAlbumResult::kCreated;
}

bool OpenPackageAlbum(const CT_AlbumInfo& album) {
    const std::string id = album.AI_AlbumGU.GetValue();
    if (!IsContentAlbumType(album.AI_AlbumTy.GetValue()) || id.empty()) return false;
    CBaseCollection* scratch = GetGlobalCollection(kContentScratchCollection);
    if (!scratch) return false;
    services::EmptyCollection(scratch);
    scratch->SetLive(true);
    DBFetchAlbumFiles(id, scratch);
    DBWaitForQueue();
    std::vector<CLiveObject*> objects;
    scratch->GetObjects(&objects);
    std::string file_guid;
    // Only the first object counts. An empty album, a missing row or another content marker leaves
    // `file_guid` empty, which ends the call with false below.
    if (!objects.empty()) {
        const CT_FileInfo* row = static_cast<CLiveThumbObject*>(objects.front())->GetFileInfo();
        if (row && row->FI_Content.Value() == "TVSP") file_guid = row->FI_FileGUI.GetValue();
    }
    // The id was copied out as a string, so the references can be dropped before the path is
    // looked up.
    ReleaseLiveObjects(objects);
    services::EmptyCollection(scratch);
    std::string path;
    if (file_guid.empty() || !DBGetFilenameFromGuid(file_guid, &path) || path.empty()) return false;

    PackageRecord record;
    if (record.Load(path) != 0 || record.header().payload_type != kScriptPayload) return false;
    // The step runs as an installed package, so it gets the same checks as any package the
    // user installs (the program's own engine only, prerequisites, its own folder).
    std::string client;
    ReadClientGuid(&client);
    CPackageManager* manager = GetPackageManager();
    if (!manager) return false;
    const GuidKey key = GuidKey::FromText(record.header().id);
    // Index 0 means that the package is not installed; only then is the file installed, and the
    // index looked up again.
    int index = manager->FindIndex(key);
    if (index == 0) {
        std::vector<VantrelScriptedPackage::PackagePrerequisite> missing;
        const int installed = manager->Install(client, path, &missing);
        // A same or newer version already in place is as good as a fresh install. With a newer
        // one, the step that runs is the installed package's, not the one in this file.
        if (installed != CPackageManager::kInstalled && installed != CPackageManager::kSameVersion &&
            installed != CPackageManager::kNewerInstalled) {
            return false;
        }
        index = manager->FindIndex(key);
    }
    if (index == 0) return false;
    // True says that the step was handed to the manager; how the step ended is not reported.
    manager->RunStep(index, client, "Click");
    return true;
}

}  // namespace mainwnd
