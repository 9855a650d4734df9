// Scripted content packages (".trv" files) and the manager of the installed ones.
//
// A package file is: the payload, then at H the block "VRSP", format version 2, the header
// size n and the header (id, version, names, placements, prerequisites), the icon part and
// the script part, each after its length, and H itself in the last 4 bytes (all
// little-endian). PackageRecord reads it with every count checked against the bytes that
// hold it: a header smaller than its counts, a part past the end of the file or a part
// table over 32 entries is refused, never read past.
//
// CPackageManager is the collection of installed packages (one CLivePackage per id) with
// the tree of placement nodes the panes show. Install checks versions and prerequisites,
// runs the package's "extract" step (which writes only into the package's own folder in
// the user's data folder), records the package in the user's settings store under
// "Software\Qarn\Tarvo\1.5\Packages\<id>" and adds it; a newer version replaces the older
// package object. The constructor reads the same records back. Every package, shipped or
// from an album, a download or the command line, passes the same checks; a package that
// fails one is refused with a log line and leaves what was installed before untouched.
//
// Threading: the manager's operations take its lock and may be called from any thread (the
// UI thread in practice); the collection has its own lock. Ownership: the manager owns its
// package objects through its object manager; a CLivePackage owns its PackageRecord.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/live_collection.h"
#include "core/live_object.h"
#include "services/packages/package_script.h"

namespace platform {
class RegKey;
}

namespace VantrelScriptedPackage {

enum : int { kPartIcon = 1, kPartPayload = 2, kPartScript = 4 };

struct PackagePrerequisite {
    std::string id;
    std::uint16_t version = 0;  // low byte major, high byte minor
};

struct PackageHeader {
    static constexpr std::size_t kFixedSize = 440;
    static constexpr std::size_t kPlacementSize = 128;
    static constexpr std::size_t kPrerequisiteSize = 36;

    std::string id;  // 32 hexadecimal digits
    std::uint16_t version = 0;
    std::int32_t package_type = 0;
    std::string friendly_name;
    std::int32_t payload_type = 0;
    std::string dispatcher;  // empty: the program's own engine
    bool script_needs_payload = false;
    // The two bytes before the placement table: where the package goes among the packages
    // of a node (the activity strip lists lower values first).
    std::uint16_t list_order = 0;
    std::vector<std::string> placements;
    std::vector<PackagePrerequisite> prerequisites;
};

inline int VersionMajor(std::uint16_t version) {
    return version & 0xFF;
}
inline int VersionMinor(std::uint16_t version) {
    return version >> 8;
}

// Reads a header block of `size` bytes; false (with a reason) for a block smaller than its
// counts, an id that is not 32 hexadecimal digits or a text without its terminator.
bool ParsePackageHeader(const std::uint8_t* bytes, std::size_t size, PackageHeader* out, std::string* why);
// The header block in the file's layout (texts longer than their fields are cut).
std::vector<std::uint8_t> SerializePackageHeader(const PackageHeader& header);
// A whole package file in memory (for shipping tools and tests).
std::vector<std::uint8_t> BuildPackageFile(const PackageHeader& header,
                                           const std::vector<std::uint8_t>& payload,
                                           const std::vector<std::uint8_t>& icon, const std::string& script);

struct PackagePart {
    int kind = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::vector<std::uint8_t> data;
    bool loaded = false;
};

class PackageRecord {
  public:
    static constexpr std::size_t kMaxParts = 32;
    // A script part is a short token stream; anything larger is not one.
    static constexpr std::int64_t kMaxScriptLength = 1 << 20;

    PackageRecord() = default;
    ~PackageRecord();
    PackageRecord(const PackageRecord&) = delete;
    PackageRecord& operator=(const PackageRecord&) = delete;

    // 0, -2 (cannot open), -3 (no path), -4 (bad format).
    int Load(const std::string& path);
    // The number of parts of `mask` loaded, or -4 (unreadable), -5 (the script names a
    // library: refused), -7 (the script is not accepted).
    int LoadParts(int mask);
    // The step's result (0 done, -1 failed, -2 no such step, -5 foreign library); 0 when
    // the package has no script; a LoadParts failure is returned as it is.
    int RunStep(const std::string& client_id, const std::string& step, int value, int value2,
                const std::string& host_dir);
    bool SaveToRegistry(platform::RegKey* key) const;
    // 0, or -8 when a value is missing or out of bounds.
    int LoadFromRegistry(const platform::RegKey& key);
    // The icon part's bytes; `is_bitmap` when they begin with "BM". 0 without an icon.
    int LoadIcon(std::vector<std::uint8_t>* bytes, bool* is_bitmap);

