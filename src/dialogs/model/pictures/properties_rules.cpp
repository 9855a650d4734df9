/*
 * Applies one edit of description and content choices to a selection of pictures, and prepares the
 * details shown for a picture. ApplyPictureProperties decides per picture what is taken and passes
 * that rule as a callback to IPictureRows::Change. StoredPictureRows runs the callback inside the
 * database change and afterwards brings the view's record into line.
 */
#include "dialogs/model/pictures/properties_rules.h"

#include "core/log_window.h"
#include "core/text_helpers.h"
#include "core/time_format.h"
#include "database/db_generic_cmds.h"
#include "database/db_tables.h"

namespace dialogs {

namespace {

// Must equal the size of ContentChecks, which WithContentChecks indexes up to this count.
constexpr std::size_t kEditedChoices = 4;

// Looks at the edited characters only, so "00001" has no choice. Characters missing from a short
// map count as not chosen, and an empty map gives true.
bool HasNoContentChoice(const std::string& type_map) {
    for (std::size_t i = 0; i < kEditedChoices && i < type_map.size(); ++i) {
        if (type_map[i] != '0') return false;
    }
    return true;
}

}  // namespace

// Only '1' sets a check. For a short map such as "01" the value-initialised array leaves the
// remaining checks false: false, true, false, false.
ContentChecks ContentChecksOf(const std::string& type_map) {
    ContentChecks checks{};
    for (std::size_t i = 0; i < kEditedChoices && i < type_map.size(); ++i) checks[i] = type_map[i] == '1';
    return checks;
}

std::string WithContentChecks(const std::string& type_map, const ContentChecks& checks) {
    std::string map = type_map;
    if (map.size() < kEditedChoices) map.resize(kEditedChoices, '0');
    // With only the first check set, "01101" becomes "10001": the fifth character is kept.
    for (std::size_t i = 0; i < kEditedChoices; ++i) map[i] = checks[i] ? '1' : '0';
    return map;
}

int ApplyPictureProperties(const std::vector<std::string>& file_guids, const PictureText& loaded,
                           const PropertiesEdit& edit, IPictureRows& rows) {
    const bool changed = edit.description != loaded.description ||
                         WithContentChecks(loaded.type_map, edit.content) != loaded.type_map;
    if (!changed) return 0;
    // A single picture takes everything, whatever the overwrite flag says.
    const bool everything = !edit.several || edit.overwrite;
    int written = 0;
    // The two fields are judged separately. Without overwrite, a picture with description "Beach"
    // and map "0000" keeps "Beach" but takes the choices; one with "Beach" and "0100" takes
    // neither, and false tells Change to leave it.
    const auto apply = [&](PictureText& row) {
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
        return takes;
    };
    for (const std::string& guid : file_guids) {
        // One picture gone from the database is no reason to leave the others unchanged.
        const IPictureRows::Outcome outcome = guid.empty() ? IPictureRows::Outcome::kMissing : rows.Change(guid, apply);
        // kLeft is neither counted nor logged, as it is a normal result of the rule.
        if (outcome == IPictureRows::Outcome::kWritten) {
            ++written;
        } else if (outcome == IPictureRows::Outcome::kMissing) {
            LogPrintf("Picture properties: the picture %s is not in the database; it is left out.\n", guid.c_str());
        } else if (outcome == IPictureRows::Outcome::kFailed) {
            LogPrintf("Picture properties: the picture %s could not be updated.\n", guid.c_str());
        }
    }
    return written;
}

IPictureRows::Outcome StoredPictureRows::Change(const std::string& file_guid,
                                                const std::function<bool(PictureText&)>& edit) {
    CT_FileInfo stored;
    stored.FI_FileGUI.SetValue(file_guid);
    // Carries the answer of the edit out of the callback, so that a picture left alone can be told
    // from a written one.
    bool takes = false;
    const RowChange change = DBChangeRow(&stored, &stored.FI_FileGUI, [&](CT_FileInfo& row) {
        PictureText text{row.FI_Descrip.Value(), row.FI_TypeMap.Value()};
        takes = edit(text);
        if (!takes) return false;
        row.FI_Descrip.SetValue(text.description);
        row.FI_TypeMap.SetValue(text.type_map);
        return true;
    });
    // Missing and failed are tested before the answer: the edit may have agreed and the storing
    // still failed, and the view must not show text that was not stored.
    if (change == RowChange::kMissing) return Outcome::kMissing;
    if (change == RowChange::kFailed) return Outcome::kFailed;
    if (!takes) return Outcome::kLeft;
    // The view's record takes the two as stored and keeps every other column it has: a row
    // copied whole would put back what changed in it since.
    if (shown_) {
        shown_->ChangeRecord<CT_FileInfo>(
            GuidKey::FromText(file_guid),
            [&stored](CT_FileInfo& live) {
                live.FI_Descrip.SetValue(stored.FI_Descrip.Value());
                live.FI_TypeMap.SetValue(stored.FI_TypeMap.Value());
                return true;
            },
            1);
    }
    return Outcome::kWritten;
}

PictureDetails DetailsOf(const CT_FileInfo& row, const std::string& not_available) {
    PictureDetails details{not_available, not_available, not_available, not_available};
    // Without a size the other columns are not looked at, even if they hold values.
    if (row.FI_Size.value == 0) return details;
    details.size = FormatByteSize(row.FI_Size.value);
    details.date = FormatStampLocal(row.FI_Date.Value());
    if (row.FI_ColorDe.value >= 0) details.depth = std::to_string(row.FI_ColorDe.value);
    // Both sides must be known. The test for negative values also has to precede the casts, which
    // would turn -1 into a huge unsigned number.
    if (row.FI_ResX.value >= 0 && row.FI_ResY.value >= 0)
        details.resolution = FormatDimensions(static_cast<unsigned>(row.FI_ResX.value),
                                              static_cast<unsigned>(row.FI_ResY.value));
    return details;
}

}  // namespace dialogs
