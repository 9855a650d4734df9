/*
 * Converts between the album form's choices and the codes of an album row, and supplies the
 * default name and the content map. ApplyContentChecks produces the map that WriteAlbumChoices
 * stores whole, and ContentChecked reads single boxes back from it. Nothing is kept between calls.
 */
#include "dialogs/model/albums/new_album_rules.h"

#include "core/string_table.h"
#include "database/db_tables.h"

namespace dialogs {

std::string DefaultAlbumName(std::uint32_t counter) {
    const char* base = LoadTarvoString(8126);
    // A missing or empty string-table entry falls back to the English name, so the offered name is
    // not blank. Counter 0 gives "New Album (1)".
    std::string name = base && *base ? base : "New Album";
    const std::uint32_t next = counter + 1;
    if (next == 0) return name;
    return name + " (" + std::to_string(next) + ")";
}

bool ContentChecked(const std::string& map, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < map.size() && map[i] == '1';
}

std::string ApplyContentChecks(const std::string& map, const std::array<bool, kContentTypeCount>& checks) {
    std::string out = map;
    // Padding comes first because the loop writes by index: map "1" with only the second box
    // checked becomes "0100".
    if (out.size() < kContentTypeCount) out.resize(kContentTypeCount, '0');
    for (int i = 0; i < kContentTypeCount; ++i) out[i] = checks[i] ? '1' : '0';
    return out;
}

void WriteAlbumChoices(const AlbumChoices& choices, CT_AlbumInfo* row) {
    if (!row) return;
    row->AI_AlbumTy.SetValue(choices.is_private ? "0003" : "0002");
    row->AI_AlbumRa.SetValue(choices.adult ? "9999" : "0001");
    row->AI_Offline.SetValue(choices.offline ? "0001" : "0002");
    row->AI_AlbumNa.SetValue(choices.name);
    row->AI_AlbumDe.SetValue(choices.description);
    row->AI_AlbumIm.SetValue(choices.type_map);
    row->AI_AlbumI1.SetValue("");
    row->AI_Passwor.SetValue("");
}

AlbumChoices ReadAlbumChoices(const CT_AlbumInfo& row) {
    AlbumChoices c;
    c.name = row.AI_AlbumNa.Value();
    c.description = row.AI_AlbumDe.Value();
    c.type_map = row.AI_AlbumIm.Value();
    // Comparing with the "off" code makes an empty or unknown code count as on, so a row without
    // codes reads as private, adult and offline.
    c.is_private = row.AI_AlbumTy.Value() != "0002";
    c.adult = row.AI_AlbumRa.Value() != "0001";
    c.offline = row.AI_Offline.Value() != "0002";
    return c;
}

bool AlbumNameLocked(const CT_AlbumInfo* row, bool several) {
    // A null row with several false leaves the name editable.
    return several || (row && row->AI_ViewTyp.Value() == "0001");
}

}  // namespace dialogs
