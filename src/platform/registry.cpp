/*
 * Keeps trees of named keys with typed values in memory and stores them as text files. Opening a
 * key picks a file from its path and parses it unless an open key already holds its tree; reads
 * and changes then look the path up in that shared tree, and a save formats the whole tree and
 * swaps it in for the old file. One mutex guards the paths, the file cache and the trees, so
 * helpers ending in Locked and RegistryFile methods expect it to be held. The problem reporter can
 * run under that mutex, so it must not call back into functions that take it.
 */
#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/ascii.h"
#include "platform/xdg.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// Values

RegValue RegValue::Dword(uint32_t v) {
    RegValue r;
    r.type = RegType::kDword;
    // Lowest byte first, whatever the byte order of the machine: 0x12345678 is stored as 78 56 34
    // 12. AppendValue puts the number together in the same order.
    r.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
              static_cast<uint8_t>(v >> 24)};
    return r;
}

RegValue RegValue::String(std::string_view text) {
    RegValue r;
    r.type = RegType::kString;
    r.data.assign(text.begin(), text.end());
    // PlainStringForm looks for this final zero; a string value without it is saved in hex form.
    r.data.push_back(0);
    return r;
}

RegValue RegValue::Binary(const void* bytes, std::size_t size) {
    RegValue r;
    r.type = RegType::kBinary;
    const auto* p = static_cast<const uint8_t*>(bytes);
    r.data.assign(p, p + size);
    return r;
}

std::string RegValue::Text() const {
    std::string text(data.begin(), data.end());
    // Data without a zero byte is returned whole. The type is not checked, so the caller has to
    // know that the value holds text.
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

// ---------------------------------------------------------------------------------------
// Text format

namespace {

// The result is a view into the same characters, so it must not outlive them. Removing a final
// carriage return lets files with CRLF line ends parse like those with plain LF.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Reads a quoted text with \\ and \" escapes starting at s[*pos] == '"'.
bool ReadQuoted(std::string_view s, std::size_t* pos, std::string* out) {
    // `*pos` moves only on success, to just past the closing quote, so the caller can check what
    // follows the text.
    if (*pos >= s.size() || s[*pos] != '"') return false;
    out->clear();
    for (std::size_t i = *pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            // A backslash makes the next character literal, whatever it is. One at the very end
            // leaves nothing to escape and no closing quote, so the text is refused.
            if (i + 1 >= s.size()) return false;
            out->push_back(s[++i]);
        } else if (c == '"') {
            *pos = i + 1;
            return true;
        } else {
            out->push_back(c);
        }
    }
    return false;
}

// The number of names in a backslash-separated key path (the root name included).
std::size_t KeyDepth(std::string_view path) {
    // Counts the starts of names, not the separators, so doubled or trailing backslashes add
    // nothing. This agrees with SplitPath, which drops empty names.
    std::size_t n = 0;
    bool in_name = false;
    for (char c : path) {
        if (c == '\\') {
            in_name = false;
        } else if (!in_name) {
            in_name = true;
            ++n;
        }
    }
    return n;
}

// Returns -1 for anything but a hexadecimal digit, so callers must test the sign before they use
// the result.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads two-digit bytes separated by commas, with blanks allowed around a pair but not inside it.
// Empty input is a valid value of no bytes, and a comma at the end is accepted: "01,0a," gives the
// bytes 1 and 10, while "01,,0a" fails.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t>* out) {
    out->clear();
    s = Trim(s);
    if (s.empty()) return true;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        int hi = i < s.size() ? HexDigit(s[i]) : -1;
        int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i == s.size()) break;
        if (s[i] != ',') return false;
        ++i;
    }
    return true;
}

