/*
 * Keeps named settings in memory as raw bytes, each with a declared type, section and optional
 * vault. A name must be registered before it can be set or read; the first read of a persistent
 * setting fetches the stored value from its vault or from the registry key given to Open, and
 * falls back on the default. Setters change memory only, and Flush writes the loaded persistent
 * values back. One recursive mutex guards the table, since public methods call each other while
 * holding it.
 */
#include "core/live_option.h"

#include <cstring>

#include "core/log_window.h"

namespace {

platform::RegType RegTypeOf(uint32_t type) {
    switch (type) {
        case CLiveOption::kTypeDword: return platform::RegType::kDword;
        case CLiveOption::kTypeString: return platform::RegType::kString;
        default: return platform::RegType::kBinary;
    }
}

// Whether a stored value may be read as an option of `type`. A value of another type is
// someone else's (or damage): it is never reinterpreted, a DWORD never becomes text.
bool StoredTypeFits(uint32_t type, platform::RegType stored) {
    // Text may be stored under either of two registry types, so both are accepted; the other kinds
    // need an exact match.
    switch (type) {
        case CLiveOption::kTypeDword: return stored == platform::RegType::kDword;
        case CLiveOption::kTypeString:
            return stored == platform::RegType::kString || stored == platform::RegType::kExpandString;
        default: return stored == platform::RegType::kBinary;
    }
}

}  // namespace

CLiveOption g_userOptions;

std::string UserOptionString(const std::string& name) {
    std::string value;
    g_userOptions.GetString(name, &value);
    // When GetString fails, value is still empty, so the caller cannot tell an unknown name from
    // an empty setting.
    return value;
}

CLiveOption::CLiveOption() = default;

CLiveOption::~CLiveOption() {
    if (IsOpen()) Close();
}

bool CLiveOption::Open(const std::string& key_path) {
    // Opened into a local key first, so a failed call leaves the current root and path as they
    // were.
    platform::RegKey key;
    if (!platform::RegKey::Open(platform::RegRoot::kCurrentUser, key_path, true, &key)) return false;
    root_ = key;
    key_path_ = key_path;
    return true;
}

bool CLiveOption::IsOpen() const { return root_.IsOpen(); }

bool CLiveOption::Close() {
    root_.Close();
    key_path_.clear();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Drops the registrations along with their values and writes nothing, so Flush has to come
    // first if changes are to be kept.
    options_.clear();
    return true;
}

// The caller must hold mutex_. The pointer is good only until the name is registered again or
// Close clears the table.
CLiveOption::OpInfo* CLiveOption::Find(const std::string& name) {
    auto it = options_.find(name);
    return it == options_.end() ? nullptr : it->second.get();
}

bool CLiveOption::Register(const std::string& name, const std::string& section, uint32_t type) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto info = std::make_unique<OpInfo>();
    info->name = name;
    info->section = section;
    info->type = type;
    options_[name] = std::move(info);  // a new declaration wins and starts afresh
    return true;
}

bool CLiveOption::RegisterInt(const std::string& name, const std::string& section, uint32_t def, bool persist) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Register takes the same mutex again, which works only because it is recursive.
    Register(name, section, kTypeDword);
    OpInfo* info = Find(name);
    info->value.resize(4);
    std::memcpy(info->value.data(), &def, 4);
    info->has_value = true;
    info->persist = persist;
    // A persistent option still has to look in the store, with the default as its fallback. Any
    // other counts as loaded at once, so Load never looks for a stored value.
    info->loaded = !persist;
    return true;
}

bool CLiveOption::RegisterString(const std::string& name, const std::string& section, const std::string& def,
                                 bool persist) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Register(name, section, kTypeString);
    OpInfo* info = Find(name);
    info->value.assign(def.begin(), def.end());
    // The terminator is part of the value: a default of "ab" is kept as three bytes.
    info->value.push_back(0);
    info->has_value = true;
    info->persist = persist;
    info->loaded = !persist;
    return true;
}

// Call this after registration: an unknown name is refused, and registering the name again
// replaces the entry, vault included.
bool CLiveOption::BindVault(const std::string& name, std::shared_ptr<IOptionVault> vault) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    OpInfo* info = Find(name);
    if (!info) return false;
    info->vault = std::move(vault);
    return true;
}

void CLiveOption::SetValue(const std::string& name, const uint8_t* bytes, std::size_t size) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    OpInfo* info = Find(name);
    if (!info) return;
    info->value.assign(bytes, bytes + size);
    info->has_value = true;
    // Marked as loaded so that the next getter does not replace the new value with the stored one.
    info->loaded = true;
}

void CLiveOption::SetInt(const std::string& name, uint32_t value) {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    SetValue(name, b, 4);
}

