/*
 * Maps the four-character album codes to what the tree, title strip, menu and drag handling show
 * or do. The functions keep no state, and they share the type tests and the root rule, so those
 * callers agree on what an album is. A code that matches no case falls to a default instead of an
 * error, and that default differs from function to function, so check each one before adding a
 * code.
 */
#include "mainwnd/model/panes/album_tree_rules.h"

#include "controls/model/drag_payload.h"
#include "core/identity.h"
#include "core/string_table.h"
#include "platform/ascii.h"

namespace mainwnd {

namespace {

constexpr int kStringDecember = 8179;

// The separator goes in only when text is already there, so a skipped first part leaves no leading
// " | ".
void AppendPart(std::string* text, const char* part) {
    if (!part || !*part) return;
    if (!text->empty()) *text += " | ";
    *text += part;
}

}  // namespace

AlbumRootStrings RootStrings(AlbumRoot root) {
    switch (root) {
        case AlbumRoot::kNetwork: return {8027, 6394};
        case AlbumRoot::kPublic: return {8030, 6182};
        case AlbumRoot::kPrivate: return {8028, 6183};
        case AlbumRoot::kOffline: return {8026, 6184};
        case AlbumRoot::kRecent: return {8025, 0};
        case AlbumRoot::kSearch: return {8034, 6185};
        case AlbumRoot::kNone: break;
    }
    return {0, 0};
}

bool IsContentAlbumType(const std::string& type) { return type == "0001" || type == "1001"; }
bool IsBuiltInAlbumType(const std::string& type) { return type == "0007" || type == "0008"; }
bool IsSearchResultAlbumType(const std::string& type) { return type == "0006"; }

// An unknown or empty rating gets the adult picture, not the general one.
int RatingImage(const std::string& rating) { return rating == "0001" ? kAlbumImageGeneral : kAlbumImageAdult; }

// Content, search and built-in types are settled before the offline code is looked at: type "0007"
// with offline "0001" still goes under kRecent. Only the remaining types reach the shared-album
// rule.
AlbumPlace PlaceAlbum(const std::string& type, const std::string& offline, const std::string& rating) {
    if (IsContentAlbumType(type)) return {AlbumRoot::kNetwork, kAlbumImageContent};
    if (IsSearchResultAlbumType(type)) return {AlbumRoot::kSearch, kAlbumImageContent};
    if (IsBuiltInAlbumType(type)) return {AlbumRoot::kRecent, kAlbumImageGeneral};
    return {SharedAlbumRoot(type, offline, AlbumRoot::kPrivate), RatingImage(rating)};
}

// Offline wins over access, so a "0002" album with offline "0001" goes under kOffline, not
// kPublic.
AlbumRoot SharedAlbumRoot(const std::string& type, const std::string& offline, AlbumRoot others) {
    if (offline == "0001") return AlbumRoot::kOffline;
    if (type == "0002") return AlbumRoot::kPublic;
    if (type == "0003") return AlbumRoot::kPrivate;
    return others;
}

std::string AlbumTitle(const std::string& view_type, const std::string& name) {
    // A date album of month 00 is one the folder scan filed under the year's last month.
    if (view_type == "0001" && name.size() >= 9 && name[7] == '0' && name[8] == '0') {
        // In "2004 - 00" the year is the first four characters and the month digits sit at indexes
        // 7 and 8, hence the test for at least 9 characters before they are read.
        return name.substr(0, 4) + " " + LoadTarvoString(kStringDecember);
    }
    return core::AlbumDisplayName(view_type, name);
}

// View types decide only when they differ and one is "0000": "beach" in "0000" goes before "Alps"
// in "0001", while "0001" against "0002" falls through to the names.
int CompareAlbumsForSort(const std::string& view_a, const std::string& name_a, const std::string& view_b,
                         const std::string& name_b) {
    if (view_a != view_b) {
        if (view_a == "0000") return -1;
        if (view_b == "0000") return 1;
    }
    return platform::AsciiLower(name_a).compare(platform::AsciiLower(name_b));
}

// Each code adds its part on its own, in the fixed order offline, access, rating. Offline "0002",
// type "0003" and rating "9999" join strings 8275, 8276 and 8271; an empty offline code would
// leave just the last two.
std::string AlbumStateText(const std::string& type, const std::string& offline, const std::string& rating) {
    if (IsContentAlbumType(type)) return "";
    std::string text;
    if (offline == "0001") {
        AppendPart(&text, LoadTarvoString(8274));
    } else if (offline == "0002") {
        AppendPart(&text, LoadTarvoString(8275));
    }
    if (type == "0002" || type == "0008") {
        AppendPart(&text, LoadTarvoString(8277));
    } else if (type == "0003" || type == "0007") {
        AppendPart(&text, LoadTarvoString(8276));
    }
    if (rating == "0001") {
        AppendPart(&text, LoadTarvoString(8273));
    } else if (rating == "9999") {
        AppendPart(&text, LoadTarvoString(8271));
    }
    return text;
}

bool HasAlbumMenu(const std::string& type) { return !IsContentAlbumType(type) && !IsBuiltInAlbumType(type); }

// Each check tests for one code, so an unknown value counts as online, private or adult, even
// where AlbumStateText shows no text for it.
AlbumMenuChecks MenuChecks(const std::string& type, const std::string& offline, const std::string& rating) {
    return {offline != "0001", type != "0002", rating != "0001"};
}

// The toggles compare with the same codes as MenuChecks, so each one flips its check mark. An
// empty or unknown code moves to the value that clears the mark.
std::string ToggledOffline(const std::string& offline) { return offline == "0001" ? "0002" : "0001"; }
std::string ToggledType(const std::string& type) { return type == "0002" ? "0003" : "0002"; }
std::string ToggledRating(const std::string& rating) { return rating == "0001" ? "9999" : "0001"; }

AlbumPropertiesPlan PlanAlbumProperties(const AlbumPropertyValues& before, const AlbumPropertyValues& after) {
    AlbumPropertiesPlan plan;
    plan.set_rating = before.rating != after.rating;
    const bool type_changed = before.type != after.type;
    const bool offline_changed = before.offline != after.offline;
    // The double change has to be tested first; otherwise the access branch would take it and the
    // offline change would be lost from the plan.
    if (type_changed && offline_changed) {
        plan.refile = AlbumRefile::kAccessOffline;
    } else if (type_changed) {
        plan.refile = AlbumRefile::kAccess;
    } else if (offline_changed) {
        plan.refile = AlbumRefile::kOffline;
    }
    const bool renamed = before.display_name != after.display_name;
    // A refile already moves the item, so a rename asks for its own move only without one: a new
    // name alone gives true, a new name with a new type gives kAccess and false.
    plan.rename_refile = renamed && plan.refile == AlbumRefile::kNone;
    plan.mark_changed = plan.set_rating || plan.refile != AlbumRefile::kNone || renamed ||
                        before.description != after.description || before.image_types != after.image_types ||
                        before.image_types1 != after.image_types1;
    // Rating, description and image changes mark the album but leave its position alone, so they
    // ask for no sorting.
    plan.sort_roots = plan.refile != AlbumRefile::kNone || renamed;
    return plan;
}

// The root test comes first because a root has no album and would otherwise end as kNothing
// instead of opening or closing.
AlbumDoubleClick DecideDoubleClick(bool is_root, bool under_search, bool has_album, const std::string& album_type) {
    if (is_root) return AlbumDoubleClick::kToggle;
    if (under_search || !has_album || IsBuiltInAlbumType(album_type)) return AlbumDoubleClick::kNothing;
    return AlbumDoubleClick::kProperties;
}

// The type list shuts out content, search and built-in albums; an offline code other than "0001"
// counts as online.
bool CanDragAlbum(const std::string& type, const std::string& offline) {
    return offline != "0001" && (type == "0002" || type == "0003");
}

// A null collection, as for a drag of something else, is refused with effect 0.
AlbumDropDecision DecideAlbumDrop(const controls::CTarvoDragDropCollection* dragged) {
    if (dragged && dragged->kind == controls::kDragRemotePictures) return {1, true};
    return {0, false};
}

std::vector<std::string> DropDownloads(const controls::CTarvoDragDropCollection& dropped) {
    std::vector<std::string> ids;
    if (dropped.kind != controls::kDragRemotePictures) return ids;
    // Only the first 32 characters of each entry are kept; a shorter one passes whole. Order and
    // duplicates stay as dropped.
    for (const std::string& id : dropped.guids) ids.push_back(id.substr(0, 32));
    return ids;
}

}  // namespace mainwnd