    const PackageHeader& header() const { return header_; }
    const std::string& path() const { return path_; }
    const std::vector<PackagePart>& parts() const { return parts_; }
    const CPackageScript* script() const { return script_.get(); }

  private:
    PackagePart* FirstPart(int kind);

    PackageHeader header_;
    std::unique_ptr<CPackageScript> script_;
    std::vector<PackagePart> parts_;
    bool loaded_ = false;
    std::string path_;
};

// One node of the placement tree.
struct PlacementNode {
    int id = -1;
    int order = 0;
    std::string name;
    std::vector<int> packages;  // collection indexes
    std::vector<int> children;  // node ids
};

// The record is the package itself (its loaded parts, its script), not a row: it is kept by
// the object rather than as the container's read-only record, and it stays while the object
// lives. Its parts are loaded as its steps and its icon need them, which changes it: only its
// runner, the package manager, does that (under its lock); everyone else reads it.
class CLivePackage : public CLiveContainerObject {
  public:
    CLivePackage(const GuidKey& key, PackageRecord* record) : CLiveContainerObject(key), record_(record) {}
    const PackageRecord* GetRecord() const { return record_.get(); }

  protected:
    void ReleaseData() override {}

  private:
    friend class CPackageManager;
    PackageRecord* RunnerRecord() const { return record_.get(); }

    const std::unique_ptr<PackageRecord> record_;
};

class CPackageManager : public CBaseCollection {
  public:
    static constexpr const char* kRegistryPath = "Software\\Qarn\\Tarvo\\1.5\\Packages";
    // Install results.
    enum : int {
        kInstalled = 0,
        kSameVersion = 100,
        kNewerInstalled = 101,
        kMissingPrerequisites = -100,
        kExtractFailed = -101,
        kNotAllowed = -102,  // a package that the program's engine cannot run
    };
    // Fired on the manager's event after an install: [10, n, changed node ids...].
    static constexpr std::intptr_t kNodesChanged = 10;

    // `packages_root` holds one folder per package id; reads the installed packages.
    explicit CPackageManager(std::string packages_root);
    ~CPackageManager() override;

    int Install(const std::string& client_id, const std::string& path,
                std::vector<PackagePrerequisite>* missing);
    // -1 names the root. False for an unknown id.
    bool GetPlacement(int node_id, PlacementNode* out) const;
    // The package's own folder ("$HOSTDIR$" of its steps).
    std::string PackageFolder(const std::string& id) const;
    // Runs a step of the installed package at `index`; -2 when there is none.
    int RunStep(int index, const std::string& client_id, const std::string& step);
    // The icon of the installed package at `index` (PackageRecord::LoadIcon, loading the part
    // under the manager's lock); 0 without one or without such a package.
    int LoadIcon(int index, std::vector<std::uint8_t>* bytes, bool* is_bitmap);

  private:
    void AddPackage(PackageRecord* record, std::vector<int>* changed);
    void RemovePackage(const GuidKey& key, std::vector<int>* changed);
    int FindOrCreateNode(const std::string& path, std::vector<int>* changed);
    std::string Alias(const std::string& name);

    std::string root_;
    mutable std::recursive_mutex mutex_;  // guards the nodes, next_node_id_ and aliases_
    int next_node_id_ = 1;
    PlacementNode root_node_;
    std::map<int, std::unique_ptr<PlacementNode>> nodes_;
    std::map<std::string, std::string> aliases_;
    bool aliases_read_ = false;
};

// The one manager, made on first use under the user's data folder.
CPackageManager* GetPackageManager();
void DeletePackageManager();
// Installs every "*.trv" file of `folder` (the shipped packages); returns how many were
// installed or already there.
int ScanShippingPackages(const std::string& folder, const std::string& client_id);
// "<program folder>/ShippingPackages".
std::string DefaultShippingPackagesFolder();

}  // namespace VantrelScriptedPackage
