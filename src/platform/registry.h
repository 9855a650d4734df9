// The registry stand-in: keys with typed values, kept as text files in the ".reg" export
// format and replaced atomically (temporary file, fsync, rename) with mode 0600.
//
// Key and value names compare without regard to ASCII case, as on Windows, and keep the
// case they were created with. Which file holds a key is decided by RegistryPaths:
//   HKCU "Software\Qarn\Tarvo\<version>"           -> <config>/Qarn/Tarvo/<version>/global.reg
//   HKCU "Software\Qarn\Tarvo\<version>\<32 hex>"  -> <config>/Qarn/Tarvo/<version>/<ID>.reg
//   any other HKCU key                              -> <config>/Qarn/Tarvo/other.reg
//   HKLM keys                                       -> <program folder>/etc/machine.reg (read-only)
// A file that cannot be parsed, is not a regular file, is larger than kMaxSettingsFileSize or
// holds keys deeper than kMaxKeyDepth or lines longer than the bounds below is renamed to
// "<file>.damaged" and reported through the problem reporter; the key tree starts empty but
// the old text is never lost. The machine-wide file is never written or renamed: when it is
// damaged it is only logged and read as empty.
//
// Threading: every RegKey operation takes the registry's lock; a file's tree is shared by
// every open key of that file in the process, so two handles never overwrite each other's
// values. Changes stay in memory until RegKey::Save writes the key's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bounded_file.h"

namespace platform {

// Registry value types, with their Windows numbers.
enum class RegType : uint32_t {
    kNone = 0,
    kString = 1,  // REG_SZ: UTF-8 text and its terminating NUL
    kExpandString = 2,
    kBinary = 3,  // REG_BINARY
    kDword = 4,   // REG_DWORD: 4 bytes, little-endian
    kMultiString = 7,
    kQword = 11,
};

struct RegValue {
    RegType type = RegType::kNone;
    std::vector<uint8_t> data;

    static RegValue Dword(uint32_t v);
    static RegValue String(std::string_view text);  // appends the NUL
    static RegValue Binary(const void* bytes, std::size_t size);
    // The bytes as text, up to the first NUL (a REG_SZ value without its terminator).
    std::string Text() const;
};

enum class RegRoot { kCurrentUser, kLocalMachine };

// Bounds of a settings file. The program's own keys are seven levels deep and its files a few
// kilobytes; anything far beyond that is damage, not settings.
inline constexpr std::size_t kMaxKeyDepth = 32;                      // keys below the root
inline constexpr std::size_t kMaxKeyLineLength = 1024;               // "[...]" lines
inline constexpr std::size_t kMaxLineLength = 1024 * 1024;           // one logical line
inline constexpr std::size_t kMaxSettingsFileSize = 8 * 1024 * 1024;  // a whole file

class RegistryFile;

// An open key. Cheap to copy; keeps its file's tree loaded while it lives.
class RegKey {
public:
    RegKey();
    ~RegKey();
    RegKey(const RegKey&);
    RegKey& operator=(const RegKey&);

    // Opens `path` (backslash-separated, below the root). With `create`, missing keys are
    // made (in memory until Save). False when the key does not exist and `create` is off,
    // or when a read-only root is asked to create.
    static bool Open(RegRoot root, std::string_view path, bool create, RegKey* out);

    bool IsOpen() const { return file_ != nullptr; }
    void Close();
    // Opens a subkey of this key, relative path.
    bool OpenSubKey(std::string_view sub, bool create, RegKey* out) const;

    bool GetValue(std::string_view name, RegValue* out) const;
    bool SetValue(std::string_view name, const RegValue& value);
    bool DeleteValue(std::string_view name);
    // Deletes a subkey and everything below it.
    bool DeleteSubKey(std::string_view name);
    std::vector<std::string> ValueNames() const;
    std::vector<std::string> SubKeyNames() const;

    // Writes this key's file. False (with `err`) when it could not be written; the file on
    // disk is then the previous one, whole.
    bool Save(std::string* err = nullptr);

    const std::string& path() const { return path_; }

private:
    std::shared_ptr<RegistryFile> file_;
    std::string path_;  // full path below the root, as given
};

// Maps key paths to files; the folders can be redirected for tests.
struct RegistryPaths {
    std::string config_dir;   // default: XdgConfigHome() + "/Qarn/Tarvo"
    std::string machine_file; // default: ProgramDir() + "/etc/machine.reg"
};
void SetRegistryPaths(const RegistryPaths& paths);
RegistryPaths GetRegistryPaths();
// The file that holds `path` under `root`.
std::string RegistryFileFor(RegRoot root, std::string_view path);
// Forgets every loaded tree that no open key holds (tests use it to reread files).
void RegistryDropCache();

// Problems the registry cannot return to a caller (a damaged file set aside) are reported
// here; the default writes to stderr. The log installs its own reporter at start-up.
// `tell_user` is false for what only belongs in the log (a damaged machine-wide file, which
// the user cannot mend).
using ProblemReporter = std::function<void(const std::string& text, bool tell_user)>;
void SetProblemReporter(ProblemReporter reporter);
void ReportProblem(const std::string& text, bool tell_user = true);

// The file format on its own, for tests and for readers of other files.
struct RegKeyText {
    std::string path;  // full path including the root name, as in "[...]"
    std::vector<std::pair<std::string, RegValue>> values;
};
bool ParseRegText(std::string_view text, std::vector<RegKeyText>* keys, std::string* err);
std::string FormatRegText(const std::vector<RegKeyText>& keys);

// Writes `data` to `path` atomically with `mode`: a temporary file beside it, fsync,
// rename, fsync of the folder. The folder is made (mode 0700) when missing.
bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode, std::string* err);
// Test hook: when set, WriteFileAtomically calls _exit(77) after writing and syncing the
// temporary file and before the rename, as a crash at the worst moment would.
void TEST_SetCrashBeforeRename(bool crash);

}  // namespace platform
