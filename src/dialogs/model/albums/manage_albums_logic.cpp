/*
 * Decides how albums are listed, ordered and changed by the properties form. ArrangeForCommand
 * turns a menu command into an order that CompareAlbums applies to two rows. For an edit, ValuesOf
 * takes the values of a row, DiffAlbumValues marks which fields the form changed, and
 * ApplyAlbumTexts writes the marked texts back. The functions keep no state, so sorting and saving
 * are up to the caller.
 */
#include "dialogs/model/albums/manage_albums_logic.h"

#include "database/db_tables.h"
#include "services/album_records.h"

namespace dialogs::albums {
namespace {

std::string Lower(std::string text) {
    // Only ASCII letters are folded; bytes of accented or other non-ASCII characters stay as they
    // are and compare by value.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int Cmp(const std::string& a, const std::string& b) { return a < b ? -1 : (b < a ? 1 : 0); }

std::string ContentKey(const std::string& map) {
    // Short maps are padded and characters other than '1' become '0', so "11" and "1100" give the
    // same key and compare equal.
    std::string key(4, '0');
    for (std::size_t i = 0; i < 4 && i < map.size(); ++i) key[i] = map[i] == '1' ? '1' : '0';
    return key;
}

}  // namespace

bool ArrangeForCommand(int command, AlbumArrange* out) {
    switch (command) {
        case 2128: *out = AlbumArrange::kNewestFirst; return true;
        case 2127: *out = AlbumArrange::kName; return true;
        case 2158: *out = AlbumArrange::kDescription; return true;
        case 2143: *out = AlbumArrange::kContent; return true;
        case 2121: *out = AlbumArrange::kPictureCount; return true;
        case 2130: *out = AlbumArrange::kAccess; return true;
        // The output is left untouched for an unknown command, so the caller's current order
        // survives.
        default: return false;
    }
}

bool ListedForManagement(const CT_AlbumInfo& row) { return services::IsUserAlbum(&row); }

int CompareAlbums(AlbumArrange order, const CT_AlbumInfo& a, const CT_AlbumInfo& b,
                  const std::function<int(const std::string&)>& count) {
    switch (order) {
        case AlbumArrange::kNewestFirst: {
            const std::string& va = a.AI_ViewTyp.Value();
            const std::string& vb = b.AI_ViewTyp.Value();
            // Names are used only when both albums have view type "0001"; otherwise a name would
            // be compared with a date. The view type leads the key, so differing four-character
            // codes decide before the second part matters.
            const bool by_name = va == "0001" && vb == "0001";
            const std::string ka = va + (by_name ? a.AI_AlbumNa.Value() : a.AI_AlbumLa.Value());
            const std::string kb = vb + (by_name ? b.AI_AlbumNa.Value() : b.AI_AlbumLa.Value());
            // The swapped arguments make the order descending: for two "0001" albums named
            // "2005-03" and "2005-04", the second comes first.
            return Cmp(kb, ka);  // descending
        }
        case AlbumArrange::kName: return Cmp(Lower(a.AI_AlbumNa.Value()), Lower(b.AI_AlbumNa.Value()));
        case AlbumArrange::kDescription: return Cmp(Lower(a.AI_AlbumDe.Value()), Lower(b.AI_AlbumDe.Value()));
        case AlbumArrange::kContent: return Cmp(ContentKey(a.AI_AlbumIm.Value()), ContentKey(b.AI_AlbumIm.Value()));
        case AlbumArrange::kPictureCount: {
            if (!count) return 0;
            // The callback runs twice per comparison and so many times in one sort. It should be
            // cheap and must give steady counts while sorting, or the order becomes inconsistent.
            const int ca = count(a.AI_AlbumGU.Value()), cb = count(b.AI_AlbumGU.Value());
            return ca < cb ? -1 : (cb < ca ? 1 : 0);
        }
        case AlbumArrange::kAccess:
            // Joined codes sort as one text: public offline "00020001", public "00020002", then
            // private "0003" albums.
            return Cmp(a.AI_AlbumTy.Value() + a.AI_Offline.Value(), b.AI_AlbumTy.Value() + b.AI_Offline.Value());
    }
    return 0;
}

AlbumValues ValuesOf(const CT_AlbumInfo& row) {
    // The values follow the member order of AlbumValues. All six are strings, so a wrong order
    // would still compile.
    return {row.AI_AlbumNa.GetValue(), row.AI_AlbumRa.GetValue(), row.AI_AlbumTy.GetValue(),
            row.AI_AlbumDe.GetValue(), row.AI_AlbumIm.GetValue(), row.AI_Offline.GetValue()};
}

AlbumEdit DiffAlbumValues(const AlbumValues& before, const AlbumValues& after, bool several) {
    AlbumEdit e;
    e.name = !several && before.name != after.name;
    e.description = before.description != after.description;
    e.content = before.content != after.content;
    e.rating = before.rating != after.rating;
    e.type = before.type != after.type;
    e.offline = before.offline != after.offline;
    // Any() leaves this flag out: an album offline before and after with nothing else changed has
    // stays_offline true and Any() false.
    e.stays_offline = before.offline == "0001" && after.offline == "0001";
    return e;
}

void ApplyAlbumTexts(const AlbumEdit& edit, const AlbumValues& after, CT_AlbumInfo* row) {
    if (!row) return;
    if (edit.name) row->AI_AlbumNa.SetValue(after.name);
    if (edit.description) row->AI_AlbumDe.SetValue(after.description);
    if (edit.content) row->AI_AlbumIm.SetValue(after.content);
}

}  // namespace dialogs::albums
