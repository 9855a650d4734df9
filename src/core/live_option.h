// CLiveOption: the program's typed settings store under one registry key.
//
// Every option is declared before use with its section (a subkey of the store's key), its
// type, a default and a persist flag. A persistent option is read from the registry lazily,
// the first time it is asked for, and written back only by Flush(); a non-persistent one
// lives in memory from its declaration on and never touches the registry.
//
// An option can be bound to a vault instead of the registry (BindVault): its value is then
// read from and flushed to the vault (a private key file, the desktop's secret store) and
// never reaches the registry file.
//
// Threading: every operation except Open, IsOpen and Close takes the store's re-entrant lock
// for its whole run, so any thread may read, set and flush. Open and Close run on the UI
// thread only, when no other thread uses the store. The store owns every record and value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry.h"

// Where a secret option's value lives instead of the registry file.
class IOptionVault {
public:
    virtual ~IOptionVault() = default;
    // False when there is no stored value (or it cannot be read).
    virtual bool Read(std::vector<uint8_t>* value) = 0;
    virtual bool Write(const std::vector<uint8_t>& value) = 0;
};

class CLiveOption {
public:
    // Option types, as stored in OpInfo::type.
    enum : uint32_t { kTypeDword = 0, kTypeString = 1, kTypeBinary = 2 };

    struct OpInfo {
        std::string name;
        std::string section;
        uint32_t type = kTypeDword;
        std::vector<uint8_t> value;  // empty with has_value false: no value
        bool has_value = false;
        bool loaded = false;
        bool persist = true;
        bool wrong_type_logged = false;  // a stored value of another type was reported
        std::shared_ptr<IOptionVault> vault;
    };

    CLiveOption();
    ~CLiveOption();
    CLiveOption(const CLiveOption&) = delete;
    CLiveOption& operator=(const CLiveOption&) = delete;

    // Opens (creating when missing) the key below HKEY_CURRENT_USER as the store's root.
    bool Open(const std::string& key_path);
    bool IsOpen() const;
    // Forgets every declaration and value and lets the key go.
    bool Close();
    const std::string& KeyPath() const { return key_path_; }

    bool Register(const std::string& name, const std::string& section, uint32_t type);
    bool RegisterInt(const std::string& name, const std::string& section, uint32_t def, bool persist);
    bool RegisterString(const std::string& name, const std::string& section, const std::string& def,
                        bool persist);
    // Keeps the option's value in `vault` instead of the registry. Call after declaring it.
    bool BindVault(const std::string& name, std::shared_ptr<IOptionVault> vault);

    // Sets on an undeclared name are ignored (every caller declares first).
    void SetInt(const std::string& name, uint32_t value);
    void SetString(const std::string& name, const std::string& value);
    void SetBinary(const std::string& name, const void* bytes, std::size_t size);

    bool GetType(const std::string& name, uint32_t* type);
    // False when the option has no value (or is not declared). A stored value shorter than a
    // DWORD counts as no value, and so does a stored value of another type than the declared
    // one (logged once): it is never converted.
    bool GetInt(const std::string& name, uint32_t* value);
    bool GetString(const std::string& name, std::string* value);
    // Copies min(capacity, size) bytes; the rest of `buffer` is left as it was.
    bool GetBinary(const std::string& name, void* buffer, std::size_t capacity);
    // The whole binary value.
    bool GetBinary(const std::string& name, std::vector<uint8_t>* value);

    // Writes every loaded, persistent option. Always true; a write that fails is logged.
    bool Flush();

private:
    OpInfo* Find(const std::string& name);
    bool Load(OpInfo* info);
    void SetValue(const std::string& name, const uint8_t* bytes, std::size_t size);

    mutable std::recursive_mutex mutex_;  // guards options_ and every record
    std::map<std::string, std::unique_ptr<OpInfo>> options_;
    platform::RegKey root_;
    std::string key_path_;
};

// The user store of the signed-in profile: opened and declared at each per-user start,
// flushed and closed at each per-user shutdown.
extern CLiveOption g_userOptions;
// The user store's text option; empty when it has no value (or the store is closed).
std::string UserOptionString(const std::string& name);
