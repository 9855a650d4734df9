// A peer's listing (an album's pictures, given pictures' records, albums) read while its text is
// parsed (StreamedList): a listing of 100,000 pictures then costs about its text again (the
// records kept), not ten times its text (the parser's tree of 2.4 million nodes). The records
// are put in place once: a list that doubled as it grew would hold up to three times its records
// for the moment of each move. Room is made for as many as the text has start tags, and never
// for more than `most`.
//
// Threading: none of its own; the caller's thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "messages/peermsg_envelope.h"
#include "messages/xml_binding.h"

namespace peermsg {

// The least text a listed record takes with its elements (a picture's 23, an album's 12).
inline constexpr std::size_t kListedRecordLeastBytes = 256;

// How many start tags of the element `name` the text holds, counted up to `most`.
std::size_t CountStartTags(const std::string& text, const char16_t* name, std::size_t most);

// Reads `text` into `answer` within `budget`, the records of the listing `listing` of its
// response (`records` of it) streamed. Throws XMLBindingException as ParseFromString does.
template <class Listing, class Record>
void ReadStreamedListing(const std::string& text, const XmlBudget& budget,
                         std::unique_ptr<Listing> Response::*listing, std::vector<Record> Listing::*records,
                         std::size_t most, Message* answer) {
    std::vector<Record> read;
    // Room for the records the text names, but never more than its size allows for a record of
    // its elements (a tag inside a comment or a value is counted too).
    read.reserve(std::min(CountStartTags(text, Record::kElementName, most), text.size() / kListedRecordLeastBytes));
    ParseFromString(text, *answer, budget,
                    StreamedList{{u"response", Listing::kElementName},
                                 Record::kElementName,
                                 [&read](const xercesc::DOMNode* node) {
                                     read.emplace_back();
                                     read.back().Read(node);
                                 }});
    if (!answer->response || !((*answer->response).*listing)) return;
    // What the tree kept of the listing (nothing: its entries were streamed) comes first.
    std::vector<Record>& kept = ((*answer->response).*listing).get()->*records;
    if (kept.empty()) {
        kept = std::move(read);
    } else {
        kept.insert(kept.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    }
}

}  // namespace peermsg
