/*
 * Reads, builds and installs package files, records the installed ones in the registry and runs
 * the steps of their scripts. Install loads a PackageRecord from a file, checks it against the
 * installed packages, runs its extract step, saves it and enters it in the collection and the
 * placement tree; the constructor rebuilds collection and tree from the registry. A record first
 * knows only its header and where its parts lie, and LoadParts reads the bytes once a step or an
 * icon needs them. The manager's mutex_ guards the tree and the loading of parts.
 */
#include "services/packages/package_manager.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/guid_key.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "platform/ascii.h"
#include "platform/registry.h"
#include "platform/xdg.h"

namespace VantrelScriptedPackage {

namespace {

// Puts the lowest byte first whatever the host's byte order: 78 56 34 12 gives 0x12345678. Each
// byte is widened before its shift, so the top one cannot overflow a signed int.
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Append32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    std::uint8_t b[4];
    Put32(b, v);
    out->insert(out->end(), b, b + 4);
}

// A NUL-terminated text inside a field; false when the field holds no terminator.
bool FieldText(const std::uint8_t* p, std::size_t size, std::string* out) {
    // The search ends with the field, so a text without a terminator cannot run on into the next
    // field.
    const void* nul = std::memchr(p, 0, size);
    if (!nul) return false;
    out->assign(reinterpret_cast<const char*>(p), static_cast<const std::uint8_t*>(nul) - p);
    return true;
}
// Writes no terminator itself: the target must be zeroed beforehand. At most size - 1 bytes are
// copied, so a 40-character text in a 33-byte field keeps its first 32 and a zero after them.
void PutText(std::uint8_t* p, std::size_t size, const std::string& text) {
    std::memcpy(p, text.data(), std::min(text.size(), size - 1));
}

bool ReadAt(std::FILE* file, std::int64_t offset, void* buffer, std::size_t length) {
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(buffer, 1, length, file) == length;
}

bool GetDword(const platform::RegKey& key, const std::string& name, std::uint32_t* out) {
    platform::RegValue value;
    if (!key.GetValue(name, &value) || value.type != platform::RegType::kDword || value.data.size() != 4)
        return false;
    *out = Get32(value.data.data());
    return true;
}
// The limit counts the terminator, as the file's fields do: 128 admits up to 127 characters. A
// text that is too long has already been stored in out when false comes back.
bool GetText(const platform::RegKey& key, const std::string& name, std::size_t limit, std::string* out) {
    platform::RegValue value;
    if (!key.GetValue(name, &value)) return false;
    *out = value.Text();
    return out->size() < limit;
}

// A newer package may replace an installed one: 1 newer, 0 same, -1 older.
int CompareVersion(std::uint16_t candidate, std::uint16_t installed) {
    // The minor number counts only between equal majors: 2.0 is newer than 1.9, and 1.9 is newer
    // than 1.8.
    if (VersionMajor(candidate) != VersionMajor(installed)) {
        return VersionMajor(candidate) > VersionMajor(installed) ? 1 : -1;
    }
    if (VersionMinor(candidate) != VersionMinor(installed)) {
        return VersionMinor(candidate) > VersionMinor(installed) ? 1 : -1;
    }
    return 0;
}

}  // namespace

