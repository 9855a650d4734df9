/*
 * Builds a ready profile on disk in steps that lean on each other. SeedProfile fills in the
 * result's ids and paths first, because the helpers read them from there, then writes the user and
 * global settings, lets the program's database code create the schema, and drops that connection.
 * Only then do the picture files and the rows follow, the rows through a separate SQLite
 * connection. Ids, names, sizes and times come from small functions of an index, so files, rows
 * and the tests' expectations agree without being passed around. The first step that fails ends
 * the seeding, and what earlier steps wrote stays.
 */
#include "support/seeded_profile.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/live_option.h"
#include "core/secret_vaults.h"
#include "core/settings_table.h"
#include "core/string_table.h"
#include "core/time_format.h"
#include "database/db_tables.h"
#include "database/live_db.h"
#include "net/crypto.h"
#include "platform/registry.h"
#include "platform/xdg.h"

namespace testsupport {

namespace {

// Ties the picture folder's path row to the pictures' file rows, which name their folder by this
// id and not by its path.
constexpr char kPathGuid[] = "5EED5A5A5A5A5A5A5A5A5A5A5A5A5A5A";
// One fixed time for files and records keeps runs repeatable; picture records add their index to
// it.
constexpr std::int64_t kFileTime = 1100000000;

const std::uint8_t kJpeg[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
    0xFF, 0xDB, 0x00, 0x43, 0x00, 0x0D, 0x09, 0x0A, 0x0B, 0x0A, 0x08, 0x0D, 0x0B, 0x0A, 0x0B, 0x0E, 0x0E, 0x0D, 0x0F, 0x13,
    0x20, 0x15, 0x13, 0x12, 0x12, 0x13, 0x27, 0x1C, 0x1E, 0x17, 0x20, 0x2E, 0x29, 0x31, 0x30, 0x2E, 0x29, 0x2D, 0x2C, 0x33,
    0x3A, 0x4A, 0x3E, 0x33, 0x36, 0x46, 0x37, 0x2C, 0x2D, 0x40, 0x57, 0x41, 0x46, 0x4C, 0x4E, 0x52, 0x53, 0x52, 0x32, 0x3E,
    0x5A, 0x61, 0x5A, 0x50, 0x60, 0x4A, 0x51, 0x52, 0x4F, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0x0E, 0x0E, 0x0E, 0x13, 0x11, 0x13,
    0x26, 0x15, 0x15, 0x26, 0x4F, 0x35, 0x2D, 0x35, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F,
    0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F,
    0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0xFF, 0xC0,
    0x00, 0x11, 0x08, 0x00, 0x48, 0x00, 0x60, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x00,
    0x17, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0x04, 0x05, 0xFF, 0xC4, 0x00, 0x15, 0x10, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x12, 0xFF, 0xC4, 0x00, 0x17, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x03, 0x05, 0xFF, 0xC4, 0x00, 0x17, 0x11, 0x01, 0x01, 0x01, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x11, 0x01, 0xFF, 0xDA, 0x00, 0x0C, 0x03,
    0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0xE5, 0x41, 0x0B, 0xC1, 0x0E, 0x95, 0xA1, 0x94, 0x20, 0x85, 0xE0,
    0x82, 0xC9, 0x42, 0x08, 0x5E, 0x08, 0x2C, 0x94, 0x20, 0x85, 0xE0, 0x82, 0xC9, 0x42, 0x08, 0x5E, 0x08, 0x2C, 0x94, 0x20,
    0x85, 0xE0, 0x82, 0xC9, 0x5E, 0x49, 0x68, 0x82, 0x12, 0x5B, 0x79, 0x67, 0x92, 0x5A, 0x20, 0x82, 0xC9, 0x67, 0x92, 0x5A,
    0x20, 0x82, 0xC9, 0x67, 0x92, 0x5A, 0x20, 0x82, 0xC9, 0x67, 0x92, 0x5A, 0x20, 0x82, 0xC9, 0x67, 0x92, 0x5A, 0x20, 0x82,
    0xC9, 0x5E, 0x08, 0x5E, 0x08, 0x49, 0x6D, 0xE5, 0x08, 0x21, 0x78, 0x20, 0xB2, 0x50, 0x82, 0x17, 0x82, 0x0B, 0x25, 0x08,
    0x21, 0x78, 0x20, 0xB2, 0x50, 0x82, 0x17, 0x82, 0x0B, 0x25, 0x08, 0x21, 0x78, 0x20, 0xB2, 0x57, 0x82, 0x17, 0x82, 0x12,
    0x5B, 0x69, 0x42, 0x08, 0x5E, 0x08, 0x2C, 0x94, 0x20, 0x85, 0xE0, 0x82, 0xC9, 0x42, 0x08, 0x5E, 0x08, 0x2C, 0x94, 0x20,
    0x85, 0xE0, 0x82, 0xC9, 0x42, 0x08, 0x5E, 0x08, 0x2C, 0x96, 0x89, 0x24, 0x12, 0xEF, 0x5B, 0x61, 0x24, 0x81, 0xBD, 0x30,
    0x92, 0x40, 0xDE, 0x98, 0x49, 0x20, 0x6F, 0x4C, 0x24, 0x90, 0x37, 0xA6, 0x12, 0x48, 0x1B, 0xD3, 0x1F, 0xFF, 0xD9,
};

// The callers' 8-digit prefix and 24 padded hex digits make 32: Guid("5EEDA1B0", 10) ends in
// 0000000A. A prefix of another length would break that width.
std::string Guid(const char* prefix, int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%s%024X", prefix, static_cast<unsigned>(n));
    return text;
}

// Both the files on disk and their rows take the name from here, so they match: 7 gives
// IMG_00007.JPG. Above 99999 the name grows by a digit.
std::string PictureName(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "IMG_%05d.JPG", n);
    return text;
}

// One prepared INSERT of every column of a row's table, bound from a row of that shape.
class RowInsert {
  public:
    // The shape gives only the table and column names; its values are not read. Two columns A and
    // B give "(A,B) VALUES (?,?)". Run binds by position, so it must be given rows of the same
    // class as the shape.
    RowInsert(sqlite3* db, const CDBTable& shape) {
        std::string names, marks;
        for (int i = 0; i < shape.GetColumnCount(); ++i) {
            names += (i ? "," : "") + shape.GetColumn(i)->Name();
            marks += i ? ",?" : "?";
        }
        const std::string sql = "INSERT INTO " + shape.TableName() + " (" + names + ") VALUES (" + marks + ")";
        ok_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) == SQLITE_OK;
        if (!ok_) error_ = sqlite3_errmsg(db);
    }
    // Does nothing for a statement that failed to prepare, since finalizing null is allowed. It
    // must run before the connection is closed.
    ~RowInsert() { sqlite3_finalize(stmt_); }
    // `blob` fills the row's one memo column, if any.
    bool Run(const CDBTable& row, const std::vector<std::uint8_t>* blob = nullptr) {
        if (!ok_) return false;
        // SQLite refuses new bindings on a statement that has been stepped, so the reset comes
        // first. It does not clear old bindings, which is why each branch below binds something,
        // null included; otherwise a value of the previous row would be stored again.
        sqlite3_reset(stmt_);
        for (int i = 0; i < row.GetColumnCount(); ++i) {
            const CDBField* column = row.GetColumn(i);
            if (column->GetType() == kDBFieldMemo) {
                if (blob) {
                    // SQLite numbers parameters from 1 and columns here count from 0, hence i + 1.
                    // SQLITE_STATIC makes no copy, so the blob must live until the step below; the
                    // caller holds it throughout this call.
                    sqlite3_bind_blob(stmt_, i + 1, blob->data(), static_cast<int>(blob->size()), SQLITE_STATIC);
                } else {
                    sqlite3_bind_null(stmt_, i + 1);
                }
            } else if (const std::int32_t* number = column->IntSlot()) {
                sqlite3_bind_int(stmt_, i + 1, *number);
            } else if (const std::string* text = column->TextSlot()) {
                sqlite3_bind_text(stmt_, i + 1, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(stmt_, i + 1);
            }
        }
        // An INSERT that succeeds returns no rows and ends with SQLITE_DONE at once; another
        // result, such as a broken constraint, means the row was not stored.
        return sqlite3_step(stmt_) == SQLITE_DONE;
    }
    const std::string& error() const { return error_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
    std::string error_;
};

// Needs out->key_path set, and fills out->public_key. The options are declared together with their
// vaults before values are set, so that the password and private key are set with their vaults in
// place.
bool WriteSettings(const ProfileSeed& seed, SeededProfile* out, std::string* error) {
    CLiveOption store;
    if (!store.Open(out->key_path)) {
        *error = "cannot open the settings key " + out->key_path;
        return false;
    }
    std::string config = platform::RegistryFileFor(platform::RegRoot::kCurrentUser, out->key_path);
    // The key file goes into a folder named like the registry file without its extension:
    // "x/user.reg" leads to "x/user/private-key.pem". A name that is nothing but ".reg" is left
    // whole, so the folder name never becomes empty.
    if (config.size() > 4 && config.compare(config.size() - 4, 4, ".reg") == 0) config.resize(config.size() - 4);
    platform::RegKey profile_section;
    settings::UserVaults vaults;
    vaults.private_key = std::make_shared<KeyFileVault>(config + "/private-key.pem");
    if (platform::RegKey::Open(platform::RegRoot::kCurrentUser, out->key_path + "\\Profile", true, &profile_section)) {
        // No desktop secret store under the tests: the password stays where the program
        // then looks for it, the profile's private settings.
        vaults.password = std::make_shared<SecretStoreVault>(nullptr, seed.profile_id, profile_section, "Password");
    }
    settings::DeclareUserOptions(store, settings::DefaultEnvironment(), vaults);
    store.SetString("ClientGUID", seed.profile_id);
    // The profile's own albums are found by these two: without them it owns nothing.
    store.SetString("LocalClientGUID", seed.profile_id);
    // The same id goes into the global settings and into the machine column of each local album
    // and picture; change it in one place only and the profile no longer matches its own rows.
    store.SetString("MachineGUID", SeededMachineGuid(seed));
    store.SetString("Username", seed.user_name);
    store.SetString("ScreenName", seed.user_name);
    store.SetInt("AutoLogin", seed.auto_login ? 1 : 0);
    store.SetString("Password", seed.password);
    std::string private_key, public_key;
    // A new pair is made on each call, so tests cannot expect a fixed key; they read the public
    // half from the result.
    if (!GenerateKeyPair(1024, &private_key, &public_key)) {
        *error = "no key pair";
        return false;
    }
    store.SetString("PrivateKey", private_key);
    store.SetString("PublicKey", public_key);
    out->public_key = public_key;
    // The test's own entries come after the fixed values, so for a name given in both, such as
    // AutoLogin, the entry in numbers is set last.
    for (const auto& [name, value] : seed.numbers) store.SetInt(name, value);
    for (const auto& [name, value] : seed.texts) store.SetString(name, value);
    store.Flush();
    store.Close();
    return true;
}

bool WriteGlobalSettings(const ProfileSeed& seed, std::string* error) {
    CLiveOption global;
    if (!global.Open("Software\\Qarn\\Tarvo\\1.5")) {
        *error = "cannot open the global settings";
        return false;
    }
    std::map<std::string, std::string> texts = seed.global_texts;
    // The program takes the machine from the global store when it holds one.
    texts.emplace("MachineGUID", SeededMachineGuid(seed));
    for (const auto& [name, value] : texts) {
        // This store gets no declaration call as the user settings do, so each name is registered
        // as a string before it is set.
        global.Register(name, "Global", CLiveOption::kTypeString);
        global.SetString(name, value);
    }
    global.Flush();
    global.Close();
    return true;
}

// Makes the folders even when no picture files are wanted, so the paths named in the rows can
// exist without their files.
bool WriteFiles(const ProfileSeed& seed, const SeededProfile& out, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(out.picture_folder, ec);
    for (const std::string& folder : seed.watched_folders) std::filesystem::create_directories(folder, ec);
    if (!seed.picture_files) return true;
    for (int n = 0; n < seed.pictures; ++n) {
        const std::string path = out.picture_folder + "/" + PictureName(n);
        std::ofstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes = SeededPictureBytes(n, seed.distinct_files);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            *error = "cannot write " + path;
            return false;
        }
        // Closing writes out what the stream still buffers, which would move the modification time
        // to now; the times can be set only after it.
        file.close();
        struct timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    return true;
}

// Expects the schema to exist already. The rows go in as one transaction, and `ok` carries the
// first failure past the remaining loops to the rollback at the end.
bool WriteRows(const ProfileSeed& seed, const SeededProfile& out, std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open(out.database_file.c_str(), &db) != SQLITE_OK) {
        *error = "cannot open " + out.database_file;
        // A failed open usually still hands back a connection that has to be released; closing
        // null does nothing.
        sqlite3_close(db);
        return false;
    }
    // Declared before the RowInsert objects, so it is destroyed after them: sqlite3_close refuses
    // to close while statements are still unfinalized.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> hold(db, sqlite3_close);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // These row objects are reused from pass to pass, and a field keeps its value until set again.
    // Whatever differs between rows must therefore be set in each pass.
    CT_LocalPaths path;
    CT_AlbumInfo album;
    CT_LocalFiles local;
    CT_FileInfo file;
    CT_AlbumToFiles link;
    CT_FileGUIDToThumbnail thumb;
    CT_WatchedLocalFolderList watched;
    CT_ContactBaseInfo contact;
    RowInsert add_path(db, path), add_album(db, album), add_local(db, local), add_file(db, file), add_link(db, link),
        add_thumb(db, thumb), add_watched(db, watched), add_contact(db, contact);
    const std::string machine = SeededMachineGuid(seed);
    path.LP_PathNam.SetValue(out.picture_folder + "/");
    path.LP_PathGUI.SetValue(kPathGuid);
    bool ok = add_path.Run(path);
    for (int a = 0; ok && a < seed.albums; ++a) {
        char name[32];
        std::snprintf(name, sizeof name, "Album %03d", a);
        album.AI_UserGUI.SetValue(seed.profile_id);
        album.AI_Machine.SetValue(machine);
        album.AI_IsLocal.value = 1;
        // The first albums take their own type and the others the common one: with album_types
        // {"0002"} and three albums, album 0 is "0002" and albums 1 and 2 get album_type. Names
        // below work the same way, with "Album 001" as the fallback for album 1.
        album.AI_AlbumTy.SetValue(a < static_cast<int>(seed.album_types.size()) ? seed.album_types[a] : seed.album_type);
        album.AI_AlbumGU.SetValue(SeededAlbumGuid(a));
        album.AI_AlbumNa.SetValue(a < static_cast<int>(seed.album_names.size()) ? seed.album_names[a] : name);
        album.AI_AlbumDe.SetValue("Seeded pictures");
        album.AI_AlbumIm.SetValue("000000");
        album.AI_Offline.SetValue("0002");
        album.AI_AlbumRa.SetValue("0001");
        album.AI_AlbumLa.SetValue(FormatTimestamp(kFileTime));
        ok = add_album.Run(album);
    }
    const std::vector<std::uint8_t>& jpeg = SeededJpeg();
    // Without albums no picture rows are written and no error is given; the test also keeps the
    // modulo below from dividing by zero.
    for (int n = 0; ok && n < seed.pictures && seed.albums > 0; ++n) {
        const std::string guid = SeededPictureGuid(n);
        local.LF_PathGUI.SetValue(kPathGuid);
        local.LF_Filenam.SetValue(PictureName(n));
        local.LF_FileGUI.SetValue(guid);
        file.FI_FileGUI.SetValue(guid);
        file.FI_PathGUI.SetValue(kPathGuid);
        file.FI_OwnCGui.SetValue(seed.profile_id);
        file.FI_OwnMGui.SetValue(machine);
        file.FI_Name.SetValue(PictureName(n));
        file.FI_Type.SetValue("JPG");
        // Asks for the same bytes WriteFiles writes, so the recorded size equals the file's size
        // with or without distinct_files.
        file.FI_Size.value = static_cast<std::int32_t>(SeededPictureBytes(n, seed.distinct_files).size());
        // One second more per picture gives each record its own date, in index order.
        file.FI_Date.SetValue(FormatTimestamp(kFileTime + n));
        // The width and height of SeededJpeg, repeated for the thumbnail below; they must change
        // with that picture.
        file.FI_ResX.value = 96;
        file.FI_ResY.value = 72;
        file.FI_ColorDe.value = 24;
        file.FI_Content.SetValue("0001");
        file.FI_TypeMap.SetValue("000000");
        file.FI_IsLocal.value = 1;
        // Deals the pictures out in turn: with 3 albums, picture 7 goes to album 1.
        link.AF_AlbumGU.SetValue(SeededAlbumGuid(n % seed.albums));
        link.AF_FileGUI.SetValue(guid);
        ok = add_local.Run(local) && add_file.Run(file) && add_link.Run(link);
        if (ok && seed.thumbnails) {
            thumb.FT_FILEGUI.SetValue(guid);
            thumb.FT_THUMBUP.SetValue(FormatTimestamp(kFileTime));
            thumb.FT_XTHUMBS.value = 96;
            thumb.FT_YTHUMBS.value = 72;
            thumb.FT_XFILESI.value = 96;
            thumb.FT_YFILESI.value = 72;
            // The whole seeded JPEG serves as the thumbnail, so the thumbnail's size and the
            // file's size are equal. Distinct files share it too, as their added comment does not
            // alter the picture.
            ok = add_thumb.Run(thumb, &jpeg);
        }
    }
    for (std::size_t i = 0; ok && i < seed.watched_folders.size(); ++i) {
        std::string folder = seed.watched_folders[i];
        // Stored with a closing slash like the picture folder: "/a/b" becomes "/a/b/", and "/a/b/"
        // stays. The empty test comes first because back() on an empty string is undefined.
        if (folder.empty() || folder.back() != '/') folder += "/";
        const std::string guid = Guid("5EEDF01D", static_cast<int>(i));
        // The picture folder's row is already stored, so its row object can be overwritten here.
        path.LP_PathNam.SetValue(folder);
        path.LP_PathGUI.SetValue(guid);
        watched.WF_Watched.SetValue(guid);
        watched.WF_Reason.SetValue("0001");
        watched.WF_LstDtTm.SetValue(FormatTimestamp(kFileTime));
        ok = add_path.Run(path) && add_watched.Run(watched);
    }
    for (const SeedContact& c : seed.contacts) {
        if (!ok) break;
        contact.CB_UserGUI.SetValue(c.client_id);
        contact.CB_Machine.SetValue(c.machine_id);
        contact.CB_Usernam.SetValue(c.user_name);
        contact.CB_Alias.SetValue(c.user_name);
        contact.CB_MeToThe.SetValue(c.me_to_them);
        contact.CB_ThemToM.SetValue(c.them_to_me);
        contact.CB_StatusF.SetValue("0000");
        contact.CB_PublicK.SetValue(c.public_key);
        ok = add_contact.Run(contact);
    }
    for (const SeedRemoteAlbum& r : seed.remote_albums) {
        if (!ok) break;
        // A fresh row for each remote album: reusing `album` would carry over fields set only for
        // local ones, such as AI_Offline. Its class is the same, so the prepared album insert
        // still fits.
        CT_AlbumInfo remote;
        remote.AI_UserGUI.SetValue(r.owner_id);
        remote.AI_Machine.SetValue(r.machine_id);
        remote.AI_AlbumGU.SetValue(r.album_id);
        remote.AI_AlbumNa.SetValue(r.name);
        remote.AI_AlbumDe.SetValue("");
        remote.AI_AlbumTy.SetValue(r.type);
        remote.AI_AlbumRa.SetValue("0001");
        remote.AI_AlbumIm.SetValue("000000");
        remote.AI_AlbumLa.SetValue(FormatTimestamp(kFileTime));
        remote.AI_IsLocal.value = 0;
        remote.AI_ReadSta.SetValue("0001");
        ok = add_album.Run(remote);
    }
    // The message is fetched before the rollback, because the next SQLite call replaces it.
    if (!ok) {
        *error = std::string("cannot store the rows: ") + sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

std::string SeededMachineGuid(const ProfileSeed& seed) {
    if (!seed.machine_id.empty()) return seed.machine_id;
    // Swaps the first 8 digits of the profile id and keeps the rest, so the default id ending in 1
    // gives a machine id ending in 1. The min keeps substr from throwing on an id shorter than 8.
    // Profiles that differ only in those 8 digits get the same machine.
    return "5EEDAC00" + seed.profile_id.substr(std::min<std::size_t>(8, seed.profile_id.size()));
}

std::string SeededAlbumGuid(int n) { return Guid("5EEDA1B0", n); }
std::string SeededPictureGuid(int n) { return Guid("5EEDF11E", n); }

// Built on the first call and kept until the process ends, so the reference stays valid;
// SeededPictureBytes changes a copy.
const std::vector<std::uint8_t>& SeededJpeg() {
    static const std::vector<std::uint8_t> jpeg(std::begin(kJpeg), std::end(kJpeg));
    return jpeg;
}

std::vector<std::uint8_t> SeededPictureBytes(int n, bool distinct) {
    std::vector<std::uint8_t> bytes = SeededJpeg();
    if (!distinct) return bytes;
    char text[32];
    std::snprintf(text, sizeof text, "seeded picture %010d", n);
    // The segment length counts its own two bytes but not the marker: 15 letters and spaces plus
    // 10 digits make 25, so 27 is stored as 0x00 0x1B and the file grows by 29 bytes. Ten digits
    // hold any non-negative int, which keeps the sizes equal.
    const std::size_t length = std::strlen(text) + 2;
    // A comment segment right after the start of image.
    std::vector<std::uint8_t> segment = {0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8),
                                         static_cast<std::uint8_t>(length & 0xFF)};
    segment.insert(segment.end(), text, text + std::strlen(text));
    // Offset 2 is just past the two-byte start marker, which must remain the first thing in a
    // JPEG.
    bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    return bytes;
}

bool SeedProfile(const ProfileSeed& seed, SeededProfile* out, std::string* error) {
    out->profile_id = seed.profile_id;
    out->machine_id = SeededMachineGuid(seed);
    out->key_path = "Software\\Qarn\\Tarvo\\1.5\\" + seed.profile_id;
    // Where the program keeps the profile's database: <data>/Qarn/Tarvo Database/02/<ID>.
    out->data_folder = platform::XdgDataHome();
    for (const std::string& part : {std::string(LoadTarvoString(8101)), std::string(LoadTarvoString(8119)),
                                   std::string("02"), seed.profile_id}) {
        out->data_folder += "/" + part;
    }
    out->database_file = out->data_folder + "/" + CLiveDB::kDatabaseFileName;
    out->picture_folder = platform::XdgDataHome() + "/seeded-pictures";
    std::error_code ec;
    std::filesystem::create_directories(out->data_folder, ec);
    if (!WriteSettings(seed, out, error) || !WriteGlobalSettings(seed, error)) return false;
    // The program's own schema: the database is made by the program's database code.
    if (OpenDatabase(out->data_folder, false) != 1) {
        *error = "cannot make the database in " + out->data_folder;
        return false;
    }
    // Lets go of the program's connection, so that WriteRows opens the file with no other
    // connection of this process holding locks on it.
    g_LiveDB.Disconnect();
    return WriteFiles(seed, *out, error) && WriteRows(seed, *out, error);
}

}  // namespace testsupport
