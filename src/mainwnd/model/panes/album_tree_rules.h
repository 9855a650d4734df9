// The album pane's decisions without its window: under which of the six roots an album goes
// and with which picture, how the albums of a root are ordered, the texts of the workspace's
// title strip, what the album menu offers and what its toggles set, what the properties
// dialog's changes call for, and what a drag over or a drop on the tree does.
//
// Album codes as the pane reads them (AI_AlbumTy): "0001" and "1001" content albums ("1001"
// opened once when it arrives), "0002" public, "0003" private, "0006" an opened search
// result, "0007" and "0008" the built-in private and public pictures; AI_Offline "0001"
// offline, "0002" online; AI_AlbumRa "0001" general audience, "9999" adult.
//
// Threading: plain functions and values, any thread.
#pragma once

#include <string>
#include <vector>

namespace controls {
struct CTarvoDragDropCollection;
}

namespace mainwnd {

// The tree's roots, in the order the pane makes them.
enum class AlbumRoot { kNetwork = 0, kPublic, kPrivate, kOffline, kRecent, kSearch, kNone };
inline constexpr int kAlbumRootCount = 6;

// The string of a root's text and of its placeholder (0: the root never shows one).
struct AlbumRootStrings {
    int text;
    int placeholder;
};
AlbumRootStrings RootStrings(AlbumRoot root);

// The tree's pictures (indexes of its image list).
inline constexpr int kAlbumImageContent = 0;  // content albums and opened search results
inline constexpr int kAlbumImageGeneral = 1;  // general-audience albums and the built-in ones
inline constexpr int kAlbumImageAdult = 2;
// The resource icons of the image list, in index order.
inline constexpr int kAlbumTreeIcons[] = {6123, 6135, 6134, 6138, 6139, 6140, 6141};

bool IsContentAlbumType(const std::string& type);   // "0001" or "1001"
bool IsBuiltInAlbumType(const std::string& type);   // "0007" or "0008"
bool IsSearchResultAlbumType(const std::string& type);  // "0006"
// 1 for a general-audience rating, else 2.
int RatingImage(const std::string& rating);

struct AlbumPlace {
    AlbumRoot root;
    int image;
};
// Where an album is inserted when the tree is filled or an album arrives.
AlbumPlace PlaceAlbum(const std::string& type, const std::string& offline, const std::string& rating);
// The root of one of the user's shared albums: Offline albums when it is offline, else Public
// albums for "0002", else Private Albums; `others` for any other type (FindAlbumItem answers
// no root there, a refile files it under Private Albums).
AlbumRoot SharedAlbumRoot(const std::string& type, const std::string& offline, AlbumRoot others);

// The name the tree and the title strip show: the name, except for an album named by date
// (view type "0001", "2004 - 07"), which shows its year and the month's name ("2004 July");
// month 00 is December.
std::string AlbumTitle(const std::string& view_type, const std::string& name);
// The order within a root: albums of view type "0000" before the others, then the names
// (not the display names) without regard to case. Negative when `a` goes first.
int CompareAlbumsForSort(const std::string& view_a, const std::string& name_a, const std::string& view_b,
                         const std::string& name_b);

// The title strip's second line: up to "Offline | Private | General"; empty for a content
// album; a part whose code has no text is left out.
std::string AlbumStateText(const std::string& type, const std::string& offline, const std::string& rating);

// The album menu (14016): only the user's own albums that are neither content nor built-in.
bool HasAlbumMenu(const std::string& type);
struct AlbumMenuChecks {
    bool online;    // "&Online": unless the album is offline
    bool priv;      // "P&rivate": unless it is public
    bool adult;     // "A&dult": unless it is rated general
};
AlbumMenuChecks MenuChecks(const std::string& type, const std::string& offline, const std::string& rating);
// What the toggles set: offline "0001" unless it is offline now ("0002" then); type "0003" for a
// public album, else "0002"; rating "9999" for a general album, else "0001".
std::string ToggledOffline(const std::string& offline);
std::string ToggledType(const std::string& type);
std::string ToggledRating(const std::string& rating);

// An album's fields as the properties dialog may change them, noted before and read after.
struct AlbumPropertyValues {
    std::string rating;
    std::string type;
    std::string display_name;
    std::string description;
    std::string image_types;
    std::string image_types1;
    std::string offline;
};
enum class AlbumRefile { kNone, kAccess, kOffline, kAccessOffline };
// What the pane does after the dialog's OK, in this order.
struct AlbumPropertiesPlan {
    bool set_rating = false;
    AlbumRefile refile = AlbumRefile::kNone;
    bool rename_refile = false;  // moved to its new alphabetical place (type unchanged)
    bool mark_changed = false;
    bool sort_roots = false;
};
AlbumPropertiesPlan PlanAlbumProperties(const AlbumPropertyValues& before, const AlbumPropertyValues& after);

// A double click: kToggle leaves the tree's own handling (a root opens or closes).
enum class AlbumDoubleClick { kToggle, kNothing, kProperties };
// `is_root`; `under_search` the item is an opened search result; `album_type` of the album
// the item names, `has_album` whether it is still in the collection.
AlbumDoubleClick DecideDoubleClick(bool is_root, bool under_search, bool has_album, const std::string& album_type);

// Only the user's online shared albums can be dragged out (to share them).
bool CanDragAlbum(const std::string& type, const std::string& offline);

// A drag over the tree: only pictures all on other machines are taken (they are downloaded
// into Recent Downloads, whose root is highlighted meanwhile).
struct AlbumDropDecision {
    int effect;              // 0 none, 1 copy
    bool highlight_recent;   // else the highlight is cleared
};
AlbumDropDecision DecideAlbumDrop(const controls::CTarvoDragDropCollection* dragged);
// The pictures a drop downloads: every id of a drop of contacts' pictures, none otherwise.
std::vector<std::string> DropDownloads(const controls::CTarvoDragDropCollection& dropped);

}  // namespace mainwnd