// Fills a local header and moves it to out at the very end, so a refused block leaves out
// untouched. The offsets mirror SerializePackageHeader; the two must change together.
bool ParsePackageHeader(const std::uint8_t* bytes, std::size_t size, PackageHeader* out, std::string* why) {
    auto fail = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    // Comes first because the two counts below lie inside the fixed part and may be read only once
    // it is known to be there.
    if (size < PackageHeader::kFixedSize) return fail("header too short");
    const std::size_t placements = Get16(bytes + 434);
    const std::size_t prerequisites = Get16(bytes + 436);
    // Covers all reads of the two loops below, which check no size of their own. A block longer
    // than its counts need is accepted.
    if (size < PackageHeader::kFixedSize + PackageHeader::kPlacementSize * placements +
                   PackageHeader::kPrerequisiteSize * prerequisites) {
        return fail("header smaller than its counts");
    }
    PackageHeader header;
    if (!FieldText(bytes, 33, &header.id) || !IsGuidText(header.id) || header.id.size() != 32) {
        return fail("bad package id");
    }
    // One spelling for the id, which also becomes the name of the registry key.
    header.id = platform::AsciiUpper(header.id);
    header.version = Get16(bytes + 34);
    header.package_type = static_cast<std::int32_t>(Get32(bytes + 36));
    if (!FieldText(bytes + 40, 128, &header.friendly_name)) return fail("name without terminator");
    header.payload_type = static_cast<std::int32_t>(Get32(bytes + 168));
    if (!FieldText(bytes + 172, 260, &header.dispatcher)) return fail("dispatcher without terminator");
    header.script_needs_payload = bytes[432] != 0;
    header.list_order = Get16(bytes + 438);
    // One pointer runs through both loops, so the placements must come before the prerequisites,
    // as they are written.
    const std::uint8_t* p = bytes + PackageHeader::kFixedSize;
    for (std::size_t i = 0; i < placements; ++i, p += PackageHeader::kPlacementSize) {
        std::string placement;
        if (!FieldText(p, PackageHeader::kPlacementSize, &placement))
            return fail("placement without terminator");
        header.placements.push_back(placement);
    }
    for (std::size_t i = 0; i < prerequisites; ++i, p += PackageHeader::kPrerequisiteSize) {
        PackagePrerequisite prerequisite;
        if (!FieldText(p, 33, &prerequisite.id)) return fail("prerequisite without terminator");
        // The id takes bytes 0 to 32 and byte 33 stays unused, so the version starts at 34, just
        // as in the fixed part.
        prerequisite.version = Get16(p + 34);
        header.prerequisites.push_back(prerequisite);
    }
    *out = std::move(header);
    return true;
}

std::vector<std::uint8_t> SerializePackageHeader(const PackageHeader& header) {
    // The vector starts out zeroed, which gives PutText its terminators and fills the gaps between
    // fields.
    std::vector<std::uint8_t> out(PackageHeader::kFixedSize +
                                  PackageHeader::kPlacementSize * header.placements.size() +
                                  PackageHeader::kPrerequisiteSize * header.prerequisites.size());
    std::uint8_t* b = out.data();
    PutText(b, 33, header.id);
    Put16(b + 34, header.version);
    Put32(b + 36, static_cast<std::uint32_t>(header.package_type));
    PutText(b + 40, 128, header.friendly_name);
    Put32(b + 168, static_cast<std::uint32_t>(header.payload_type));
    PutText(b + 172, 260, header.dispatcher);
    b[432] = header.script_needs_payload ? 1 : 0;
    // Both counts are stored in 16 bits, so neither list may hold more than 65535 entries.
    Put16(b + 434, static_cast<std::uint16_t>(header.placements.size()));
    Put16(b + 436, static_cast<std::uint16_t>(header.prerequisites.size()));
    Put16(b + 438, header.list_order);
    std::uint8_t* p = b + PackageHeader::kFixedSize;
    for (const std::string& placement : header.placements) {
        PutText(p, PackageHeader::kPlacementSize, placement);
        p += PackageHeader::kPlacementSize;
    }
    for (const PackagePrerequisite& prerequisite : header.prerequisites) {
        PutText(p, 33, prerequisite.id);
        Put16(p + 34, prerequisite.version);
        p += PackageHeader::kPrerequisiteSize;
    }
    return out;
}