void CLiveOption::SetString(const std::string& name, const std::string& value) {
    std::vector<uint8_t> b(value.begin(), value.end());
    // The added zero ends the text for GetString. A zero inside the value is stored too, but
    // reading stops there: the three characters a, zero, b take four bytes and come back as "a".
    b.push_back(0);
    SetValue(name, b.data(), b.size());
}

void CLiveOption::SetBinary(const std::string& name, const void* bytes, std::size_t size) {
    SetValue(name, static_cast<const uint8_t*>(bytes), size);
}

bool CLiveOption::GetType(const std::string& name, uint32_t* type) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    OpInfo* info = Find(name);
    if (!info) return false;
    *type = info->type;
    return true;
}

// Runs with mutex_ held by the getter and returns true once the option has a value, stored or
// default.
bool CLiveOption::Load(OpInfo* info) {
    if (info->loaded) return true;
    std::vector<uint8_t> stored;
    bool found = false;
    // A bound vault takes the registry's place entirely; if its Read fails, the registry is not
    // tried.
    if (info->vault) {
        found = info->vault->Read(&stored);
    } else {
        platform::RegKey section;
        platform::RegValue v;
        if (root_.OpenSubKey(info->section, false, &section) && section.GetValue(info->name, &v)) {
            if (StoredTypeFits(info->type, v.type)) {
                stored = std::move(v.data);
                found = true;
            } else if (!info->wrong_type_logged) {
                // Without a default the lookup is repeated on every read, so this flag keeps the
                // message to one per registration.
                info->wrong_type_logged = true;
                LogPrintf("The setting %s\\%s in %s has the wrong type (%u); it is read as absent.\n",
                          info->section.c_str(), info->name.c_str(),
                          platform::RegistryFileFor(platform::RegRoot::kCurrentUser, key_path_).c_str(),
                          static_cast<unsigned>(v.type));
            }
        }
    }
    // A stored value replaces the default; if none was found, the default stays.
    if (found) {
        info->value = std::move(stored);
        info->has_value = true;
    }
    if (!info->has_value) return false;  // looked for again next time
    // Also set when only the default was available, so the store is not asked again and the next
    // Flush writes that default out.
    info->loaded = true;
    return true;
}

bool CLiveOption::GetInt(const std::string& name, uint32_t* value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    OpInfo* info = Find(name);
    // Fewer than four bytes cannot fill the result, so *value is left untouched; of a longer value
    // only the first four are used.
    if (!info || !Load(info) || info->value.size() < 4) return false;
    std::memcpy(value, info->value.data(), 4);
    return true;
}

bool CLiveOption::GetString(const std::string& name, std::string* value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    OpInfo* info = Find(name);
    if (!info || !Load(info)) return false;
    const auto& v = info->value;
    // The search is bounded by the size, because stored bytes may lack a terminator.
    std::size_t len = 0;
    while (len < v.size() && v[len] != 0) ++len;
    value->assign(reinterpret_cast<const char*>(v.data()), len);
    return true;
}

bool CLiveOption::GetBinary(const std::string& name, void* buffer, std::size_t capacity) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    OpInfo* info = Find(name);
    if (!info || !Load(info)) return false;
    // Copies whichever is smaller: ten stored bytes and a capacity of 4 give the first 4. The
    // caller is not told the length; the vector overload returns the whole value.
    std::size_t n = std::min(capacity, info->value.size());
    if (n > 0) std::memcpy(buffer, info->value.data(), n);
    return true;
}

bool CLiveOption::GetBinary(const std::string& name, std::vector<uint8_t>* value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    OpInfo* info = Find(name);
    if (!info || !Load(info)) return false;
    *value = info->value;
    return true;
}

bool CLiveOption::Flush() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    bool wrote = false;
    for (auto& [name, info] : options_) {
        // An option that was never read or set is skipped, because its default may differ from a
        // stored value nobody has looked at yet, and writing it would overwrite that value.
        if (!info->loaded || !info->persist || !info->has_value) continue;
        if (info->vault) {
            if (!info->vault->Write(info->value)) LogPrintf("The setting %s could not be stored safely.\n", name.c_str());
            // Vault values do not set wrote, as they need no save of the registry key.
            continue;
        }
        platform::RegKey section;
        // A section that cannot be opened costs only this option; the loop goes on with the
        // others.
        if (!root_.OpenSubKey(info->section, true, &section)) continue;
        platform::RegValue v;
        v.type = RegTypeOf(info->type);
        v.data = info->value;
        section.SetValue(name, v);
        wrote = true;
    }
    // One save after the loop covers all the sections written, and none happens if no registry
    // value was set.
    if (wrote) {
        std::string err;
        if (!root_.Save(&err)) LogPrintf("Settings could not be saved: %s\n", err.c_str());
    }
    return true;
}