// Chooses the form by its prefix: a quote, "dword:" or "hex". `err` receives only a short reason,
// to which ParseRegText adds the line number. On failure `v` may already have a new type or some
// of its bytes, so it must be dropped.
bool ParseData(std::string_view d, RegValue* v, std::string* err) {
    d = Trim(d);
    if (!d.empty() && d[0] == '"') {
        std::string text;
        std::size_t pos = 0;
        if (!ReadQuoted(d, &pos, &text) || !Trim(d.substr(pos)).empty()) {
            *err = "bad string value";
            return false;
        }
        *v = RegValue::String(text);
        return true;
    }
    if (d.rfind("dword:", 0) == 0) {
        std::string_view h = Trim(d.substr(6));
        // Requiring exactly eight digits also means that n cannot overflow its 32 bits.
        if (h.size() != 8) {
            *err = "bad dword value";
            return false;
        }
        uint32_t n = 0;
        for (char c : h) {
            int x = HexDigit(c);
            if (x < 0) {
                *err = "bad dword value";
                return false;
            }
            n = n * 16 + static_cast<uint32_t>(x);
        }
        *v = RegValue::Dword(n);
        return true;
    }
    // A bare "hex:" means binary, and a hexadecimal type number may stand in brackets: "hex(7):"
    // gives type 7 and "hex(b):" type 11. The number is not compared with the RegType names, so a
    // type without a name there still survives a load and a save.
    if (d.rfind("hex", 0) == 0) {
        std::size_t colon = d.find(':');
        if (colon == std::string_view::npos) {
            *err = "bad hex value";
            return false;
        }
        std::string_view kind = d.substr(3, colon - 3);
        uint32_t type = static_cast<uint32_t>(RegType::kBinary);
        if (!kind.empty()) {
            // Three characters are the least that can hold both brackets and one digit.
            if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') {
                *err = "bad hex type";
                return false;
            }
            type = 0;
            for (char c : kind.substr(1, kind.size() - 2)) {
                int x = HexDigit(c);
                if (x < 0) {
                    *err = "bad hex type";
                    return false;
                }
                type = type * 16 + static_cast<uint32_t>(x);
            }
        }
        v->type = static_cast<RegType>(type);
        if (!ParseHexBytes(d.substr(colon + 1), &v->data)) {
            *err = "bad hex bytes";
            return false;
        }
        return true;
    }
    *err = "unknown value form";
    return false;
}

// True when the quoted form can give back the same bytes. A line break would split the line and an
// inner zero or other control character has no escape here, so such strings go out as "hex(1):"
// instead. Bytes from 0x80 up pass, which keeps UTF-8 text readable.
bool PlainStringForm(const RegValue& v) {
    if (v.type != RegType::kString || v.data.empty() || v.data.back() != 0) return false;
    for (std::size_t i = 0; i + 1 < v.data.size(); ++i) {
        uint8_t c = v.data[i];
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Escapes just the quote and the backslash, the two characters that ReadQuoted does not take as
// they are.
std::string Quote(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') r.push_back('\\');
        r.push_back(c);
    }
    r.push_back('"');
    return r;
}

// Writes one value in a form from which ParseData gets the same type and bytes. The quoted and
// dword forms are used only where they lose nothing; everything else becomes hex. An empty name is
// the key's default value, written as @.
void AppendValue(std::string* out, const std::string& name, const RegValue& v) {
    std::string line = name.empty() ? "@=" : Quote(name) + "=";
    if (PlainStringForm(v)) {
        line += Quote(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
        *out += line + "\n";
        return;
    }
    // A dword with some other number of bytes does not fit eight digits and falls through to
    // "hex(4):", which keeps its real length.
    if (v.type == RegType::kDword && v.data.size() == 4) {
        char buf[16];
        uint32_t n = static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
                     static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        *out += line + buf + "\n";
        return;
    }
    if (v.type == RegType::kBinary) {
        line += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
        line += buf;
    }
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        bool last = i + 1 == v.data.size();
        // A byte takes two characters, plus a comma unless it is the last. At 77 characters a
        // middle byte would reach 80 and moves to a new line, while a last byte ends at 79 and
        // stays. The break may come before the first byte when the name is long; ParseRegText
        // still joins the lines because the first one contains "=hex".
        if (line.size() + (last ? 2 : 3) > 79) {
            *out += line + "\\\n";
            line = "  ";
        }
        line.push_back(kHex[v.data[i] >> 4]);
        line.push_back(kHex[v.data[i] & 15]);
        if (!last) line.push_back(',');
    }
    *out += line + "\n";
}

}  // namespace

