/*
 * Recognises vCard, LDIF and CSV address books and reads their entries into a map keyed by e-mail
 * address. The format is chosen from the first meaningful line, then from the file name, and the
 * matching reader converts the bytes to UTF-8 before it splits them. The vCard and LDIF readers
 * gather the fields of one record and store them when it ends, while the CSV reader maps columns
 * from its header row and then stores row by row. They all end in the same store step, which
 * cleans the address and decides whether the entry counts.
 */
#include "dialogs/model/contacts/address_book_formats.h"

#include <functional>
#include <string>
#include <vector>

#include "dialogs/model/contacts/address_book_text.h"

namespace dialogs::contacts {
namespace {

// Stores one entry under its address; an address without "@" is left out.
int Store(std::string_view name, std::string_view email, std::string_view nickname, services::AddressBookMap* out) {
    // Trimmed again after the prefix is cut, so "mailto: x" and "x" lead to the same key. The
    // result is 1 for a replaced entry too, so the readers' totals count stores and not distinct
    // addresses.
    email = TrimSpaces(email);
    if (StartsWithNoCase(email, "mailto:")) email = TrimSpaces(email.substr(7));
    if (email.find('@') == std::string_view::npos) return 0;
    services::AddressBookEntry entry;
    entry.display_name = std::string(TrimSpaces(name));
    entry.email = std::string(email);
    entry.nickname = std::string(TrimSpaces(nickname));
    (*out)[entry.email] = std::move(entry);  // a later entry for the same address wins
    return 1;
}

// The lines are views into the given text, which must outlive them. Text that ends in a line break
// yields one more, empty line, and empty text yields a single empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Words joined by single spaces, empty ones skipped.
std::string JoinNames(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) {
        p = TrimSpaces(p);
        if (p.empty()) continue;
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

// ---- vCard ----------------------------------------------------------------------------

// Splits on `sep` where no backslash escapes it; the parts keep their escapes.
std::vector<std::string> SplitEscaped(std::string_view value, char sep) {
    // Starting with one part means the result is never empty, so a caller may take element 0
    // without a test.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The backslash and the character after it are copied as a pair, so an escaped separator
        // does not split: "a\;b;c" gives "a\;b" and "c". Splitting has to come before Unescape,
        // which would make the two kinds of separator look alike.
        if (value[i] == '\\' && i + 1 < value.size()) {
            parts.back() += value[i];
            parts.back() += value[++i];
        } else if (value[i] == sep) {
            parts.emplace_back();
        } else {
            parts.back() += value[i];
        }
    }
    return parts;
}

std::string Unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // An escaped line break becomes a space, which keeps names on one line; any other escaped
        // character stands for itself. A lone backslash at the very end is kept.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += (next == 'n' || next == 'N') ? ' ' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

struct VCardProperty {
    std::string name;  // lower case, without its group
    std::string encoding;
    std::string charset;
    std::string raw;  // the value as written
};

// Splits "group.NAME;param;param:value" (parameter values may be quoted and hold ':' or ';').
bool ParseVCardLine(std::string_view line, VCardProperty* p) {
    // head collects the name and then the parameters, up to the first colon outside quotes. For
    // "item1.EMAIL;TYPE=home:x" it holds "item1.EMAIL" and "TYPE=home", the raw value is "x" and
    // the name becomes "email".
    std::vector<std::string> head(1);
    bool quoted = false;
    std::size_t i = 0;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ':') {
            break;
        } else if (!quoted && c == ';') {
            head.emplace_back();
            continue;
        }
        head.back() += c;
    }
    // Without a colon the line is no property. The function returns before it touches *p, which
    // then still holds the previous property, so the caller must not use it.
    if (i == line.size()) return false;
    p->raw = std::string(line.substr(i + 1));
    std::string name = AsciiLower(TrimSpaces(head[0]));
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    p->name = std::move(name);
    // The caller reuses one VCardProperty for all lines, so an encoding left from the line before
    // would garble a plain value.
    p->encoding.clear();
    p->charset.clear();
    for (std::size_t k = 1; k < head.size(); ++k) {
        std::string param = AsciiLower(TrimSpaces(head[k]));
        // A parameter without "=" is its own value, so a bare "BASE64" is recognised below just as
        // "ENCODING=BASE64" is.
        std::string value = param;
        const auto eq = param.find('=');
        if (eq != std::string::npos) {
            value = param.substr(eq + 1);
            param.erase(eq);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        }
        if (param == "encoding" || value == "quoted-printable" || value == "base64") {
            p->encoding = value;
        } else if (param == "charset") {
            p->charset = value;
        }
    }
    return true;
}

