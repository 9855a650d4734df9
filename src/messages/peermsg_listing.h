// A peer's listing (an album's pictures, given pictures' records, albums) read while its text is
// parsed (StreamedList): a listing of 100,000 pictures then costs about its text again (the
// records kept), not ten times its text (the parser's tree of 2.4 million nodes). The records
// are put in place once: a list that doubled as it grew would hold up to three times its records
// for the moment of each move. Room is made for as many as the text has start tags, and never
// for more than `most`.
//
// Threading: none of its own; the caller's thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "messages/peermsg_envelope.h"
#include "messages/xml_binding.h"

namespace peermsg {

// How many start tags of the element `name` the text holds, counted up to `most`.
std::size_t CountStartTags(const std::string& text, const char16_t* name, std::size_t most);

// Reads `text` into `answer` within `budget`, the records of the listing `listing` of its
// response (`records` of it) streamed. Throws XMLBindingException as ParseFromString does.
template <class Listing, class Record>
void ReadStreamedListing(const std::string& text, const XmlBudget& budget,
                         std::unique_ptr<Listing> Response::*listing, std::vector<Record> Listing::*records,
                         std::size_t most, Message* answer) {
    std::vector<Record> read;
    read.reserve(CountStartTags(text, Record::kElementName, most));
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
