// The rules of album management without its window: which albums are listed (the user's
// own public and private ones), the six orders of "Arrange", and what an OK of the
// properties form changes in each selected album.
//
// Orders (each stable: equal albums keep their relative order):
// - newest first: descending by view type then last change; two albums named by date
//   (view type "0001") descending by view type then name instead;
// - name, description: ascending without regard to case;
// - content: ascending by the four-character key of the first four content types ("1"/"0");
// - picture count: ascending by the count the caller gives;
// - public/private/offline: ascending by type then offline code.
//
// Properties: the values after the form are compared with those before it. With several
// albums a changed name is ignored (every album keeps its own). An album that was offline
// before and after stays offline, and its contacts are not told.
//
// Threading: none; plain values and rows.
#pragma once

#include <functional>
#include <string>

class CT_AlbumInfo;

namespace dialogs::albums {

enum class AlbumArrange { kNewestFirst, kName, kDescription, kContent, kPictureCount, kAccess };
// The menu's command ids: 2128, 2127, 2158, 2143, 2121, 2130.
bool ArrangeForCommand(int command, AlbumArrange* out);

bool ListedForManagement(const CT_AlbumInfo& row);

// Below 0 when `a` comes first, 0 when equal. `count` gives an album's picture count by GUID
// (picture-count order only; may be empty for the others).
int CompareAlbums(AlbumArrange order, const CT_AlbumInfo& a, const CT_AlbumInfo& b,
                  const std::function<int(const std::string& album_guid)>& count);

struct AlbumValues {
    std::string name, rating, type, description, content, offline;
};
AlbumValues ValuesOf(const CT_AlbumInfo& row);

struct AlbumEdit {
    bool name = false, description = false, content = false, rating = false, type = false, offline = false;
    bool stays_offline = false;  // offline before and after: saved without telling the contacts
    bool Any() const { return name || description || content || rating || type || offline; }
};
AlbumEdit DiffAlbumValues(const AlbumValues& before, const AlbumValues& after, bool several);
// Writes the changed name, description and content into `row` (rating, type and offline go
// through the album tree's own operations, which write them).
void ApplyAlbumTexts(const AlbumEdit& edit, const AlbumValues& after, CT_AlbumInfo* row);

}  // namespace dialogs::albums
