/*
 * Turns the text of a menu table into a tree, one line at a time. A stack of open pop-ups tells
 * where the next entry belongs: POPUP pushes and END pops. The first malformed line stops the
 * parse and leaves the entries read so far in the root.
 */
#include "controls/model/menu_table.h"

#include <cctype>
#include <charconv>

namespace controls {
namespace {

// The casts matter because std::isspace is undefined for negative char values.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool ReadQuoted(std::string_view s, std::string* out) {
    s = Trim(s);
    // The length test keeps a single quote character from serving as both the opening and the
    // closing one.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    s = s.substr(1, s.size() - 2);
    out->clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash takes the next character literally, except that t becomes a tab. A backslash
        // in last place has nothing to escape and is kept.
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            out->push_back(s[i] == 't' ? '\t' : s[i]);
        } else if (s[i] == '"') {
            return false;
        } else {
            out->push_back(s[i]);
        }
    }
    return true;
}

}  // namespace

bool ParseMenuTable(std::string_view text, MenuTableItem* root, std::string* error) {
    *root = MenuTableItem{MenuTableItem::kPopup, 0, {}, {}};
    // The pointers stay valid because entries are added only to the innermost open pop-up, so no
    // vector holding an open one grows.
    std::vector<MenuTableItem*> open{root};
    int line_no = 0;
    const auto fail = [&](const char* why) {
        *error = "line " + std::to_string(line_no) + ": " + why;
        return false;
    };
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = Trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Blank and comment lines count too, so the number in an error matches the file.
        ++line_no;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t sp = line.find_first_of(" \t");
        const std::string_view word = line.substr(0, sp);
        std::string_view rest = sp == std::string_view::npos ? std::string_view() : Trim(line.substr(sp));
        MenuTableItem item;
        if (word == "END") {
            if (open.size() < 2) return fail("END without POPUP");
            open.pop_back();
            continue;
        }
        if (word == "SEPARATOR") {
            item.kind = MenuTableItem::kSeparator;
        } else if (word == "POPUP") {
            item.kind = MenuTableItem::kPopup;
            if (!ReadQuoted(rest, &item.text)) return fail("POPUP needs a quoted text");
        } else if (word == "ITEM") {
            const std::size_t q = rest.find('"');
            const std::string_view number = Trim(rest.substr(0, q));
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), item.command);
            // Comparing the end pointer rejects trailing characters such as 12x; a number too
            // large for int is reported through ec.
            if (ec != std::errc() || end != number.data() + number.size() || item.command <= 0)
                return fail("ITEM needs a positive command number");
            if (q == std::string_view::npos || !ReadQuoted(rest.substr(q), &item.text))
                return fail("ITEM needs a quoted text");
        } else {
            return fail("unknown entry");
        }
        open.back()->children.push_back(std::move(item));
        // The pointer is taken after the move, so it refers to the entry stored in the tree.
        if (open.back()->children.back().kind == MenuTableItem::kPopup) open.push_back(&open.back()->children.back());
    }
    if (open.size() != 1) return fail("POPUP without END");
    return true;
}

}  // namespace controls
