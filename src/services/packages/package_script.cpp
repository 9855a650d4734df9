/*
 * Loads a package's script from an INI file or a stored token stream into a list of actions, saves
 * that list as tokens, and runs one action picked by step name. Run turns the action's parameters
 * into arguments, then either lets Extract write the payload to disk or calls a function from the
 * process-wide export table. That table has its own mutex, and RegisterBuiltInScriptExports must
 * have filled it before a step can reach the built-in actions. Both loaders append to actions_, so
 * a second load adds to the first.
 */
#include "services/packages/package_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/log_window.h"
#include "net/net_addresses.h"
#include "platform/ascii.h"
#include "platform/url_opener.h"

namespace services {

namespace {

constexpr std::size_t kMaxName = 31;
constexpr std::size_t kMaxHost = 259;
constexpr std::size_t kMaxFunction = 63;

std::mutex g_exports_mutex;
std::map<std::string, ScriptExport>& Exports() {  // guarded by g_exports_mutex
    // Created on first use and not destroyed, so a lookup late in program exit still finds the map
    // alive.
    static auto* exports = new std::map<std::string, ScriptExport>();
    return *exports;
}

std::string Trim(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    std::size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// Every action reads its first argument as a text; called without one it is refused.
bool FirstText(const char* action, const std::vector<ScriptArg>& args, std::string* text) {
    if (args.empty() || args[0].kind != kArgText) {
        LogPrintf("Package action %s refused: it needs a text argument\n", action);
        return false;
    }
    *text = args[0].text;
    return true;
}

// The result is -1 on both paths and Run discards it, so a refusal shows only in the log.
int OpenWebText(const char* action, const std::string& text) {
    if (!platform::IsOpenableUrl(text)) {
        LogPrintf("Package action %s refused: only web and mail addresses are opened\n", action);
        return -1;
    }
    OpenURL(text);
    return -1;
}

// The token stream: "||" is a bar, "|*" ends a token.
void WriteToken(std::ostream& out, const std::string& text) {
    // Doubling each bar keeps the end mark unambiguous: "a|b" is written as "a||b|*", and an empty
    // text as just "|*".
    for (char c : text) {
        out.put(c);
        if (c == '|') out.put('|');
    }
    out << "|*";
}

bool ReadToken(std::istream& in, std::string* token) {
    token->clear();
    for (;;) {
        const int c = in.get();
        // A last token without its end mark is accepted if it holds at least one character; an
        // empty token counts only when "|*" closes it.
        if (c == EOF) return !token->empty();
        if (c == '|') {
            const int next = in.get();
            if (next == '*') return true;
            if (next == EOF) {
                token->push_back('|');
                return true;
            }
            if (next == '|') {
                token->push_back('|');
            } else {
                // A bar before any other character is not an escape, so both characters are kept.
                token->push_back('|');
                token->push_back(static_cast<char>(next));
            }
        } else {
            token->push_back(static_cast<char>(c));
        }
        // Checked on each pass, so a stream without end marks cannot grow the token without bound.
        if (token->size() > CKorvaneScript::kMaxTokenLength) return false;
    }
}

bool ReadNumber(std::istream& in, long long* value) {
    std::string token;
    if (!ReadToken(in, &token)) return false;
    char* end = nullptr;
    *value = std::strtoll(token.c_str(), &end, 10);
    // When no digits are read, end stays at the start, so an empty or wordy token fails. Text
    // after the digits is ignored: "12x" reads as 12.
    return end != token.c_str();
}

// Save writes a "1" before the list, each action and each parameter; this stops Load when the
// stream does not line up.
bool ExpectOne(std::istream& in) {
    long long one = 0;
    return ReadNumber(in, &one) && one == 1;
}

bool PlainFileName(const std::string& name) {
    // Extract appends the name to a folder path, so it must be a single path element. A NUL would
    // make c_str() end early and name a different file.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

void RegisterScriptExport(const std::string& name, ScriptExport action) {
    std::lock_guard<std::mutex> lock(g_exports_mutex);
    Exports()[name] = std::move(action);
}

bool FindScriptExport(const std::string& name, ScriptExport* out) {
    std::lock_guard<std::mutex> lock(g_exports_mutex);
    auto it = Exports().find(name);
    if (it == Exports().end()) return false;
    // The function is copied out so that callers run it after the lock is released. KVAction_Call
    // looks up another export while running, which would deadlock on this mutex if it were held
    // during calls.
    if (out) *out = it->second;
    return true;
}

void RegisterBuiltInScriptExports() {
    // KVAction_Run used to hand any text to the desktop: only web addresses are opened now.
    RegisterScriptExport("KVAction_Run", [](const std::string&, const std::vector<ScriptArg>& args) {
        std::string text;
        if (!FirstText("KVAction_Run", args, &text)) return -1;
        return OpenWebText("KVAction_Run", text);
    });
    RegisterScriptExport("KVAction_GoURL", [](const std::string&, const std::vector<ScriptArg>& args) {
        std::string text;
        if (!FirstText("KVAction_GoURL", args, &text) || text.empty()) return -1;
        return OpenWebText("KVAction_GoURL", text);
    });
    RegisterScriptExport("KVAction_Call", [](const std::string& client, const std::vector<ScriptArg>& args) {
        std::string text;
        if (!FirstText("KVAction_Call", args, &text) || text.empty()) return -1;
        // rfind at position 0 matches only at the start, so every name beginning with "KV" is
        // refused, which also keeps this action from calling itself.
        ScriptExport target;
        // The script factory and the actions themselves are not callable this way.
        if (text.rfind("KV", 0) == 0 || !FindScriptExport(text, &target)) {
            LogPrintf("Package action KVAction_Call refused: no export %s\n", text.c_str());
            return -1;
        }
        target(client, {});
        return -1;
    });
    RegisterScriptExport("KVAction_EmbedURL", [](const std::string&, const std::vector<ScriptArg>& args) {
        std::string text;
        if (!FirstText("KVAction_EmbedURL", args, &text) || text.empty()) return -1;
        if (!platform::IsOpenableUrl(text)) {
            LogPrintf("Package action KVAction_EmbedURL refused: only web and mail addresses are shown\n");
            return -1;
        }
        ArgList list;
        list.PushOwnedText(text);
        core::FireNamedEvent("CP_NEW_URL", list);
        return -1;
    });
    RegisterScriptExport("KVRedirect_GoURL", [](const std::string&, const std::vector<ScriptArg>& args) {
        std::string text;
        if (!FirstText("KVRedirect_GoURL", args, &text) || text.empty()) return -1;
        OpenActionURL(text);
        return -1;
    });
    RegisterScriptExport("KVRedirect_EmbedURL", [](const std::string&, const std::vector<ScriptArg>& args) {
        std::string text;
        if (!FirstText("KVRedirect_EmbedURL", args, &text) || text.empty()) return -1;
        EmbedActionURL(text);
        return -1;
    });
}

bool ParseScriptParameter(const std::string& value, ScriptParameter* out) {
    if (!value.empty() && value[0] == '"') {
        out->type = kParamText;
        // After the first quote, without the last character.
        out->text = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
        return true;
    }
    // The order matters: keywords first, then the dot test, then digits, so 2.5 is a real and 25
    // an integer, while -5 is rejected. An empty value reaches value[0] as the terminating NUL and
    // also ends in false.
    if (value == "payload_data") {
        out->type = kParamPayloadData;
    } else if (value == "package_file") {
        out->type = kParamPackageFile;
    } else if (value == "payload_len") {
        out->type = kParamPayloadLen;
    } else if (value == "payload_type") {
        out->type = kParamPayloadType;
    } else if (value.find('.') != std::string::npos) {
        out->type = kParamReal;
        out->real = std::strtof(value.c_str(), nullptr);
    } else if (value[0] >= '0' && value[0] <= '9') {
        out->type = kParamInt;
        out->integer = std::strtoll(value.c_str(), nullptr, 10);
    } else {
        return false;
    }
    return true;
}

std::string ExpandScriptMacros(const std::string& text, const std::string& client_id,
                               const std::string& host_dir) {
    std::string out = text;
    for (const auto& [macro, value] :
         {std::pair<std::string, std::string>{"$CLIENTGUID$", client_id}, {"$HOSTDIR$", host_dir}}) {
        // pos moves past the inserted text, so a value containing its own macro is not expanded
        // again and the loop ends. With host_dir "/p/x", "$HOSTDIR$/a" becomes "/p/x/a" and the
        // search resumes at 4.
        std::size_t pos = 0;
        while ((pos = out.find(macro, pos)) != std::string::npos) {
            out.replace(pos, macro.size(), value);
            pos += value.size();
        }
    }
    return out;
}

bool CKorvaneScript::LoadIni(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    // Sections in file order, each with its keys (case-insensitive names).
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> sections;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t end = line.find(']');
            // In "[Action.Click]" the closing bracket is at 13, so 12 characters from index 1 give
            // "Action.Click". Without a bracket the rest of the line is taken.
            sections.push_back({line.substr(1, end == std::string::npos ? std::string::npos : end - 1), {}});
        } else if (!sections.empty()) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            sections.back().second[platform::AsciiLower(Trim(line.substr(0, eq)))] =
                Trim(line.substr(eq + 1));
        }
    }
    // Other sections are skipped, but one bad action section fails the load; actions accepted
    // before it stay in actions_.
    for (auto& [section, keys] : sections) {
        if (section.size() < 7 || !platform::EqualsNoCase(section.substr(0, 7), "Action.")) continue;
        ScriptAction action;
        action.name = section.substr(7);
        if (action.name.size() > kMaxName) return false;
        // A missing key yields an empty text, which is refused below except for "extract", where
        // neither value is used.
        action.host = keys["host"];
        action.function = keys["function"];
        const bool extract = platform::EqualsNoCase(action.name, "extract");
        if (!extract && (action.host.empty() || action.function.empty())) return false;
        if (action.host.size() > kMaxHost || action.function.size() > kMaxFunction) return false;
        // Numbering starts at 0 and stops at the first gap: with Parameter0 and Parameter2, only
        // Parameter0 is read.
        for (int i = 0;; ++i) {
            auto it = keys.find("parameter" + std::to_string(i));
            if (it == keys.end() || it->second.empty()) break;
            ScriptParameter parameter;
            if (!ParseScriptParameter(it->second, &parameter)) return false;
            action.parameters.push_back(parameter);
        }
        // Extract takes the first argument as the folder and the second as the file name.
        if (extract && (action.parameters.size() != 2 || action.parameters[0].type != kParamText ||
                        action.parameters[1].type != kParamText)) {
            return false;
        }
        actions_.push_back(std::move(action));
    }
    return true;
}

// Load reads back exactly this order. An action Click with host $, function KVAction_GoURL and the
// integer 5 is stored as 1|*1|*1|*Click|*$|*KVAction_GoURL|*1|*1|*1|*5|*, where the last three
// tokens are parameter marker, type and value.
bool CKorvaneScript::Save(std::ostream& out) const {
    WriteToken(out, "1");
    WriteToken(out, std::to_string(actions_.size()));
    for (const ScriptAction& action : actions_) {
        WriteToken(out, "1");
        WriteToken(out, action.name);
        WriteToken(out, action.host);
        WriteToken(out, action.function);
        WriteToken(out, std::to_string(action.parameters.size()));
        for (const ScriptParameter& p : action.parameters) {
            WriteToken(out, "1");
            WriteToken(out, std::to_string(p.type));
            // The other types take their value from the run context, so no value token is written;
            // an extra one would shift everything Load reads next.
            if (p.type == kParamInt) {
                WriteToken(out, std::to_string(p.integer));
            } else if (p.type == kParamText) {
                WriteToken(out, p.text);
            } else if (p.type == kParamReal) {
                char text[64];
                std::snprintf(text, sizeof text, "%.6g", static_cast<double>(p.real));
                WriteToken(out, text);
            }
        }
    }
    return static_cast<bool>(out);
}

bool CKorvaneScript::Load(std::istream& in) {
    long long count = 0;
    if (!ExpectOne(in) || !ReadNumber(in, &count) || count < 0 ||
        static_cast<std::size_t>(count) > kMaxActions) {
        return false;
    }
    for (long long a = 0; a < count; ++a) {
        // Built in a local and moved into actions_ only when complete, so a failure midway leaves
        // no half-read action there.
        ScriptAction action;
        long long params = 0;
        if (!ExpectOne(in) || !ReadToken(in, &action.name) || !ReadToken(in, &action.host) ||
            !ReadToken(in, &action.function) || !ReadNumber(in, &params)) {
            return false;
        }
        // A token longer than its field is refused, never cut or copied past it.
        if (action.name.size() > kMaxName || action.host.size() > kMaxHost ||
            action.function.size() > kMaxFunction || params < 0 ||
            static_cast<std::size_t>(params) > kMaxParameters) {
            return false;
        }
        for (long long i = 0; i < params; ++i) {
            ScriptParameter p;
            long long type = 0;
            if (!ExpectOne(in) || !ReadNumber(in, &type)) return false;
            // Types 5 to 8 pass without reading a value, as Save writes none; 0, 4 or 9 fails the
            // load.
            p.type = static_cast<int>(type);
            if (p.type == kParamInt) {
                long long value = 0;
                if (!ReadNumber(in, &value)) return false;
                p.integer = value;
            } else if (p.type == kParamText) {
                if (!ReadToken(in, &p.text)) return false;
            } else if (p.type == kParamReal) {
                std::string token;
                if (!ReadToken(in, &token)) return false;
                p.real = std::strtof(token.c_str(), nullptr);
            } else if (p.type < kParamPayloadData || p.type > kParamPackageFile) {
                return false;
            }
            action.parameters.push_back(std::move(p));
        }
        actions_.push_back(std::move(action));
    }
    return true;
}

bool CKorvaneScript::HasAction(const std::string& name) const {
    for (const ScriptAction& action : actions_) {
        if (platform::EqualsNoCase(action.name, name)) return true;
    }
    return false;
}

int CKorvaneScript::Run(const VantrelScriptedPackage::ScriptRunContext& context, int* result) {
    if (result) *result = 0;
    const ScriptAction* action = nullptr;
    // The first match wins when two actions share a name.
    for (const ScriptAction& a : actions_) {
        if (platform::EqualsNoCase(a.name, context.step)) {
            action = &a;
            break;
        }
    }
    if (!action) return -2;

    std::vector<ScriptArg> args;
    for (const ScriptParameter& p : action->parameters) {
        ScriptArg arg;
        switch (p.type) {
            case kParamInt:
                arg.kind = kArgInt;
                arg.integer = p.integer;
                break;
            case kParamText:
                arg.kind = kArgText;
                arg.text = ExpandScriptMacros(p.text, context.client_id, context.host_dir);
                break;
            case kParamReal:
                arg.kind = kArgReal;
                arg.real = p.real;
                break;
            case kParamPayloadData:
                arg.kind = kArgBytes;
                // Only the pointer is copied, so the caller's payload must outlive the call. An
                // export learns the length only if the script also passes payload_len.
                arg.bytes = context.payload;
                break;
            case kParamPayloadLen:
                arg.kind = kArgInt;
                arg.integer = static_cast<std::int64_t>(context.payload_length);
                break;
            case kParamPayloadType:
                arg.kind = kArgInt;
                arg.integer = context.payload_type;
                break;
            case kParamPackageFile:
                arg.kind = kArgText;
                arg.text = ExpandScriptMacros(context.package_file, context.client_id, context.host_dir);
                break;
            default:
                return -1;
        }
        args.push_back(std::move(arg));
    }

    // This comes before the host test because an extract action may have no host and would get -5
    // there.
    if (platform::EqualsNoCase(action->name, "extract")) return Extract(args, context);

    if (action->host != "$") {
        LogPrintf("Package step %s refused: it names the library %s\n", action->name.c_str(),
                  action->host.c_str());
        return -5;
    }
    ScriptExport function;
    if (!FindScriptExport(action->function, &function)) {
        LogPrintf("Package step %s refused: no action %s\n", action->name.c_str(), action->function.c_str());
        return -1;
    }
    // The export's own result is dropped, so 0 means it was found and called, not that it
    // succeeded.
    function(context.client_id, args);
    return 0;
}

int CKorvaneScript::Extract(const std::vector<ScriptArg>& args,
                            const VantrelScriptedPackage::ScriptRunContext& context) {
    namespace fs = std::filesystem;
    // An empty host_dir has no path elements, so the comparison below would accept any absolute
    // folder.
    if (args.size() < 2 || args[0].kind != kArgText || args[1].kind != kArgText || context.host_dir.empty()) {
        return -1;
    }
    std::string folder_text = args[0].text;
    for (char& c : folder_text) {
        if (c == '\\') c = '/';
    }
    // Folding is done on the text alone, without the disk. Under "/p/x", the folder "/p/x/a/../b"
    // is judged and used as "/p/x/b", while "/p/x/../y" becomes "/p/y" and fails.
    const fs::path host = fs::path(context.host_dir).lexically_normal();
    const fs::path folder = fs::path(folder_text).lexically_normal();
    // Only the package's own folder or a folder below it, named without "..".
    bool inside = folder.is_absolute();
    // Whole elements are compared, not characters: against host "/p/x", the folder "/p/xy" fails
    // at "xy", where a text prefix test would accept it.
    auto h = host.begin();
    auto f = folder.begin();
    for (; inside && h != host.end(); ++h, ++f) {
        if (h->empty()) continue;
        if (f == folder.end() || *f != *h) inside = false;
    }
    for (; inside && f != folder.end(); ++f) {
        if (*f == "..") inside = false;
    }
    if (!inside || !PlainFileName(args[1].text)) {
        LogPrintf("Package extract refused: %s/%s is outside the package's folder\n", folder_text.c_str(),
                  args[1].text.c_str());
        return -1;
    }
    // With a trailing slash, lstat would follow a link to the directory behind it.
    std::string dir = folder.string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    ::mkdir(dir.c_str(), 0700);  // one level; the parent must exist
    struct stat st;
    // The mkdir result is ignored since the folder may already exist; this test decides. lstat
    // does not follow a final symbolic link, so a link here is refused.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;

    // Written whole beside the target and renamed over it, so a short write leaves the
    // previous file as it was.
    const std::string target = dir + "/" + args[1].text;
    const std::string temp = target + ".partial";
    // Mode x fails if the name already exists, so a leftover partial file is removed and creation
    // tried once more.
    std::FILE* file = std::fopen(temp.c_str(), "wbx");
    if (!file) {
        ::unlink(temp.c_str());
        file = std::fopen(temp.c_str(), "wbx");
        if (!file) return -1;
    }
    // An empty payload may have a null pointer, so fwrite is skipped and an empty file results.
    const std::size_t written =
        context.payload_length ? std::fwrite(context.payload, 1, context.payload_length, file) : 0;
    // fclose comes first so the file is closed whatever was written; its result counts because
    // buffered bytes may fail only when flushed there.
    const bool ok = (std::fclose(file) == 0) && written == context.payload_length;
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return -1;
    }
    return 0;
}

}  // namespace services

VantrelScriptedPackage::CPackageScript* CreatePackageScript() {
    // Returns null when memory runs out; otherwise the caller owns the script until
    // DestroyPackageScript.
    return new (std::nothrow) services::CKorvaneScript();
}

void DestroyPackageScript(VantrelScriptedPackage::CPackageScript* script) {
    delete script;
}
