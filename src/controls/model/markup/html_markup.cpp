/*
 * Cuts tooltip markup into text runs and tags, then reads a tag's name and attributes from the
 * piece that was cut. NextMarkupPiece is the one scanner: a caller passes each piece's end back as
 * the next position, and both tag searches loop over it. A search therefore sees the same tag
 * borders as a reader walking the text, also around "<<" and unclosed tags. Nothing is kept
 * between calls.
 */
#include "controls/model/markup/html_markup.h"

#include "platform/ascii.h"

namespace {

bool IsAttributeStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
}

}  // namespace

// Each successful call moves the end past pos by at least one character, which is what lets the
// loops over it finish.
bool NextMarkupPiece(std::string_view text, std::size_t pos, MarkupPiece& piece) {
    if (pos >= text.size()) return false;
    piece = MarkupPiece{};
    piece.begin = pos;
    char c = text[pos];
    if (c == '\n' || c == '\r' || c == '\t') {
        piece.is_tag = true;
        piece.text.assign(1, c);
        piece.end = pos + 1;
        return true;
    }
    // "<<" falls through to the run below, while a lone "<" as the last character becomes a tag
    // with empty text. The search for ">" takes no notice of quotes, so a ">" inside an attribute
    // value ends the tag.
    if (c == '<' && !(pos + 1 < text.size() && text[pos + 1] == '<')) {
        std::size_t close = text.find('>', pos + 1);
        piece.is_tag = true;
        if (close == std::string_view::npos) {
            piece.text.assign(text.substr(pos + 1));
            piece.end = text.size();
        } else {
            piece.text.assign(text.substr(pos + 1, close - pos - 1));
            piece.end = close + 1;
        }
        return true;
    }
    std::size_t i = pos;
    while (i < text.size()) {
        char ch = text[i];
        if (ch == '\n' || ch == '\r' || ch == '\t') break;
        if (ch == '<') {
            // Pairs are taken from the left: "<<<b>" gives the run "<" and then the tag "b".
            if (i + 1 < text.size() && text[i + 1] == '<') {
                piece.text.push_back('<');
                i += 2;
                continue;
            }
            break;
        }
        piece.text.push_back(ch);
        ++i;
    }
    piece.end = i;
    return true;
}

const std::string* MarkupTag::Find(std::string_view attribute) const {
    for (const auto& [name, value] : attributes)
        if (name == attribute) return &value;
    return nullptr;
}

MarkupTag ReadMarkupTag(std::string_view raw, bool lower_case) {
    // Lower-casing covers the attribute values too, so link targets and font faces lose their
    // capitals as well.
    std::string text = lower_case ? platform::AsciiLower(raw) : std::string(raw);
    MarkupTag tag;
    std::size_t i = 0;
    while (i < text.size() && text[i] != ' ' && text[i] != '=') ++i;
    tag.name = text.substr(0, i);
    if (!tag.name.empty() && tag.name[0] == '/') {
        tag.closing = true;
        tag.name.erase(0, 1);
    }
    if (i < text.size() && text[i] == '=') {
        std::size_t end = text.find(' ', i + 1);
        if (end == std::string::npos) end = text.size();
        tag.name_value = text.substr(i + 1, end - i - 1);
    }
    // The scan goes on from the end of the name, so the "3" of "br=3" also shows up as an
    // attribute without a value.
    while (i < text.size()) {
        while (i < text.size() && !IsAttributeStart(text[i])) ++i;
        if (i >= text.size()) break;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '=') ++i;
        std::string name = text.substr(start, i - start);
        // Blanks around "=" are allowed: "width = 5" gives "5". Without "=" the value stays empty
        // and i stays behind the name, so the next word starts a new attribute.
        std::size_t j = i;
        while (j < text.size() && text[j] == ' ') ++j;
        std::string value;
        if (j < text.size() && text[j] == '=') {
            ++j;
            while (j < text.size() && text[j] == ' ') ++j;
            if (j < text.size() && text[j] == '"') {
                std::size_t close = text.find('"', j + 1);
                if (close == std::string::npos) close = text.size();
                value = text.substr(j + 1, close - j - 1);
                i = close < text.size() ? close + 1 : close;
            } else {
                std::size_t close = text.find(' ', j);
                if (close == std::string::npos) close = text.size();
                value = text.substr(j, close - j);
                i = close;
            }
        }
        tag.attributes.emplace_back(std::move(name), std::move(value));
    }
    return tag;
}

namespace {

// The tag's name as written, with a leading "/" kept.
std::string_view RawTagName(std::string_view tag) {
    std::size_t i = 0;
    while (i < tag.size() && tag[i] != ' ' && tag[i] != '=') ++i;
    return tag.substr(0, i);
}

}  // namespace

std::size_t FindTableEnd(std::string_view text, std::size_t pos) {
    // The opening tag already lies before pos, hence 1. An inner table raises this to 2, and its
    // "/table" brings it back to 1 without ending the search.
    int depth = 1;
    MarkupPiece piece;
    while (NextMarkupPiece(text, pos, piece)) {
        pos = piece.end;
        if (!piece.is_tag) continue;
        std::string_view name = RawTagName(piece.text);
        if (name == "table") {
            ++depth;
        } else if (name == "/table") {
            if (--depth == 0) return piece.end;
        }
    }
    return text.size();
}

std::size_t FindMarkupTag(std::string_view text, std::size_t pos, std::string_view name, bool skip_tables) {
    MarkupPiece piece;
    while (NextMarkupPiece(text, pos, piece)) {
        pos = piece.end;
        if (!piece.is_tag) continue;
        std::string_view found = RawTagName(piece.text);
        // Compared before the skip, so a search for "table" finds the table itself even with
        // skip_tables set. For "/td" the skip keeps an inner table's cells from ending the outer
        // cell.
        if (found == name) return piece.begin;
        if (skip_tables && found == "table") pos = FindTableEnd(text, piece.end);
    }
    return std::string_view::npos;
}

std::string EscapeTooltipText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '<') out.push_back('<');
    }
    return out;
}