// Lists the key sections in file order without merging repeated ones; RegistryFile::Load does the
// merging. It stops at the first error, and `keys` then holds just the sections read so far, so
// the result must not be used. Blank lines and lines starting with a semicolon are skipped, before
// the header too.
bool ParseRegText(std::string_view text, std::vector<RegKeyText>* keys, std::string* err) {
    keys->clear();
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        text.remove_prefix(3);
    }
    bool header = false;
    std::size_t line_no = 0;
    std::size_t pos = 0;
    // For a value spread over several lines, the number reported is that of the last physical line
    // read.
    auto fail = [&](const std::string& why) {
        *err = "line " + std::to_string(line_no) + ": " + why;
        return false;
    };
    while (pos < text.size()) {
        // One logical line: physical lines ending in a backslash continue on the next one.
        std::string logical;
        for (;;) {
            std::size_t nl = text.find('\n', pos);
            std::string_view phys = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            pos = nl == std::string_view::npos ? text.size() : nl + 1;
            ++line_no;
            std::string_view t = Trim(phys);
            // Only hex data is ever continued; a key line or a text never is.
            bool more = !t.empty() && t.back() == '\\' &&
                        (!logical.empty() || (t.front() != '[' && t.find("=hex") != std::string_view::npos));
            if (more) {
                // Drops the backslash and joins the trimmed pieces: a line ending in "hex:01,\"
                // followed by "  02" becomes "hex:01,02".
                logical.append(t.substr(0, t.size() - 1));
                // Stops gathering as soon as the bound is passed, so a huge value is not collected
                // whole; the test after the loop reports it.
                if (logical.size() > kMaxLineLength) break;
                // The text ended on a continuation mark, so what has been gathered is parsed as it
                // stands.
                if (pos >= text.size()) break;
                continue;
            }
            logical.append(t);
            break;
        }
        if (logical.size() > kMaxLineLength) return fail("line longer than " + std::to_string(kMaxLineLength) + " bytes");
        std::string_view line = Trim(logical);
        if (line.empty() || line[0] == ';') continue;
        if (!header) {
            if (line != "Windows Registry Editor Version 5.00" && line != "REGEDIT4") {
                return fail("not a registry file");
            }
            header = true;
            continue;
        }
        if (line[0] == '[') {
            // This also refuses a lone "[", so the subtraction of 2 from the size below cannot
            // wrap around.
            if (line.back() != ']') return fail("bad key line");
            // Every level of a key is written with its whole path, so depth and length
            // multiply on save: both are bounded.
            if (line.size() > kMaxKeyLineLength) return fail("key line too long");
            std::string_view p = line.substr(1, line.size() - 2);
            // KeyDepth counts the root name and kMaxKeyDepth does not, hence the extra one. Load
            // relies on this bound when it uses the result of Find unchecked.
            if (KeyDepth(p) > kMaxKeyDepth + 1) return fail("key nested too deep");
            if (!p.empty() && p[0] == '-') continue;  // deletion entries carry no keys to keep
            keys->push_back(RegKeyText{std::string(p), {}});
            continue;
        }
        if (keys->empty()) return fail("value outside a key");
        std::string name;
        std::size_t i = 0;
        // The default value has an empty name, so `name` stays as it is and parsing goes on after
        // the @.
        if (line[0] == '@') {
            i = 1;
        } else if (!ReadQuoted(line, &i, &name)) {
            return fail("bad value name");
        }
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '=') return fail("missing '='");
        std::string_view data = Trim(line.substr(i + 1));
        // A lone dash asks for a value to be deleted and brings no data to store.
        if (data == "-") continue;
        RegValue v;
        std::string why;
        if (!ParseData(data, &v, &why)) return fail(why);
        keys->back().values.emplace_back(std::move(name), std::move(v));
    }
    // Reached for empty text and for text of nothing but blank lines and comments.
    if (!header) {
        *err = "empty or not a registry file";
        return false;
    }
    return true;
}

