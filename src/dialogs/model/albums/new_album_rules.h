// The album form's rules without its window: the default name of a new album, the content
// map the four content boxes edit, and how the form's choices are written into an album row
// and read back from one.
//
// The content map is a text of "0"/"1" (30 characters by default): the form edits the first
// four (People, Places, Events, Things) and carries the others through unchanged.
//
// Threading: plain functions. Ownership: rows stay the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class CT_AlbumInfo;

namespace dialogs {

inline constexpr std::size_t kAlbumNameMax = 40;
inline constexpr std::size_t kAlbumDescriptionMax = 60;
inline constexpr int kContentTypeCount = 4;

// What the form collects.
struct AlbumChoices {
    std::string name;
    std::string description;
    std::string type_map;
    bool adult = false;
    bool is_private = false;
    bool offline = false;
};

// The name offered by a new form when the counter read `counter`: "New Album (counter+1)",
// or "New Album" alone when counter+1 wraps to 0.
std::string DefaultAlbumName(std::uint32_t counter);

// Whether content type `i` (0..3) is checked in `map`.
bool ContentChecked(const std::string& map, int i);
// `map` with its first four characters set from `checks` (a short map is padded with "0").
std::string ApplyContentChecks(const std::string& map, const std::array<bool, kContentTypeCount>& checks);

// Writes the choices into the row's codes: type "0003"/"0002", rating "9999"/"0001",
// offline "0001"/"0002", name, description, whole map; the second map and the password
// emptied.
void WriteAlbumChoices(const AlbumChoices& choices, CT_AlbumInfo* row);
// The choices a row holds; a flag is on when its code is not the "off" value.
AlbumChoices ReadAlbumChoices(const CT_AlbumInfo& row);

// Whether an existing album's name may not be edited: an album named by date (view type
// "0001") or properties of several albums at once.
bool AlbumNameLocked(const CT_AlbumInfo* row, bool several);

}  // namespace dialogs