// The payload starts at offset 0 and its length is written last, so the final four bytes also tell
// where the VRSP mark stands: after a 100-byte payload they hold 100, and the mark is at offset
// 100. Between them come format, header, icon and script, each of the three with its length in
// front. Load depends on this order.
std::vector<std::uint8_t> BuildPackageFile(const PackageHeader& header,
                                           const std::vector<std::uint8_t>& payload,
                                           const std::vector<std::uint8_t>& icon, const std::string& script) {
    std::vector<std::uint8_t> out(payload);
    const std::vector<std::uint8_t> block = SerializePackageHeader(header);
    out.insert(out.end(), {'V', 'R', 'S', 'P'});
    Append32(&out, 2);
    Append32(&out, static_cast<std::uint32_t>(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    Append32(&out, static_cast<std::uint32_t>(icon.size()));
    out.insert(out.end(), icon.begin(), icon.end());
    Append32(&out, static_cast<std::uint32_t>(script.size()));
    out.insert(out.end(), script.begin(), script.end());
    Append32(&out, static_cast<std::uint32_t>(payload.size()));
    return out;
}

PackageRecord::~PackageRecord() = default;

// Reads the header and notes where the parts lie, without reading their bytes. Returns 0, -3 for
// an empty path, -2 for a file that cannot be opened or is not a regular one, -4 for bad contents.
// After a failure the header and parts are as before, but path_ may already be the new one.
int PackageRecord::Load(const std::string& path) {
    if (path.empty()) return -3;
    path_ = path;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return -2;
    struct stat st;
    // Asks the open file, not the path, so the size belongs to the very file that is read. The
    // checks below rely on a regular file's size.
    if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return -2;
    }
    const std::int64_t file_size = st.st_size;
    // Closes the file itself, so an exit through here must not be followed by another fclose.
    auto bad = [&](const char* why) {
        std::fclose(file);
        LogPrintf("Package %s refused: %s\n", path.c_str(), why);
        return -4;
    };
    std::uint8_t b[12];
    if (file_size < 4 || !ReadAt(file, file_size - 4, b, 4)) return bad("too short");
    const std::int64_t end = file_size - 4;  // where the parts must stop
    // Both the payload's length and the header block's offset. In 64 bits h + 12 cannot wrap:
    // 0xFFFFFFFF gives 4294967307, not 11.
    const std::int64_t h = Get32(b);
    if (h + 12 > end || !ReadAt(file, h, b, 12)) return bad("header block past the end");
    if (std::memcmp(b, "VRSP", 4) != 0 || Get32(b + 4) != 2) return bad("not a package of format 2");
    const std::int64_t n = Get32(b + 8);
    std::int64_t pos = h + 12;
    // The 8 bytes are the length fields of icon and script, which must follow even when both are
    // empty. The test also keeps the allocation below within the file's size.
    if (n > end - pos - 8) return bad("header past the end");
    std::vector<std::uint8_t> block(static_cast<std::size_t>(n));
    if (!ReadAt(file, pos, block.data(), block.size())) return bad("header unreadable");
    std::string why;
    PackageHeader header;
    if (!ParsePackageHeader(block.data(), block.size(), &header, &why)) return bad(why.c_str());
    pos += n;
    std::vector<PackagePart> parts;
    parts.push_back({kPartPayload, 0, h, {}, false});
    // The kinds stand in the order the file holds them; swapping them would read the icon as the
    // script.
    for (int kind : {static_cast<int>(kPartIcon), static_cast<int>(kPartScript)}) {
        if (pos + 4 > end || !ReadAt(file, pos, b, 4)) return bad("part length past the end");
        const std::int64_t length = Get32(b);
        pos += 4;
        if (length > end - pos) return bad("part past the end");
        parts.push_back({kind, pos, length, {}, false});
        pos += length;
    }
    std::fclose(file);
    header_ = std::move(header);
    parts_ = std::move(parts);
    loaded_ = true;
    return 0;
}

// The pointer leads into parts_ and is void once Load or LoadFromRegistry replaces that list. Null
// when the record has no part of this kind.
PackagePart* PackageRecord::FirstPart(int kind) {
    for (PackagePart& part : parts_) {
        if (part.kind == kind) return &part;
    }
    return nullptr;
}

// Each part kind is a bit of the mask. Returns how many of the wanted parts are in memory
// afterwards, those loaded earlier included, or a negative code: -4 for a failed read, -5 for a
// script that names a library, -7 for one too long or unreadable.
int PackageRecord::LoadParts(int mask) {
    int count = 0;
    std::FILE* file = nullptr;
    for (int kind :
         {static_cast<int>(kPartIcon), static_cast<int>(kPartPayload), static_cast<int>(kPartScript)}) {
        if (!(mask & kind)) continue;
        PackagePart* part = FirstPart(kind);
        if (!part) continue;
        if (!part->loaded) {
            // The length is tested before the buffer is sized, so an oversized script costs no
            // memory.
            if (kind == kPartScript && part->length > kMaxScriptLength) {
                if (file) std::fclose(file);
                return -7;
            }
            if (!file) file = std::fopen(path_.c_str(), "rb");
            if (!file) return -4;
            part->data.resize(static_cast<std::size_t>(part->length));
            if (part->length > 0 && !ReadAt(file, part->offset, part->data.data(), part->data.size())) {
                // Emptied and not marked as loaded, so that the next call tries the read again.
                part->data.clear();
                std::fclose(file);
                return -4;
            }
            part->loaded = true;
        }
        ++count;
        // Parsed once and then kept for later steps. The test stands outside the loading branch,
        // so a script whose bytes are in memory but which failed to parse is tried again on the
        // next call.
        if (kind == kPartScript && !script_) {
            // Only the program's own engine runs package scripts: no library named by a
            // package is ever loaded.
            if (!header_.dispatcher.empty()) {
                LogPrintf("Package %s refused: its script names the library %s\n", header_.id.c_str(),
                          header_.dispatcher.c_str());
                if (file) std::fclose(file);
                return -5;
            }
            std::unique_ptr<CPackageScript> script(CreatePackageScript());
            std::istringstream text(std::string(part->data.begin(), part->data.end()));
            if (!script || !script->Load(text)) {
                if (file) std::fclose(file);
                LogPrintf("Package %s refused: its script cannot be read\n", header_.id.c_str());
                return -7;
            }
            script_ = std::move(script);
        }
    }
    if (file) std::fclose(file);
    return count;
}

// Returns the script's own result, 0 when the package has no script, -1 when the payload cannot be
// loaded, or the negative code of LoadParts for the script.
int PackageRecord::RunStep(const std::string& client_id, const std::string& step, int value, int value2,
                           const std::string& host_dir) {
    const int loaded = LoadParts(kPartScript);
    if (loaded < 0) return loaded;
    if (loaded == 0 || !script_) return 0;
    PackagePart* payload = FirstPart(kPartPayload);
    // The payload is read only for the extract step, in whatever case it is written, or when the
    // header asks for it. Once in memory it is passed to later steps as well.
    if (payload && !payload->loaded &&
        (platform::EqualsNoCase(step, "extract") || header_.script_needs_payload)) {
        if (LoadParts(kPartPayload) < 0) return -1;
    }
    ScriptRunContext context;
    context.client_id = client_id;
    context.step = step;
    context.value = value;
    context.value2 = value2;
    context.package_file = path_;
    context.payload_type = header_.payload_type;
    if (payload && payload->loaded) {
        // The context borrows the part's buffer, so the parts must not change before Run returns.
        context.payload = payload->data.data();
        context.payload_length = payload->data.size();
    }
    context.host_dir = host_dir;
    return script_->Run(context, nullptr);
}

bool PackageRecord::SaveToRegistry(platform::RegKey* key) const {
    using platform::RegValue;
    // The record before this one may have had more placements or parts; clearing first keeps its
    // surplus numbered values from staying behind.
    for (const std::string& name : key->ValueNames()) key->DeleteValue(name);
    key->SetValue("id.uuid", RegValue::String(header_.id));
    key->SetValue("id.version", RegValue::Dword(header_.version));
    key->SetValue("package_type", RegValue::Dword(static_cast<std::uint32_t>(header_.package_type)));
    key->SetValue("friendlyname", RegValue::String(header_.friendly_name));
    key->SetValue("payload_type", RegValue::Dword(static_cast<std::uint32_t>(header_.payload_type)));
    key->SetValue("dispatcher", RegValue::String(header_.dispatcher));
    key->SetValue("script_needs_payload", RegValue::Dword(header_.script_needs_payload ? 1 : 0));
    key->SetValue("list_order", RegValue::Dword(header_.list_order));
    key->SetValue("placement_count", RegValue::Dword(static_cast<std::uint32_t>(header_.placements.size())));
    key->SetValue("prerequisite_count",
                  RegValue::Dword(static_cast<std::uint32_t>(header_.prerequisites.size())));
    for (std::size_t d = 0; d < header_.placements.size(); ++d) {
        key->SetValue("Placement" + std::to_string(d) + ".placement",
                      RegValue::String(header_.placements[d]));
    }
    for (std::size_t d = 0; d < header_.prerequisites.size(); ++d) {
        key->SetValue("Prerequisite" + std::to_string(d) + ".uuid",
                      RegValue::String(header_.prerequisites[d].id));
        // Four binary bytes under the text type, as the records have always held them.
        RegValue version;
        version.type = platform::RegType::kString;
        version.data.resize(4);
        // Version 0x0102 is stored as 02 01 00 00, and LoadFromRegistry takes the first two bytes
        // back.
        Put32(version.data.data(), header_.prerequisites[d].version);
        key->SetValue("Prerequisite" + std::to_string(d) + ".version", version);
    }
    key->SetValue("filename", RegValue::String(path_));
    key->SetValue("nparts", RegValue::Dword(static_cast<std::uint32_t>(parts_.size())));
    // The bytes themselves are not recorded: LoadParts reads them from the file at path_, which
    // therefore has to stay in place.
    for (std::size_t d = 0; d < parts_.size(); ++d) {
        const std::string prefix = "Part" + std::to_string(d);
        key->SetValue(prefix + ".id", RegValue::Dword(static_cast<std::uint32_t>(parts_[d].kind)));
        key->SetValue(prefix + ".offset", RegValue::Dword(static_cast<std::uint32_t>(parts_[d].offset)));
        key->SetValue(prefix + ".length", RegValue::Dword(static_cast<std::uint32_t>(parts_[d].length)));
    }
    return key->Save();
}

// Expects what SaveToRegistry writes. A value that is absent or too long gives -8 and leaves the
// record unchanged; list_order alone may be absent.
int PackageRecord::LoadFromRegistry(const platform::RegKey& key) {
    PackageHeader header;
    std::uint32_t v = 0, placements = 0, prerequisites = 0, nparts = 0;
    if (!GetText(key, "id.uuid", 33, &header.id) || !IsGuidText(header.id) || header.id.size() != 32)
        return -8;
    if (!GetDword(key, "id.version", &v)) return -8;
    header.version = static_cast<std::uint16_t>(v);
    if (!GetDword(key, "package_type", &v)) return -8;
    header.package_type = static_cast<std::int32_t>(v);
    if (!GetText(key, "friendlyname", 128, &header.friendly_name)) return -8;
    if (!GetDword(key, "payload_type", &v)) return -8;
    header.payload_type = static_cast<std::int32_t>(v);
    if (!GetText(key, "dispatcher", 260, &header.dispatcher)) return -8;
    if (!GetDword(key, "script_needs_payload", &v)) return -8;
    header.script_needs_payload = v != 0;
    // Records written before the order was kept have none: 0, listed first.
    if (GetDword(key, "list_order", &v)) header.list_order = static_cast<std::uint16_t>(v);
    // 0xFFFF is the highest count the 16-bit fields of a package file can express.
    if (!GetDword(key, "placement_count", &placements) || placements > 0xFFFF) return -8;
    if (!GetDword(key, "prerequisite_count", &prerequisites) || prerequisites > 0xFFFF) return -8;
    for (std::uint32_t d = 0; d < placements; ++d) {
        std::string placement;
        if (!GetText(key, "Placement" + std::to_string(d) + ".placement", 128, &placement)) return -8;
        header.placements.push_back(placement);
    }
    for (std::uint32_t d = 0; d < prerequisites; ++d) {
        PackagePrerequisite prerequisite;
        platform::RegValue version;
        if (!GetText(key, "Prerequisite" + std::to_string(d) + ".uuid", 33, &prerequisite.id)) return -8;
        // The type is not looked at, since these binary bytes are stored under the text type;
        // Get16 needs two of them.
        if (!key.GetValue("Prerequisite" + std::to_string(d) + ".version", &version) ||
            version.data.size() < 2) {
            return -8;
        }
        prerequisite.version = Get16(version.data.data());
        header.prerequisites.push_back(prerequisite);
    }
    std::string path;
    if (!GetText(key, "filename", 4096, &path)) return -8;
    if (!GetDword(key, "nparts", &nparts) || nparts > kMaxParts) return -8;
    std::vector<PackagePart> parts;
    for (std::uint32_t d = 0; d < nparts; ++d) {
        const std::string prefix = "Part" + std::to_string(d);
        std::uint32_t kind = 0, offset = 0, length = 0;
        if (!GetDword(key, prefix + ".id", &kind) || !GetDword(key, prefix + ".offset", &offset) ||
            !GetDword(key, prefix + ".length", &length)) {
            return -8;
        }
        // Parts start out unloaded; whether the file still holds them shows only when LoadParts
        // reads it.
        parts.push_back({static_cast<int>(kind), offset, length, {}, false});
    }
    header_ = std::move(header);
    parts_ = std::move(parts);
    path_ = path;
    loaded_ = true;
    return 0;
}

// Returns 1 with the icon's bytes, or 0 with both outputs untouched. The bitmap flag goes by the
// first two bytes, BM, the mark of a Windows bitmap file.
int PackageRecord::LoadIcon(std::vector<std::uint8_t>* bytes, bool* is_bitmap) {
    if (LoadParts(kPartIcon) <= 0) return 0;
    PackagePart* icon = FirstPart(kPartIcon);
    // A package without an icon has an icon part of length 0, which LoadParts counts as loaded,
    // hence the test for empty data.
    if (!icon || icon->data.empty()) return 0;
    *bytes = icon->data;
    *is_bitmap = icon->data.size() >= 2 && icon->data[0] == 'B' && icon->data[1] == 'M';
    return 1;
}

CPackageManager::CPackageManager(std::string packages_root)
    : CBaseCollection("CPackageManager"), root_(std::move(packages_root)) {
    SetManager(new CLiveObjectManager(), true);
    // Done before packages are added, so the exports are in place by the time a script can run.
    services::RegisterBuiltInScriptExports();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    SetLive(false);
    platform::RegKey key;
    if (platform::RegKey::Open(platform::RegRoot::kCurrentUser, kRegistryPath, true, &key)) {
        for (const std::string& name : key.SubKeyNames()) {
            if (name.size() > 127) continue;
            platform::RegKey sub;
            if (!key.OpenSubKey(name, false, &sub)) continue;
            auto record = std::make_unique<PackageRecord>();
            // One unreadable record costs only itself; the loop goes on with the others.
            if (record->LoadFromRegistry(sub) != 0) {
                LogPrintf("The installed package %s cannot be read and is skipped\n", name.c_str());
                continue;
            }
            AddPackage(record.release(), nullptr);
        }
    }
    SetLive(true);
}

CPackageManager::~CPackageManager() = default;

// Upper case leads each spelling of an id to the same folder where the file system tells case
// apart.
std::string CPackageManager::PackageFolder(const std::string& id) const {
    return root_ + "/" + platform::AsciiUpper(id);
}

// The checks come first and the lasting work after them: a package refused for its contents,
// library, version or prerequisites leaves folder, registry and tree as they were.
int CPackageManager::Install(const std::string& client_id, const std::string& path,
                             std::vector<PackagePrerequisite>* missing) {
    auto record = std::make_unique<PackageRecord>();
    const int loaded = record->Load(path);
    if (loaded < 0) return loaded;
    // LoadParts has the same rule, but there the refusal would come only from the extract step, as
    // kExtractFailed and after the folder was made.
    if (!record->header().dispatcher.empty()) {
        LogPrintf("Package %s refused: its script names the library %s\n", path.c_str(),
                  record->header().dispatcher.c_str());
        return kNotAllowed;
    }
    const GuidKey key = GuidKey::FromText(record->header().id);
    // Held from the lookup until the tree is changed, so that a second install cannot slip in
    // between the version check and the replacement.
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    CLiveObject* existing = nullptr;
    if (Lookup(key, &existing)) {
        // The record is compared while Lookup's reference still holds the object. An installed
        // package without a record counts as older and may be replaced.
        const PackageRecord* installed = static_cast<CLivePackage*>(existing)->GetRecord();
        const int order =
            installed ? CompareVersion(record->header().version, installed->header().version) : 1;
        existing->Release();
        if (order < 0) return kNewerInstalled;
        if (order == 0) return kSameVersion;
    }
    std::vector<PackagePrerequisite> lacking;
    // Gathers all that is lacking instead of stopping at the first, so the caller gets the whole
    // list. A need for 1.2 is met by 1.2 or 2.0, not by 1.1; an id that is no GUID text counts as
    // unmet.
    for (const PackagePrerequisite& prerequisite : record->header().prerequisites) {
        CLiveObject* object = nullptr;
        bool satisfied = false;
        if (IsGuidText(prerequisite.id) && Lookup(GuidKey::FromText(prerequisite.id), &object)) {
            const PackageRecord* have = static_cast<CLivePackage*>(object)->GetRecord();
            satisfied = have && CompareVersion(have->header().version, prerequisite.version) >= 0;
            object->Release();
        }
        if (!satisfied) lacking.push_back(prerequisite);
    }
    if (!lacking.empty()) {
        if (missing) *missing = lacking;
        return kMissingPrerequisites;
    }

    const std::string folder = PackageFolder(record->header().id);
    std::error_code ec;
    // The folder may be there from an earlier install, which is no error. The mode set next keeps
    // other users out.
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    const int extracted = record->RunStep(client_id, "extract", 0, 0, folder);
    // These are the codes RunStep gives when script or payload cannot be loaded. Other results,
    // such as 0 for a package without a script, let the install go on.
    if (extracted == -1 || extracted == -5 || extracted == -7 || extracted == -4) {
        LogPrintf("Package %s: its extract step failed (%d)\n", path.c_str(), extracted);
        return kExtractFailed;
    }

    platform::RegKey reg;
    if (!platform::RegKey::Open(platform::RegRoot::kCurrentUser,
                                std::string(kRegistryPath) + "\\" + record->header().id, true, &reg) ||
        !record->SaveToRegistry(&reg)) {
        LogPrintf("Package %s could not be recorded\n", path.c_str());
    }

    std::vector<int> changed;
    // Removing before adding keeps the id from being in the collection twice. Both steps add to
    // one list of changed nodes, and release gives the record away, so it must not be used after
    // that.
    SetLive(false);
    RemovePackage(key, &changed);  // an older version gives way
    AddPackage(record.release(), &changed);
    lock.unlock();  // receivers may read the tree at once
    SetLive(true);

    // A change at the root and at node 5 sends [kNodesChanged, 2, -1, 5]. The same node may appear
    // twice, and there are at most 126 ids.
    ArgList list;
    list.Push(kNodesChanged);
    list.Push(static_cast<std::intptr_t>(changed.size()));
    for (int id : changed) list.Push(static_cast<std::intptr_t>(id));
    Fire(list);
    return kInstalled;
}

// Nodes hold packages by index, so the index is taken out of the root and each node before the
// object goes; otherwise it would point at nothing or at another package. An id that is not
// installed changes nothing.
void CPackageManager::RemovePackage(const GuidKey& key, std::vector<int>* changed) {
    const int index = FindIndex(key);
    if (index == 0) return;
    auto drop = [&](PlacementNode& node) {
        const auto before = node.packages.size();
        std::erase(node.packages, index);
        if (node.packages.size() != before && changed && changed->size() < 126) changed->push_back(node.id);
    };
    drop(root_node_);
    for (auto& [id, node] : nodes_) drop(*node);
    Remove(key);
}

void CPackageManager::AddPackage(PackageRecord* record, std::vector<int>* changed) {
    auto* package = new CLivePackage(GuidKey::FromText(record->header().id), record);
    const int index = AddObject(package);
    if (index < 0) return;
    for (const std::string& placement : record->header().placements) {
        const int node_id = FindOrCreateNode(placement, changed);
        // -1 is the root, which is not in nodes_; indexing the map with it would add an empty
        // entry and dereference null.
        PlacementNode& node = node_id == -1 ? root_node_ : *nodes_[node_id];
        node.packages.push_back(index);
        if (changed && changed->size() < 126) changed->push_back(node_id);
    }
}

// Returns the name itself when it has no alias. The table is read once, on first use, from string
// 10000 up to the first absent or empty one, and its keys are in lower case, so the lookup ignores
// case.
std::string CPackageManager::Alias(const std::string& name) {
    if (!aliases_read_) {
        aliases_read_ = true;
        for (int id = 10000;; ++id) {
            const char* text = LoadTarvoString(id);
            if (!text || !*text) break;
            const std::string entry = text;
            // Text like Tools\Extras maps tools to Extras. An entry without a backslash is passed
            // over but does not end the reading.
            const std::size_t slash = entry.find('\\');
            if (slash == std::string::npos) continue;
            aliases_[platform::AsciiLower(entry.substr(0, slash))] = entry.substr(slash + 1);
        }
    }
    auto it = aliases_.find(platform::AsciiLower(name));
    return it == aliases_.end() ? name : it->second;
}

// Walks down from the root one component at a time and adds the nodes that are not there yet:
// Main:2\Tools:5 leads to Tools below Main, with orders 5 and 2 if both are new. An empty path
// gives the root.
int CPackageManager::FindOrCreateNode(const std::string& path, std::vector<int>* changed) {
    PlacementNode* current = &root_node_;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, std::min<std::size_t>(end - start, 127));
        // Moves past the whole component even when it was cut to 127 characters, so the rest is
        // not taken for the next one.
        start = end + 1;
        // Leading, doubled and trailing backslashes yield empty components, which create no node.
        if (component.empty()) {
            if (end == path.size()) break;
            continue;
        }
        int order = 0;
        // The order is cut off before the alias lookup and the comparison, so it is no part of the
        // name. A node that already exists keeps the order it was created with.
        if (const std::size_t colon = component.find(':'); colon != std::string::npos) {
            order = std::atoi(component.c_str() + colon + 1);
            component.resize(colon);
        }
        const std::string name = Alias(component);
        PlacementNode* child = nullptr;
        for (int id : current->children) {
            if (platform::EqualsNoCase(nodes_[id]->name, name)) {
                child = nodes_[id].get();
                break;
            }
        }
        if (!child) {
            // The parent is reported because its list of children grows; AddPackage reports the
            // node that receives the package.
            if (changed && changed->size() < 126) changed->push_back(current->id);
            auto node = std::make_unique<PlacementNode>();
            node->id = next_node_id_++;
            node->order = order;
            node->name = name;
            // Taken before the move into nodes_. The node itself stays where it is on the heap, so
            // the pointer remains good.
            child = node.get();
            current->children.push_back(node->id);
            nodes_[node->id] = std::move(node);
        }
        current = child;
        if (end == path.size()) break;
    }
    return current->id;
}