std::string FormatRegText(const std::vector<RegKeyText>& keys) {
    std::string out = "Windows Registry Editor Version 5.00\n";
    for (const auto& k : keys) {
        out += "\n[" + k.path + "]\n";
        for (const auto& [name, v] : k.values) AppendValue(&out, name, v);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Atomic files

namespace {
bool g_crash_before_rename = false;
}

void TEST_SetCrashBeforeRename(bool crash) { g_crash_before_rename = crash; }

// Prepares a complete new file beside the target and renames it over the old one, so a reader
// finds either the old content or the new, never a mixture. A failure up to and including the
// rename removes the temporary file. `err` may be null.
bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode, std::string* err) {
    auto set_err = [&](const std::string& what) {
        if (err) *err = what + " " + path + ": " + std::strerror(errno);
        return false;
    };
    std::string dir = ".";
    // "a/b.reg" gives "a", "/b.reg" gives "/", and a bare "b.reg" keeps the current folder.
    if (auto slash = path.rfind('/'); slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
    if (!MakeDirs(dir, 0700)) return set_err("cannot make the folder of");
    std::string tmp = path + ".tmp-XXXXXX";
    // mkstemp writes the chosen name into `tmp` itself, and the later rename and unlink use it.
    // The file sits in the target's own folder because rename cannot cross file systems.
    int fd = mkstemp(tmp.data());
    if (fd < 0) return set_err("cannot create a temporary file for");
    // fchmod sets the mode exactly as asked; the process umask does not reduce it.
    bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    const char* p = data.data();
    std::size_t left = data.size();
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A short write is normal and just moves p forward. A result of zero counts as a failure,
        // as otherwise the loop might never end.
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The content has to reach the disk before the rename does, or a crash could leave the final
    // name on an incomplete file.
    ok = ok && fsync(fd) == 0;
    // close and unlink can change errno, so the value is kept here for the message.
    int saved = errno;
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        errno = saved;
        unlink(tmp.c_str());
        return set_err("cannot write");
    }
    // _exit runs no cleanup, so the temporary file stays behind and the target keeps its old
    // content.
    if (g_crash_before_rename) _exit(77);
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        saved = errno;
        unlink(tmp.c_str());
        errno = saved;
        return set_err("cannot replace");
    }
    // Syncing the folder makes the rename itself last through a crash. The new file is already in
    // place by now, so a failure here does not change the result.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Key trees and files

namespace {

// One key of a tree, owning the keys below it. Both maps are indexed by the lower-case name, which
// makes lookups ignore case and puts listings and saved files in a stable order, while the
// spelling to show is kept beside it.
struct KeyNode {
    std::string name;  // as first created
    std::map<std::string, std::pair<std::string, RegValue>> values;  // lower name -> (name, value)
    std::map<std::string, std::unique_ptr<KeyNode>> children;        // lower name -> node
};

// Empty pieces are dropped, so leading, doubled and trailing backslashes do not matter. An empty
// path gives no parts, which Find resolves to the root node.
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

const char* RootName(RegRoot root) {
    return root == RegRoot::kCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// Accepts the form that NewGuidString makes, with letters of either case.
bool IsProfileId(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s) {
        if (HexDigit(c) < 0) return false;
    }
    return true;
}

std::mutex g_mutex;  // guards g_paths, g_files and every tree
RegistryPaths g_paths;
bool g_paths_set = false;
std::mutex g_reporter_mutex;  // guards g_reporter only; taken inside g_mutex, never around it
ProblemReporter g_reporter;

}  // namespace

// One settings file and its tree, shared by the RegKey objects that have it open. It takes no lock
// itself, so callers hold g_mutex around its methods. Changes are made directly in the nodes that
// Find returns and reach the disk only through Save.
class RegistryFile {
public:
    RegistryFile(std::string file, RegRoot root, bool read_only)
        : file_(std::move(file)), root_(root), read_only_(read_only) {}

    // Loads the file; a damaged file is set aside and reported. Called under g_mutex.
    void Load() {
        std::string text, err;
        switch (ReadBoundedFile(file_, kMaxSettingsFileSize, &text, &err)) {
            case BoundedRead::kMissing: return;  // no file yet: an empty tree
            case BoundedRead::kRefused: SetAside(err); return;
            case BoundedRead::kOk: break;
        }
        std::vector<RegKeyText> keys;
        std::string prefix = std::string(RootName(root_));
        bool ok = ParseRegText(text, &keys, &err);
        if (ok) {
            for (const auto& k : keys) {
                auto parts = SplitPath(k.path);
                // One key under another root rejects the whole file. Save writes the entire tree
                // under a single root name, so such a key would come back in the wrong place.
                if (parts.empty() || !EqualsNoCase(parts[0], prefix)) {
                    ok = false;
                    err = "key outside " + prefix + ": " + k.path;
                    break;
                }
                parts.erase(parts.begin());
                // With the root name removed, the depth is within kMaxKeyDepth, so this call
                // creates what is lacking and does not return null.
                KeyNode* node = Find(parts, true);
                // Sections repeated in the file meet in one node, and of values whose names differ
                // only in case the last one wins.
                for (const auto& [name, v] : k.values) node->values[AsciiLower(name)] = {name, v};
            }
        }
        if (!ok) {
            // Drops the keys added before the error, so that a damaged file gives an empty tree
            // rather than half of its settings.
            root_node_ = KeyNode{};
            SetAside(err);
        }
    }

    // Walks down one name at a time, ignoring case; with `create`, each missing level is made and
    // keeps the spelling used here. Null means a missing key or a path that is too deep. The
    // pointer is good only while g_mutex is held, since another handle may delete the key
    // afterwards.
    KeyNode* Find(const std::vector<std::string>& parts, bool create) {
        // Refusing deeper paths even for creation keeps the tree within the depth that
        // ParseRegText accepts on the next load.
        if (parts.size() > kMaxKeyDepth) return nullptr;
        KeyNode* node = &root_node_;
        for (const auto& p : parts) {
            std::string lower = AsciiLower(p);
            auto it = node->children.find(lower);
            if (it == node->children.end()) {
                if (!create) return nullptr;
                auto child = std::make_unique<KeyNode>();
                child->name = p;
                it = node->children.emplace(lower, std::move(child)).first;
            }
            node = it->second.get();
        }
        return node;
    }

    bool Save(std::string* err) {
        if (read_only_) {
            if (err) *err = "the machine-wide settings are read-only";
            return false;
        }
        std::vector<RegKeyText> keys;
        Collect(root_node_, RootName(root_), &keys);
        const std::string text = FormatRegText(keys);
        // Load reads with this same limit, so the check comes before the file on disk is touched,
        // and the old one stays in use.
        if (text.size() > kMaxSettingsFileSize) {
            // It could never be read back.
            if (err) *err = "the settings of " + file_ + " have grown beyond " + std::to_string(kMaxSettingsFileSize) + " bytes";
            return false;
        }
        return WriteFileAtomically(file_, text, 0600, err);
    }

    bool read_only() const { return read_only_; }
    RegRoot root() const { return root_; }

private:
    void Collect(const KeyNode& node, const std::string& path, std::vector<RegKeyText>* out) {
        if (&node != &root_node_) {
            // A key without values gets its section too, so empty keys survive a save and a load.
            RegKeyText k{path, {}};
            for (const auto& [lower, nv] : node.values) k.values.push_back(nv);
            out->push_back(std::move(k));
        }
        for (const auto& [lower, child] : node.children) Collect(*child, path + "\\" + child->name, out);
    }

    void SetAside(const std::string& why) {
        if (read_only_) {
            // The machine-wide file belongs to whoever installed the program: never moved,
            // never written; its settings are simply not there.
            ReportProblem("The machine-wide settings file " + file_ + " could not be read (" + why +
                              "); it is ignored and left as it is.",
                          false);
            return;
        }
        std::string aside = file_ + ".damaged";
        // rename would replace an existing file, so a free name is looked for: with ".damaged"
        // taken it tries ".damaged.1", then ".damaged.2", up to ".damaged.999".
        for (int n = 1; access(aside.c_str(), F_OK) == 0 && n < 1000; ++n) {
            aside = file_ + ".damaged." + std::to_string(n);
        }
        std::string msg = "The settings file " + file_ + " could not be read (" + why + ")";
        if (rename(file_.c_str(), aside.c_str()) == 0) {
            msg += "; it was kept as " + aside + " and its settings start from their defaults.";
        } else {
            // Could not move it: never overwrite it either.
            read_only_ = true;
            msg += "; it could not be set aside, so it is left untouched and nothing will be saved to it.";
        }
        ReportProblem(msg);
    }

    std::string file_;
    RegRoot root_;
    // Set from the start for the machine-wide file, and later by SetAside when a damaged file
    // cannot be moved. Save, SetValue and the deletions all refuse while it is true.
    bool read_only_;
    KeyNode root_node_;
};

namespace {

// Holds weak pointers, so a tree lives only as long as some RegKey uses it. Changes not saved by
// the time the last one closes are lost, and the next Open reads the file again.
std::map<std::string, std::weak_ptr<RegistryFile>> g_files;

// Fills in the default folders on first use, unless SetRegistryPaths was called before. Code that
// already holds g_mutex must use this and not GetRegistryPaths, which would lock the mutex a
// second time.
RegistryPaths PathsLocked() {
    if (!g_paths_set) {
        g_paths.config_dir = XdgConfigHome() + "/Qarn/Tarvo";
        g_paths.machine_file = ProgramDir() + "/etc/machine.reg";
        g_paths_set = true;
    }
    return g_paths;
}

// Chooses the file from the first five names at most, so everything below a profile key lands in
// that profile's file. A path that stops before the version name goes to other.reg.
std::string FileForLocked(RegRoot root, std::string_view path) {
    RegistryPaths p = PathsLocked();
    if (root == RegRoot::kLocalMachine) return p.machine_file;
    auto parts = SplitPath(path);
    if (parts.size() >= 4 && AsciiLower(parts[0]) == "software" && AsciiLower(parts[1]) == "qarn" &&
        AsciiLower(parts[2]) == "tarvo") {
        std::string dir = p.config_dir + "/" + parts[3];
        // The ID is put in lower case, so either spelling of it leads to the same file.
        if (parts.size() >= 5 && IsProfileId(parts[4])) return dir + "/" + AsciiLower(parts[4]) + ".reg";
        return dir + "/global.reg";
    }
    return p.config_dir + "/other.reg";
}

// Profiles live in files of their own beside the version's global file: a listing of the
// version key has to include them, and deleting one deletes its file.
bool IsVersionRoot(RegRoot root, std::string_view path, std::string* dir) {
    auto parts = SplitPath(path);
    if (root != RegRoot::kCurrentUser || parts.size() != 4 || AsciiLower(parts[0]) != "software" ||
        AsciiLower(parts[1]) != "qarn" || AsciiLower(parts[2]) != "tarvo") {
        return false;
    }
    *dir = PathsLocked().config_dir + "/" + parts[3];
    return true;
}

std::vector<std::string> ProfileFilesLocked(const std::string& dir) {
    std::vector<std::string> ids;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // 32 digits and ".reg" make 36 characters. The exact length passes over temporary and
            // damaged copies, whose names are longer.
            if (name.size() == 36 && name.compare(32, 4, ".reg") == 0 && IsProfileId(name.substr(0, 32))) {
                // Upper case matches the identifiers that NewGuidString returns.
                ids.push_back(AsciiUpper(name.substr(0, 32)));
            }
        }
        closedir(d);
    }
    return ids;
}

