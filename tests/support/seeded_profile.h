// A user profile made ready before the program starts, for the tests and benchmarks that run
// the real program on a profile with content: its settings (user name, account id, AutoLogin,
// the remembered password, any further settings), its key pair, and its database with local
// albums, pictures (records, optional stored thumbnails, optional real files), and watched
// folders.
//
// Use it inside a testsupport::ScopedHome (everything is written below the temporary home):
//
//   testsupport::ScopedHome home;
//   testsupport::ProfileSeed seed;
//   seed.auto_login = true;
//   seed.password = "secret";
//   seed.albums = 2;
//   seed.pictures = 10;
//   testsupport::SeededProfile profile;
//   std::string error;
//   ASSERT_TRUE(testsupport::SeedProfile(seed, &profile, &error)) << error;
//
// The profile is the only one, so the program opens it without asking. Picture i belongs to
// album i % albums; album and picture names are "Album 000" and "IMG_00000.JPG" onwards.
//
// Not thread-safe (it opens the program's database in this process for the schema); call it
// before starting the program, not while one runs on the same home.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A contact the profile already holds, as the program stores one it has heard of.
struct SeedContact {
    std::string client_id;   // 32 hex digits
    std::string machine_id;  // the machine its albums name
    std::string user_name;
    std::string me_to_them = "0001";  // nothing granted
    std::string them_to_me = "0003";  // listed
    std::string public_key;           // its key as the service gave it ("" for none heard yet)
};

// A contact's album as the program stores it once the contact listed its albums (no pictures).
struct SeedRemoteAlbum {
    std::string album_id;
    std::string owner_id;    // the contact's client id
    std::string machine_id;  // the contact's machine
    std::string name;
    std::string type = "0010";  // public, as a peer names it
};

struct ProfileSeed {
    std::string profile_id = "5EED0000000000000000000000000001";  // 32 hex digits
    std::string user_name = "seeded";
    // The machine the profile's own albums and pictures name; "" for one made from profile_id.
    std::string machine_id;
    std::string password;  // remembered password; "" for none
    bool auto_login = false;
    // Further user settings, declared by the program (such as PingUpdateFrequency).
    std::map<std::string, std::uint32_t> numbers;
    std::map<std::string, std::string> texts;
    // Texts of the global settings (section Global), such as NetworkDirectoryURL and
    // ServerURL pointing at a service double.
    std::map<std::string, std::string> global_texts;

    int albums = 0;
    std::vector<std::string> album_names;  // names of the first albums ("Album 000" onwards else)
    std::string album_type = "0003";       // "0002" public, "0003" private
    std::vector<std::string> album_types;  // the first albums' own types (album_type else)
    int pictures = 0;             // needs albums > 0
    bool thumbnails = false;      // a stored thumbnail for every picture
    bool picture_files = false;   // a real small JPEG file for every picture
    // Each picture's file its own bytes (SeededPictureBytes): a copy that lands in the wrong
    // name shows. All have one size.
    bool distinct_files = false;
    // Folders the profile watches (made when missing).
    std::vector<std::string> watched_folders;
    std::vector<SeedContact> contacts;
    std::vector<SeedRemoteAlbum> remote_albums;
};

struct SeededProfile {
    std::string profile_id;
    std::string machine_id;
    std::string key_path;        // the settings key of the profile
    std::string data_folder;     // the profile's database folder
    std::string database_file;   // tarvo.db in it
    std::string picture_folder;  // where the pictures' files are (or would be)
    std::string public_key;      // the profile's public key, as its sign-in gives it to the service
};

// False with a reason in `error` when something could not be written.
bool SeedProfile(const ProfileSeed& seed, SeededProfile* out, std::string* error);

// The album and picture GUIDs the seed gives album `n` and picture `n`.
std::string SeededAlbumGuid(int n);
std::string SeededPictureGuid(int n);

// The machine id a seed gives its own albums and pictures.
std::string SeededMachineGuid(const ProfileSeed& seed);

// A small valid JPEG (96 x 72).
const std::vector<std::uint8_t>& SeededJpeg();
// The bytes of picture `n`'s file: SeededJpeg, or with `distinct` the same picture carrying a
// comment that names n (of one length for every n).
std::vector<std::uint8_t> SeededPictureBytes(int n, bool distinct);

}  // namespace testsupport