// Copies the node under the lock, so the caller can go on reading while the tree changes. An
// unknown id gives false and leaves out alone.
bool CPackageManager::GetPlacement(int node_id, PlacementNode* out) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const PlacementNode* node = nullptr;
    if (node_id == -1) {
        node = &root_node_;
    } else if (auto it = nodes_.find(node_id); it != nodes_.end()) {
        node = it->second.get();
    }
    if (!node) return false;
    out->id = node->id;
    out->order = node->order;
    out->name = node->name;
    out->packages = node->packages;
    out->children = node->children;
    return true;
}

// Gives -2 when there is no such package or it has no record. The reference from GetAt is held
// until the step is over, and the lock keeps steps and icon loading from changing one record at
// the same time.
int CPackageManager::RunStep(int index, const std::string& client_id, const std::string& step) {
    CLiveObject* object = nullptr;
    if (!GetAt(index, &object)) return -2;
    PackageRecord* record = static_cast<CLivePackage*>(object)->RunnerRecord();
    int result = -2;
    if (record) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        result = record->RunStep(client_id, step, 0, 0, PackageFolder(record->header().id));
    }
    object->Release();
    return result;
}

int CPackageManager::LoadIcon(int index, std::vector<std::uint8_t>* bytes, bool* is_bitmap) {
    CLiveObject* object = nullptr;
    if (!GetAt(index, &object)) return 0;
    auto* package = dynamic_cast<CLivePackage*>(object);
    PackageRecord* record = package ? package->RunnerRecord() : nullptr;
    int result = 0;
    if (record) {
        // Loading the icon part changes the record, which a step may be loading parts of.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        result = record->LoadIcon(bytes, is_bitmap);
    }
    object->Release();
    return result;
}

