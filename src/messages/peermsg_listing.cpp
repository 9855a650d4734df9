/*
 * Counts an element's start tags by plain text search, which ReadStreamedListing uses to size its
 * reserve before parsing.
 */
#include "messages/peermsg_listing.h"

namespace peermsg {

std::size_t CountStartTags(const std::string& text, const char16_t* name, std::size_t most) {
    std::string tag = "<";
    for (const char16_t* c = name; *c; ++c) tag += static_cast<char>(*c);
    std::size_t count = 0;
    for (std::size_t at = text.find(tag); at != std::string::npos && count < most;
         at = text.find(tag, at + 1)) {
        // Keeps longer names out: FileInfoList also begins with FileInfo. A tag cut off by the end
        // of the text yields a null character and is not counted.
        const char next = at + tag.size() < text.size() ? text[at + tag.size()] : '\0';
        if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n')
            ++count;
    }
    return count;
}

}  // namespace peermsg
