// The tooltip markup's reader: cutting a text into runs and tags ("<<" is a literal "<", line
// feed, carriage return and tab are one-character tags, no entities and no blank folding),
// reading a tag's name and attributes, finding tags the way the reader sees them, and escaping
// outside text so that it shows as typed. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct MarkupPiece {
    bool is_tag = false;
    std::string text;       // the run (with "<<" made "<"), or the tag without "<" and ">"
    std::size_t begin = 0;  // where the piece starts in the input ("<" for a tag)
    std::size_t end = 0;    // where scanning resumes
};

// Reads the piece starting at `pos`. False at the end of the text. A tag without ">" runs to the
// end of the text.
bool NextMarkupPiece(std::string_view text, std::size_t pos, MarkupPiece& piece);

struct MarkupTag {
    std::string name;  // without the leading "/" of a closing tag
    bool closing = false;
    std::string name_value;  // the text after "name=" up to a space ("br=3" gives "3")
    std::vector<std::pair<std::string, std::string>> attributes;

    // The value of the first attribute of that name, or null.
    const std::string* Find(std::string_view attribute) const;
};

// Tags inside text runs are read in lower case; table, row and cell tags as written.
MarkupTag ReadMarkupTag(std::string_view tag, bool lower_case);

// The first tag at or after `pos` (a piece boundary) named `name` as written ("table", "/td"),
// as the reader cuts the text; npos when there is none. Nested tables are passed over whole
// when `skip_tables` is set.
std::size_t FindMarkupTag(std::string_view text, std::size_t pos, std::string_view name,
                          bool skip_tables = false);

// Given `pos` just after a "table" tag, the position after the ">" of the "/table" that closes
// it (depth counted), or the end of the text.
std::size_t FindTableEnd(std::string_view text, std::size_t pos);

// Outside text (peer names, descriptions) made safe to insert into markup: every "<" doubled.
std::string EscapeTooltipText(std::string_view text);