std::shared_ptr<RegistryFile> FileLocked(RegRoot root, std::string_view path) {
    std::string file = FileForLocked(root, path);
    // Creates an empty entry for a file seen for the first time; its lock() then gives null, just
    // as for a tree that has been released, and both cases load the file.
    auto& weak = g_files[file];
    if (auto f = weak.lock()) return f;
    auto f = std::make_shared<RegistryFile>(file, root, root == RegRoot::kLocalMachine);
    f->Load();
    weak = f;
    return f;
}

}  // namespace

void SetRegistryPaths(const RegistryPaths& paths) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_paths = paths;
    g_paths_set = true;
    // Later calls to Open load from the new places. Keys that are already open keep their old tree
    // and go on saving to their old file.
    g_files.clear();
}

RegistryPaths GetRegistryPaths() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return PathsLocked();
}

std::string RegistryFileFor(RegRoot root, std::string_view path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return FileForLocked(root, path);
}

void RegistryDropCache() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_files.begin(); it != g_files.end();) {
        // Live entries have to stay: without them the next Open would build a second tree for the
        // same file, and saving one would undo the changes in the other.
        it = it->second.expired() ? g_files.erase(it) : std::next(it);
    }
}

void SetProblemReporter(ProblemReporter reporter) {
    std::lock_guard<std::mutex> lock(g_reporter_mutex);
    g_reporter = std::move(reporter);
}

