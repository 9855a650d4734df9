#include "dialogs/model/pictures/properties_rules.h"

#include "core/log_window.h"
#include "core/text_helpers.h"
#include "core/time_format.h"
#include "database/db_tables.h"

namespace dialogs {

namespace {

constexpr std::size_t kEditedChoices = 4;

bool HasNoContentChoice(const std::string& type_map) {
    for (std::size_t i = 0; i < kEditedChoices && i < type_map.size(); ++i) {
        if (type_map[i] != '0') return false;
    }
    return true;
}

}  // namespace

ContentChecks ContentChecksOf(const std::string& type_map) {
    ContentChecks checks{};
    for (std::size_t i = 0; i < kEditedChoices && i < type_map.size(); ++i) checks[i] = type_map[i] == '1';
    return checks;
}

std::string WithContentChecks(const std::string& type_map, const ContentChecks& checks) {
    std::string map = type_map;
    if (map.size() < kEditedChoices) map.resize(kEditedChoices, '0');
    for (std::size_t i = 0; i < kEditedChoices; ++i) map[i] = checks[i] ? '1' : '0';
    return map;
}

int ApplyPictureProperties(const std::vector<std::string>& file_guids, const PictureText& loaded,
                           const PropertiesEdit& edit, IPictureRows& rows) {
    const bool changed = edit.description != loaded.description ||
                         WithContentChecks(loaded.type_map, edit.content) != loaded.type_map;
    if (!changed) return 0;
    const bool everything = !edit.several || edit.overwrite;
    int written = 0;
    for (const std::string& guid : file_guids) {
        PictureText row;
        // One picture gone from the database is no reason to leave the others unchanged.
        if (guid.empty() || !rows.Read(guid, &row)) {
            LogPrintf("Picture properties: the picture %s is not in the database; it is left out.\n", guid.c_str());
            continue;
        }
        bool takes = everything;
        if (everything || row.description.empty()) {
            row.description = edit.description;
            takes = true;
        }
        if (everything || HasNoContentChoice(row.type_map)) {
            // Each picture keeps its own content characters beyond the four edited here.
            row.type_map = WithContentChecks(row.type_map, edit.content);
            takes = true;
        }
        if (!takes) continue;
        if (rows.Write(guid, row)) {
            ++written;
        } else {
            LogPrintf("Picture properties: the picture %s could not be updated.\n", guid.c_str());
        }
    }
    return written;
}

PictureDetails DetailsOf(const CT_FileInfo& row, const std::string& not_available) {
    PictureDetails details{not_available, not_available, not_available, not_available};
    if (row.FI_Size.value == 0) return details;
    details.size = FormatByteSize(row.FI_Size.value);
    details.date = FormatStampLocal(row.FI_Date.Value());
    if (row.FI_ColorDe.value >= 0) details.depth = std::to_string(row.FI_ColorDe.value);
    if (row.FI_ResX.value >= 0 && row.FI_ResY.value >= 0)
        details.resolution = FormatDimensions(static_cast<unsigned>(row.FI_ResX.value),
                                              static_cast<unsigned>(row.FI_ResY.value));
    return details;
}

}  // namespace dialogs
