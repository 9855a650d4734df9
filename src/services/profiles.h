// Profiles and avatars: sending the user's own profile and avatar to the service, asking it
// for the profile and avatar list of the user or a contact, and applying the answers.
//
// An avatar picture from the service is downloaded by one worker thread, one avatar at a time,
// bounded to kMaxAvatarBytes and decoded before it is stored; one that fails either check is
// refused with a log line and the avatar stored before stays. A contact has at most one
// download waiting (the newest notice's), so any run of notices costs one fetch per contact;
// the worker ends when nothing waits and is joined before the next one starts.
// StopAvatarDownloads (at sign-out) drops what waits and joins the worker; what a fetch under
// way brings after it is dropped.
//
// Threading: the apply operations run on the server-response handler's thread, UploadAvatar
// on a dialog's worker; none on the UI thread. Ownership: nothing is kept but the worker and
// the list of waiting downloads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace srvmsg {
struct Message;
struct ProfileValue;
struct PeerAvatar;
}  // namespace srvmsg

namespace services {

inline constexpr std::size_t kMaxAvatarBytes = 256 * 1024;

// A contact's profile columns by the service's field names ("Name", "City", "Country",
// "Birthdate", "Gender", "Bio", "Email", "Website") and its avatar's file id.
struct ContactProfile {
    std::string user_guid;
    std::map<std::string, std::string> fields;
    std::string avatar_file;
};

// The settings, the database and the network, as the profiles see them; the defaults are
// the program's. Tests replace them.
struct ProfileHost {
    std::function<std::string()> own_client_id;
    std::function<std::string(const char*)> get_setting;
    std::function<void(const char*, const std::string&)> set_setting;
    std::function<std::uint32_t(const char*)> get_int;
    std::function<void(const char*, std::uint32_t)> set_int;
    std::function<bool(const std::string& id, ContactProfile* out)> find_contact;
    // Reads, changes and stores the contact in one step under the contacts lock: `change` gets
    // its columns as they are now and answers whether it changed them; what it left alone stays
    // as it is (a profile and an avatar arriving together keep each other). The contacts
    // collection hears of it. False for an unknown contact.
    std::function<bool(const std::string& id, const std::function<bool(ContactProfile&)>& change)>
        change_contact;
    std::function<std::string(const std::string& file_id)> file_md5;
    // Stores avatar bytes as a file record with its 96 x 96 thumbnail; the new file id.
    std::function<std::string(const std::vector<std::uint8_t>& bytes)> store_avatar;
    std::function<void(const std::string& file_id)> delete_avatar;
    // A bounded download: the result code; bytes beyond `limit` fail it.
    std::function<int(const std::string& url, std::size_t limit, std::vector<std::uint8_t>* bytes)> download;
    // Whether the bytes are a picture the program can decode.
    std::function<bool(const std::vector<std::uint8_t>& bytes)> decodes;
    std::function<bool(std::vector<std::uint8_t>* bytes)> own_avatar_bytes;
    // Opens an upload session with the ticket, PUTs the bytes with item token "0" and
    // closes it ("0000" when the PUT succeeded); true when the close succeeded.
    std::function<bool(const std::string& ticket, const std::vector<std::uint8_t>& bytes)> upload;
    std::function<void(const std::string& line)> log;
};
ProfileHost DefaultProfileHost();
// Null members keep the defaults.
void SetProfileHost(const ProfileHost& host);

std::unique_ptr<srvmsg::Message> BuildSetProfile();
bool UploadAvatar();
void RequestPeerProfile(const std::string& client_id);
void RequestAvatarList(const std::string& client_id);
void ApplyPeerProfile(const std::string& client_id, const std::vector<srvmsg::ProfileValue>& values);
void ApplyAvatarList(const std::string& client_id, const std::vector<srvmsg::PeerAvatar>& avatars);
// Null bytes only remove the stored avatar.
void SetOwnAvatar(const std::vector<std::uint8_t>* bytes);
// The contact's avatar becomes the stored bytes (none for null): stored first, then taken by
// the contact in one step (the avatar it had then is deleted); `contact` follows. Bytes that
// cannot be stored leave the avatar as it was.
void SetContactAvatar(const std::vector<std::uint8_t>* bytes, ContactProfile* contact);
// Drops the waiting avatar downloads and waits for the one under way, dropping what it brings;
// later ones start again.
void StopAvatarDownloads();
// Waits until every waiting download has been fetched and what it brought stored.
void WaitForAvatarDownloads();

}  // namespace services