void ReportProblem(const std::string& text, bool tell_user) {
    ProblemReporter r;
    {
        // The reporter is copied under the lock and called after its release, so it may itself
        // call ReportProblem or SetProblemReporter without blocking.
        std::lock_guard<std::mutex> lock(g_reporter_mutex);
        r = g_reporter;
    }
    if (r) {
        r(text, tell_user);
    } else {
        std::fprintf(stderr, "tarvo: %s\n", text.c_str());
    }
}

// ---------------------------------------------------------------------------------------
// RegKey

RegKey::RegKey() = default;
RegKey::~RegKey() = default;
RegKey::RegKey(const RegKey&) = default;
RegKey& RegKey::operator=(const RegKey&) = default;

bool RegKey::Open(RegRoot root, std::string_view path, bool create, RegKey* out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto file = FileLocked(root, path);
    // For a read-only file creation is switched off, so an existing key still opens and a missing
    // one gives false. `out` is left unchanged on failure.
    if (!file->Find(SplitPath(path), create && !file->read_only())) return false;
    out->file_ = std::move(file);
    out->path_ = std::string(path);
    return true;
}

void RegKey::Close() {
    std::lock_guard<std::mutex> lock(g_mutex);
    file_.reset();
    path_.clear();
}

bool RegKey::OpenSubKey(std::string_view sub, bool create, RegKey* out) const {
    if (!file_) return false;
    // The stored path always starts below the root, so kMaxKeyDepth applies to the joined path and
    // not to `sub` alone.
    std::string full = path_.empty() ? std::string(sub) : path_ + "\\" + std::string(sub);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!file_->Find(SplitPath(full), create && !file_->read_only())) return false;
    out->file_ = file_;
    out->path_ = std::move(full);
    return true;
}