namespace {
// Covers only the creation and deletion of the manager; its contents have their own mutex_.
std::mutex g_manager_mutex;
CPackageManager* g_manager = nullptr;  // guarded by g_manager_mutex
}  // namespace

CPackageManager* GetPackageManager() {
    std::lock_guard<std::mutex> lock(g_manager_mutex);
    // The constructor runs with the mutex held, so nothing it calls may call GetPackageManager:
    // std::mutex is not recursive and would block forever.
    if (!g_manager) g_manager = new CPackageManager(platform::XdgDataHome() + "/Qarn/Tarvo/Packages");
    return g_manager;
}

// Pointers handed out earlier are void afterwards, so no thread may still be using the manager.
// The next GetPackageManager builds a new one from the registry.
void DeletePackageManager() {
    std::lock_guard<std::mutex> lock(g_manager_mutex);
    delete g_manager;
    g_manager = nullptr;
}

// Counts the packages that are in place after the scan, so an equal or newer one already installed
// counts too. A folder that cannot be opened gives 0 instead of an exception, and subfolders are
// not entered.
int ScanShippingPackages(const std::string& folder, const std::string& client_id) {
    std::error_code ec;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec) || !platform::EndsWithNoCase(entry.path().string(), ".trv")) continue;
        std::vector<PackagePrerequisite> missing;
        const int result = GetPackageManager()->Install(client_id, entry.path().string(), &missing);
        if (result == CPackageManager::kInstalled || result == CPackageManager::kSameVersion ||
            result == CPackageManager::kNewerInstalled) {
            ++count;
        }
    }
    return count;
}

std::string DefaultShippingPackagesFolder() {
    return platform::ProgramDir() + "/ShippingPackages";
}

}  // namespace VantrelScriptedPackage