std::string DecodeVCardValue(const VCardProperty& p) {
    if (p.encoding == "quoted-printable") return CharsetToUtf8(DecodeQuotedPrintable(p.raw), p.charset);
    if (p.encoding == "b" || p.encoding == "base64") return CharsetToUtf8(DecodeBase64(p.raw), p.charset);
    // The whole file was converted to UTF-8 before it was split, so a plain value needs no
    // conversion. The charset matters only for bytes that come out of one of the decoders above.
    return p.raw;
}

struct VCard {
    std::string full_name;
    std::string structured_name;
    std::string nickname;
    std::vector<std::string> emails;
    bool open = false;
};

int EmitCard(VCard* card, services::AddressBookMap* out) {
    int stored = 0;
    // The name refers into the card, so the card may be reset only after the loop. The reset also
    // clears open, which makes the reader ignore properties until the next BEGIN. A card without
    // addresses stores nothing.
    const std::string& name = card->full_name.empty() ? card->structured_name : card->full_name;
    for (const std::string& email : card->emails) stored += Store(name, email, card->nickname, out);
    *card = VCard{};
    return stored;
}

void TakeVCardProperty(const VCardProperty& p, VCard* card) {
    const std::string value = DecodeVCardValue(p);
    if (p.name == "fn") {
        card->full_name = Unescape(value);
    } else if (p.name == "n") {
        // The parts arrive as family, given and middle name and are joined in spoken order:
        // "Last;First;Middle" becomes "First Middle Last". Missing parts count as empty and are
        // skipped by JoinNames.
        const std::vector<std::string> n = SplitEscaped(value, ';');
        auto part = [&](std::size_t k) { return k < n.size() ? Unescape(n[k]) : std::string(); };
        card->structured_name = JoinNames({part(1), part(2), part(0)});
    } else if (p.name == "nickname") {
        // The first nickname wins, both among several properties and within one comma-separated
        // list. For the full name above it is the last property that counts.
        if (card->nickname.empty()) card->nickname = Unescape(SplitEscaped(value, ',')[0]);
    } else if (p.name == "email") {
        card->emails.push_back(Unescape(value));
    }
}

// ---- CSV ------------------------------------------------------------------------------

char GuessSeparator(std::string_view text) {
    int comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n') break;
        comma += c == ',';
        semicolon += c == ';';
        tab += c == '\t';
    }
    if (tab > comma && tab >= semicolon) return '\t';
    if (semicolon > comma) return ';';
    return ',';
}

// Hands each row to `visit` as it is read, so that only one row is ever held: its fields up
// to kMaxCsvFields (the rest of a longer row is read past and dropped, so a row of millions of
// empty fields costs no more than its bytes).
void ForEachCsvRow(std::string_view text, char sep, const std::function<void(const std::vector<std::string>&)>& visit) {
    std::vector<std::string> row(1);
    bool quoted = false;
    bool any = false;  // the row has something besides an empty first field
    bool dropping = false;  // past the fields kept
    auto add = [&](char c) {
        if (!dropping) row.back() += c;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes separators and line breaks are ordinary text, so this branch comes before
        // the tests for them. A doubled quote stands for one quote character, and a single one
        // ends the quoted part without ending the field.
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    add('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                add(c);
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == sep) {
            // Once the row is full, dropping only stops characters from being stored. Quotes are
            // still followed, so a line break inside a quoted, dropped field does not end the row
            // early.
            if (row.size() < kMaxCsvFields) {
                row.emplace_back();
            } else {
                dropping = true;
            }
            any = true;
        } else if (c == '\n' || c == '\r') {
            // "\r\n" is taken as one row end, and a lone "\r" ends a row as well.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (any || !row[0].empty()) visit(row);
            // The row goes back to one empty field, not to none, because row.back() and row[0] are
            // used without a test.
            row.assign(1, std::string());
            any = false;
            dropping = false;
        } else {
            add(c);
        }
    }
    // The last row may have no line break after it.
    if (any || !row[0].empty()) visit(row);
}

bool IsOneOf(const std::string& h, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (h == n) return true;
    return false;
}

}  // namespace

AddressBookFormat DetectAddressBookFormat(std::string_view file_name, std::string_view bytes) {
    // The start of the file is enough, because the first line that is neither blank nor a "#"
    // comment settles the question. If it fits neither vCard nor LDIF the extension decides, and
    // CSV takes whatever is left.
    const std::string head = FileTextToUtf8(bytes.substr(0, 4096));
    for (std::string_view line : SplitLines(head)) {
        line = TrimSpaces(line);
        if (line.empty() || line.front() == '#') continue;
        if (StartsWithNoCase(line, "begin:vcard")) return AddressBookFormat::kVCard;
        if (StartsWithNoCase(line, "dn:") || StartsWithNoCase(line, "version:")) return AddressBookFormat::kLdif;
        break;
    }
    const std::string name = AsciiLower(file_name);
    auto ends = [&](std::string_view ext) {
        return name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
    };
    if (ends(".vcf") || ends(".vcard")) return AddressBookFormat::kVCard;
    if (ends(".ldif") || ends(".ldi")) return AddressBookFormat::kLdif;
    return AddressBookFormat::kCsv;
}