bool RegKey::GetValue(std::string_view name, RegValue* out) const {
    if (!file_) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    // The handle keeps a path and no node pointer, because another handle may have deleted the key
    // since it was opened. The lookup then finds nothing and the read fails cleanly.
    KeyNode* node = file_->Find(SplitPath(path_), false);
    if (!node) return false;
    auto it = node->values.find(AsciiLower(name));
    if (it == node->values.end()) return false;
    *out = it->second.second;
    return true;
}

bool RegKey::SetValue(std::string_view name, const RegValue& value) {
    if (!file_) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (file_->read_only()) return false;
    // Creating here brings back a key that was deleted while this handle was open. The depth was
    // already accepted when the key was opened.
    KeyNode* node = file_->Find(SplitPath(path_), true);
    auto& slot = node->values[AsciiLower(name)];
    // An existing value keeps the spelling it was first given, even when it is now set with
    // different case.
    if (slot.first.empty()) slot.first = std::string(name);
    slot.second = value;
    return true;
}

bool RegKey::DeleteValue(std::string_view name) {
    if (!file_) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (file_->read_only()) return false;
    KeyNode* node = file_->Find(SplitPath(path_), false);
    return node && node->values.erase(AsciiLower(name)) > 0;
}

bool RegKey::DeleteSubKey(std::string_view name) {
    if (!file_) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (file_->read_only()) return false;
    std::string dir;
    // A profile is a file of its own, so deleting it takes effect on disk at once, with no Save.
    // The cache entry goes first, so that a later Open does not pick up the deleted tree.
    if (IsVersionRoot(file_->root(), path_, &dir) && IsProfileId(name)) {
        std::string file = FileForLocked(RegRoot::kCurrentUser, path_ + "\\" + std::string(name));
        g_files.erase(file);
        return unlink(file.c_str()) == 0;
    }
    KeyNode* node = file_->Find(SplitPath(path_), false);
    // Takes a single name: node names hold no backslash, so a longer path matches nothing. The
    // keys below go with the node, in memory only until Save.
    return node && node->children.erase(AsciiLower(name)) > 0;
}

std::vector<std::string> RegKey::ValueNames() const {
    std::vector<std::string> names;
    if (!file_) return names;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (KeyNode* node = file_->Find(SplitPath(path_), false)) {
        for (const auto& [lower, nv] : node->values) names.push_back(nv.first);
    }
    return names;
}

std::vector<std::string> RegKey::SubKeyNames() const {
    std::vector<std::string> names;
    if (!file_) return names;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (KeyNode* node = file_->Find(SplitPath(path_), false)) {
        for (const auto& [lower, child] : node->children) names.push_back(child->name);
    }
    std::string dir;
    if (IsVersionRoot(file_->root(), path_, &dir)) {
        // Adds the profiles found on disk without loading them. Names already in the tree are
        // compared without regard to case, so a profile that is also a key there is listed once.
        for (const auto& id : ProfileFilesLocked(dir)) {
            bool known = false;
            for (const auto& n : names) known = known || EqualsNoCase(n, id);
            if (!known) names.push_back(id);
        }
    }
    return names;
}

bool RegKey::Save(std::string* err) {
    if (!file_) {
        if (err) *err = "the key is not open";
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // Writes the whole file, including changes made through other open keys that share the tree.
    return file_->Save(err);
}

}  // namespace platform
