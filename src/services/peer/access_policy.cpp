/*
 * Decides from a sender's standing, contact row and the user's settings whether chat, an album or
 * a picture is allowed, and signs served pictures. File questions go through
 * ForEachContainingAlbum, which fetches the albums holding the file from the database and hands
 * each row to a callback that gathers the answer. Private access rests on GrantedPrivate for
 * albums and pictures alike. Signing is separate and runs under the one mutex here.
 */
#include "services/peer/access_policy.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/live_collection.h"
#include "core/live_option.h"
#include "database/db_dispatch.h"
#include "database/db_groups.h"
#include "database/db_search.h"
#include "database/db_tables.h"
#include "net/crypto.h"
#include "services/contacts.h"

namespace {

// Held for the whole signing of a served picture.
std::mutex g_policy_mutex;

constexpr char kAlbumTypeBuiltInPrivate[] = "0007";
constexpr char kAlbumTypeBuiltInPublic[] = "0008";

bool IsPublicType(const std::string& type) {
    return type == kAlbumTypePublic || type == kAlbumTypeBuiltInPublic;
}
bool IsPrivateType(const std::string& type) {
    return type == kAlbumTypePrivate || type == kAlbumTypeBuiltInPrivate;
}

// A null contact or any standing but kVerified fails, so a stored private relation alone opens
// nothing.
bool GrantedPrivate(const CT_ContactBaseInfo* contact, PeerStanding standing) {
    return standing == PeerStanding::kVerified && contact && contact->CB_MeToThe.Value() == kRelationPrivate;
}

// Whether this album lets the sender fetch the pictures it holds. The built-in albums are not
// listed to peers, but their pictures are given out as their kind allows.
bool AlbumGivesPictures(const CT_ContactBaseInfo* contact, const CT_AlbumInfo& album, PeerStanding standing) {
    if (album.AI_Offline.Value() != kAlbumShared) return false;
    const std::string type = album.AI_AlbumTy.Value();
    if (IsPublicType(type)) return true;
    return IsPrivateType(type) && GrantedPrivate(contact, standing);
}

// Calls `visit` with the row of every album that holds the file.
void ForEachContainingAlbum(const CT_FileInfo* file, const std::function<void(const CT_AlbumInfo&)>& visit) {
    // Any failure here means no visits, so CanSeeFile answers false and GetFileAlbumFlags reports
    // not shared and not public. The objects are released after the loop, so visit must not keep a
    // reference to a row.
    if (!file || file->FI_FileGUI.Value().empty()) return;
    std::unique_ptr<CSelfManagedCollection> albums(CSelfManagedCollection::Create("PeerAccessAlbums"));
    if (!albums) return;
    if (!DBGetContainingAlbums(file->FI_FileGUI.Value(), albums.get()) || !DBWaitForQueue()) return;
    std::vector<CLiveObject*> objects;
    albums->GetObjects(&objects);
    for (CLiveObject* object : objects) {
        auto* album = dynamic_cast<CLiveContainerObject*>(object);
        const CT_AlbumInfo* row = album ? album->GetData<CT_AlbumInfo>() : nullptr;
        if (row) visit(*row);
    }
    ReleaseLiveObjects(objects);
}

}  // namespace

bool ChatAllowed(const std::string& sender, PeerStanding standing) {
    if (standing == PeerStanding::kNotVerified) return false;
    if (IsContactBlocked(sender)) return false;
    if (IsOwnStatusUnavailable()) return false;
    std::uint32_t availability = 0;
    if (g_userOptions.IsOpen()) g_userOptions.GetInt("ChatAvailability", &availability);
    if (availability == 0) return true;
    // Value 1 admits only verified senders with a stored contact row that passes one of the two
    // tests below; any value above 1 refuses everyone.
    if (availability != 1 || standing != PeerStanding::kVerified) return false;
    CT_ContactBaseInfo contact;
    if (!ReadContact(sender, &contact)) return false;
    return IsThemToMeActive(&contact) || HasPrivateAccess(&contact);
}

bool CanSeeAlbum(const CT_ContactBaseInfo* contact, const CT_AlbumInfo* album, PeerStanding standing) {
    if (!album || album->AI_Offline.Value() != kAlbumShared) return false;
    const std::string type = album->AI_AlbumTy.Value();
    // Built-in types are left out on purpose of listing: a shared "0008" album is hidden here, yet
    // CanSeeFile gives out its pictures.
    if (type == kAlbumTypePublic) return true;
    return type == kAlbumTypePrivate && GrantedPrivate(contact, standing);
}

bool CanSeeFile(const CT_ContactBaseInfo* contact, const CT_FileInfo* file, PeerStanding standing) {
    bool visible = false;
    ForEachContainingAlbum(file, [&](const CT_AlbumInfo& album) {
        if (AlbumGivesPictures(contact, album, standing)) visible = true;
    });
    return visible;
}

bool GetFileAlbumFlags(const CT_FileInfo* file, bool* any_online) {
    bool online = false;
    bool any_public = false;
    ForEachContainingAlbum(file, [&](const CT_AlbumInfo& album) {
        if (album.AI_Offline.Value() == kAlbumShared) online = true;
        // Counted even when the album is not shared: a file held only by an unshared "0002" album
        // gives any_online false and result false.
        if (IsPublicType(album.AI_AlbumTy.Value())) any_public = true;
    });
    if (any_online) *any_online = online;
    return !any_public;
}

int SignServedFile(CLiveDataSource* source, std::string* signature) {
    std::lock_guard<std::mutex> hold(g_policy_mutex);
    if (signature) signature->clear();
    std::string key;
    if (g_userOptions.IsOpen()) g_userOptions.GetString("PrivateKey", &key);
    // A null source or signature also returns 1, as a missing key does.
    if (key.empty() || !source || !signature) return 1;
    return SignFileSource(key, source, signature) ? 0 : -1;
}