int ReadVCardBook(std::string_view bytes, services::AddressBookMap* out) {
    if (!out) return 0;
    const std::string text = FileTextToUtf8(bytes);
    const std::vector<std::string_view> lines = SplitLines(text);
    int stored = 0;
    VCard card;
    VCardProperty p;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A copy, because continuation lines are appended to it. The loops below move i past the
        // lines they consume, so those are not read again as properties.
        std::string line(lines[i]);
        // Folded lines: a following line that starts with a blank continues this one.
        while (i + 1 < lines.size() && !lines[i + 1].empty() && (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t'))
            line += lines[++i].substr(1);
        if (TrimSpaces(line).empty() || !ParseVCardLine(line, &p)) continue;
        // A quoted-printable value that ends in "=" goes on on the next line (soft break).
        if (p.encoding == "quoted-printable") {
            while (!p.raw.empty() && p.raw.back() == '=' && i + 1 < lines.size()) {
                // The line break is put back after the "=" so that the decoder sees the soft break
                // as it stood in the file. The loop repeats while the joined value still ends in
                // "=".
                p.raw += '\n';
                p.raw += TrimSpaces(lines[++i]);
            }
        }
        const std::string value(TrimSpaces(p.raw));
        if (p.name == "begin" && AsciiLower(value) == "vcard") {
            if (card.open) stored += EmitCard(&card, out);  // a card without its END
            card.open = true;
        } else if (p.name == "end" && AsciiLower(value) == "vcard") {
            // An END without a BEGIN is harmless: properties outside a card are not collected, so
            // there is nothing to store.
            stored += EmitCard(&card, out);
        } else if (card.open) {
            TakeVCardProperty(p, &card);
        }
    }
    if (card.open) stored += EmitCard(&card, out);
    return stored;
}

int ReadLdifBook(std::string_view bytes, services::AddressBookMap* out) {
    if (!out) return 0;
    const std::string text = FileTextToUtf8(bytes);
    const std::vector<std::string_view> lines = SplitLines(text);
    int stored = 0;
    std::string cn, display, given, surname, nickname;
    std::vector<std::string> emails;
    // The full name is preferred, then the display name, then given name and surname joined.
    // Everything is cleared afterwards, so several blank lines in a row store nothing twice and no
    // field leaks into the next record.
    auto emit = [&] {
        const std::string name = !cn.empty() ? cn : !display.empty() ? display : JoinNames({given, surname});
        for (const std::string& email : emails) stored += Store(name, email, nickname, out);
        cn.clear(), display.clear(), given.clear(), surname.clear(), nickname.clear();
        emails.clear();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line(lines[i]);
        // Continuation: a following line that starts with one space goes on without it.
        while (i + 1 < lines.size() && !lines[i + 1].empty() && lines[i + 1][0] == ' ') line += lines[++i].substr(1);
        if (line.empty()) {
            emit();  // a blank line ends the record
            continue;
        }
        // Tested after the continuation lines were joined, so a folded comment is skipped as a
        // whole.
        if (line[0] == '#') continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string attribute = AsciiLower(TrimSpaces(std::string_view(line).substr(0, colon)));
        // Options after the attribute name are cut off, so "cn;lang-en" is read as "cn".
        if (const auto semi = attribute.find(';'); semi != std::string::npos) attribute.erase(semi);
        std::string_view rest = std::string_view(line).substr(colon + 1);
        std::string value;
        // A second colon marks a Base64 value: "cn:: QQ==" is decoded, while "cn: A" is taken as
        // text.
        if (!rest.empty() && rest[0] == ':') {
            value = CharsetToUtf8(DecodeBase64(rest.substr(1)), "");
        } else if (!rest.empty() && rest[0] == '<') {
            continue;  // a value held elsewhere (a URL): not followed
        } else {
            value = std::string(TrimSpaces(rest));
        }
        if (attribute == "cn") {
            cn = value;
        } else if (attribute == "displayname") {
            display = value;
        } else if (attribute == "givenname") {
            given = value;
        } else if (attribute == "sn" || attribute == "surname") {
            surname = value;
        } else if (attribute == "mail" || attribute == "mozillasecondemail") {
            emails.push_back(value);
        } else if (attribute == "mozillanickname" || attribute == "nickname" || attribute == "xmozillanickname") {
            if (nickname.empty()) nickname = value;
        }
    }
    // The last record may end with the file instead of a blank line. If it was already stored, the
    // lists are empty and this adds nothing.
    emit();
    return stored;
}

namespace {

// One data row of a CSV book, by the columns its header named. The address columns are in
// ascending order and only those the row reaches are looked at: a header of a thousand address
// columns over rows of one field each costs a look per row, not a thousand.
int ReadCsvEntry(const std::vector<std::string>& row, int name_col, int first_col, int middle_col, int last_col,
                 int nick_col, const std::vector<int>& email_cols, services::AddressBookMap* out,
                 CsvReadCost* cost) {
    auto field = [&](int col) -> std::string_view {
        if (cost) ++cost->field_lookups;
        // A column the header did not name is -1, and a row may be shorter than its header. Both
        // read as an empty field.
        return col >= 0 && static_cast<std::size_t>(col) < row.size() ? std::string_view(row[col]) : "";
    };
    std::string name(TrimSpaces(field(name_col)));
    if (name.empty()) name = JoinNames({field(first_col), field(middle_col), field(last_col)});
    int stored = 0;
    for (const int col : email_cols) {
        // The columns ascend, so once one lies beyond the row all later ones do too.
        if (static_cast<std::size_t>(col) >= row.size()) break;
        // Some exports put several addresses in one field, separated by ":::".
        std::string_view value = field(col);
        while (true) {
            const auto sep = value.find(":::");
            // For "a:::b" sep is 1: "a" is stored, four characters are removed and "b" is left.
            // The next search finds no separator, so substr takes all of the rest and the loop
            // ends. Pieces without "@" are refused by Store.
            stored += Store(name, value.substr(0, sep), field(nick_col), out);
            if (sep == std::string_view::npos) break;
            value.remove_prefix(sep + 3);
        }
    }
    return stored;
}

}  // namespace

int ReadCsvBook(std::string_view bytes, services::AddressBookMap* out, CsvReadCost* cost) {
    if (!out) return 0;
    const std::string text = FileTextToUtf8(bytes);
    int name_col = -1, first_col = -1, middle_col = -1, last_col = -1, nick_col = -1;
    std::vector<int> email_cols;
    bool header = true;
    int stored = 0;
    ForEachCsvRow(text, GuessSeparator(text), [&](const std::vector<std::string>& row) {
        if (!header) {
            if (cost) ++cost->rows;
            stored += ReadCsvEntry(row, name_col, first_col, middle_col, last_col, nick_col, email_cols, out, cost);
            return;
        }
        // The first row handed over is taken as the header, whatever it holds. Blank lines before
        // it are not handed over.
        header = false;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string h = AsciiLower(TrimSpaces(row[c]));
            const int col = static_cast<int>(c);
            if (IsOneOf(h, {"display name", "name", "full name", "displayname", "formatted name"})) {
                // The first full-name column is kept, whereas for the name parts and the nickname
                // a later matching column replaces an earlier one.
                if (name_col < 0) name_col = col;
            } else if (IsOneOf(h, {"first name", "given name", "firstname", "givenname"})) {
                first_col = col;
            } else if (IsOneOf(h, {"middle name", "additional name"})) {
                middle_col = col;
            } else if (IsOneOf(h, {"last name", "family name", "surname", "lastname"})) {
                last_col = col;
            } else if (IsOneOf(h, {"nickname", "nick name", "nick"})) {
                nick_col = col;
            } else if ((h.find("mail") != std::string::npos) && h.find("type") == std::string::npos &&
                       h.find("display") == std::string::npos && h.find("label") == std::string::npos) {
                // Columns are visited from left to right, which gives email_cols the ascending
                // order ReadCsvEntry relies on. "E-mail 2 Address" is accepted here, while "E-mail
                // Type" and "E-mail Display Name" are ruled out by the words they contain. Without
                // such a column no row stores anything.
                email_cols.push_back(col);
            }
        }
    });
    return stored;
}

int ReadAddressBookBytes(std::string_view file_name, std::string_view bytes, services::AddressBookMap* out) {
    switch (DetectAddressBookFormat(file_name, bytes)) {
        case AddressBookFormat::kVCard: return ReadVCardBook(bytes, out);
        case AddressBookFormat::kLdif: return ReadLdifBook(bytes, out);
        case AddressBookFormat::kCsv: break;
    }
    return ReadCsvBook(bytes, out);
}

}  // namespace dialogs::contacts
