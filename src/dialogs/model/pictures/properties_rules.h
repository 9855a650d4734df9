// The picture properties' update rule: what the description and the four content choices the
// user set do to each picture of the selection.
//
// The content map is a text of "0"/"1" characters; the dialog edits only its first four
// (People, Places, Events, Things) and every picture keeps the rest of its own map. With one
// picture, or with several and "overwrite", every picture takes the new description and
// content choices. With several and no overwrite, only a picture without a description takes
// the description, and only one without any content choice ("0000") takes the choices; a
// picture that takes neither is left alone. Nothing is written when the user changed nothing
// against the first picture as shown. A picture whose row cannot be read is skipped and
// logged; the others are still updated.
//
// Each picture's text is read, changed by the rule and stored in one step, and only the text
// is stored (StoredPictureRows): what another writer stored meanwhile (a rescan's size and
// checksum) is never written over.
//
// Threading: any thread (StoredPictureRows: any but the database thread). Ownership: nothing
// kept; StoredPictureRows holds a reference of the collection it is given.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/live_collection.h"

class CT_FileInfo;

namespace dialogs {

inline constexpr std::size_t kPictureDescriptionMaxLength = 60;

struct PictureText {
    std::string description;
    std::string type_map;
};

using ContentChecks = std::array<bool, 4>;

ContentChecks ContentChecksOf(const std::string& type_map);
// `type_map` with its first four characters from `checks` (shorter maps are filled with "0").
std::string WithContentChecks(const std::string& type_map, const ContentChecks& checks);

struct PropertiesEdit {
    std::string description;
    ContentChecks content{};
    bool several = false;
    bool overwrite = false;
};

class IPictureRows {
  public:
    enum class Outcome {
        kMissing,  // no such picture
        kLeft,     // the edit left it alone
        kWritten,  // it took the edit
        kFailed,   // it could not be read or stored
    };
    virtual ~IPictureRows() = default;
    // Reads the picture's text, lets `edit` change it (answering whether the picture takes the
    // edit) and stores what it changed, as one step.
    virtual Outcome Change(const std::string& file_guid, const std::function<bool(PictureText&)>& edit) = 0;
};

// The pictures' rows as the database holds them. Each changes in one database step (only its
// description and content map are written), and a view's record of it (in `shown`, when that
// holds it) takes the two as stored, in a new object in its place (announced with hint 1).
class StoredPictureRows : public IPictureRows {
  public:
    explicit StoredPictureRows(CLiveCollection* shown) : shown_(shown) {}
    Outcome Change(const std::string& file_guid, const std::function<bool(PictureText&)>& edit) override;

  private:
    CollectionRef<CLiveCollection> shown_;
};

// Applies `edit` to the pictures `file_guids` (the first as shown: `loaded`); the number of
// pictures written.
int ApplyPictureProperties(const std::vector<std::string>& file_guids, const PictureText& loaded,
                           const PropertiesEdit& edit, IPictureRows& rows);

// The details shown of one picture. A row without a size (0) has none of them: each reads
// `not_available`; so do a depth and a resolution not known yet (-1: a picture not verified,
// or one that could not be read), never printed as numbers.
struct PictureDetails {
    std::string size, date, depth, resolution;
};
PictureDetails DetailsOf(const CT_FileInfo& row, const std::string& not_available);

}  // namespace dialogs
