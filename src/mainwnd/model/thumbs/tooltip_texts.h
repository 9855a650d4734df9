// The texts of the HTML tooltips over pictures, albums and contacts in the main window's
// panes, built from their records with the string table's templates. Every value taken from
// a record (names, descriptions, aliases: contacts choose theirs) is escaped for the tooltip
// markup, so a name like "<b>x</b>" shows as typed and cannot add links or tags.
//
// Threading: user-interface thread. FormatLocalImageTooltip, FormatRemoteImageTooltip and
// FormatContainingAlbums wait for the database queue; the others read records and settings.
#pragma once

#include <string>
#include <vector>

class CT_AlbumInfo;
class CT_ContactBaseInfo;
class CT_FileInfo;

namespace mainwnd {

// Fills a template: each "%s" or "%d" takes the next value in order ("%%" is one "%"); any
// other "%" stays as it is; a placeholder without value becomes empty.
std::string FillTooltipTemplate(const std::string& text, const std::vector<std::string>& values);

// The user's own name for their ClientGUID or LocalClientGUID, a contact's display name, else
// "(Unknown Contact)". Not escaped.
std::string FormatContactName(const std::string& client_guid);
// "Public", "Private" or "" for an album type code.
std::string FormatAlbumType(const std::string& code);
// "General", "Adult" or "" for a rating code.
std::string FormatRating(const std::string& code);
// The set categories among the map's first four ("People, Things"), or "(unspecified)".
std::string FormatContentTypes(const std::string& type_map);
// The display names of the albums that hold the picture, joined by ", ". Not escaped.
std::string FormatContainingAlbums(const CT_FileInfo& file);

std::string FormatImageTooltip(const CT_FileInfo& file);
std::string FormatLocalImageTooltip(const CT_FileInfo& file);
std::string FormatRemoteImageTooltip(const CT_FileInfo& file);
// `ranking`: 0 none; below -999 the query picture itself; below 0 the closer the lower.
// `ranking` as the service gave it (a fraction counts: -4.5 is below -4).
std::string FormatSearchResultTooltip(const CT_FileInfo& file, double ranking);
std::string FormatAlbumTooltip(const CT_AlbumInfo& album);
std::string FormatLocalAlbumTooltip(const CT_AlbumInfo& album);
std::string FormatRemoteAlbumTooltip(const CT_AlbumInfo& album);
std::string FormatContactTooltip(const CT_ContactBaseInfo& contact);

}  // namespace mainwnd
