// A scripted content package (".trv") over any bytes: as a file, read as the manager reads one
// it is asked to install (the part table, the header, every part, the script and the icon); and
// the bytes on their own as a header block and as a script part. A header or a script that reads
// must write out and read back the same, as the manager keeps them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "services/packages/package_manager.h"
#include "services/packages/package_script.h"

namespace {

using VantrelScriptedPackage::PackageHeader;

bool Same(const PackageHeader& a, const PackageHeader& b) {
    if (a.prerequisites.size() != b.prerequisites.size()) return false;
    for (std::size_t i = 0; i < a.prerequisites.size(); ++i)
        if (a.prerequisites[i].id != b.prerequisites[i].id ||
            a.prerequisites[i].version != b.prerequisites[i].version)
            return false;
    return a.id == b.id && a.version == b.version && a.package_type == b.package_type &&
           a.friendly_name == b.friendly_name && a.payload_type == b.payload_type &&
           a.dispatcher == b.dispatcher && a.script_needs_payload == b.script_needs_payload &&
           a.list_order == b.list_order && a.placements == b.placements;
}

void CheckHeader(const std::uint8_t* data, std::size_t size) {
    PackageHeader header;
    std::string why;
    if (!VantrelScriptedPackage::ParsePackageHeader(data, size, &header, &why)) return;
    const std::vector<std::uint8_t> block = VantrelScriptedPackage::SerializePackageHeader(header);
    PackageHeader again;
    if (!VantrelScriptedPackage::ParsePackageHeader(block.data(), block.size(), &again, &why) ||
        !Same(header, again))
        std::abort();
}

void CheckScript(const std::string& text) {
    services::CKorvaneScript script;
    std::istringstream in(text);
    if (!script.Load(in)) return;
    std::ostringstream once;
    if (!script.Save(once)) std::abort();
    services::CKorvaneScript again;
    std::istringstream back(once.str());
    std::ostringstream twice;
    if (!again.Load(back) || !again.Save(twice) || twice.str() != once.str()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckHeader(data, size);
    CheckScript(std::string(reinterpret_cast<const char*>(data), size));

    const std::string path = fuzzfiles::WriteFile("package.trv", data, size);
    VantrelScriptedPackage::PackageRecord record;
    if (record.Load(path) != 0) return 0;
    for (const VantrelScriptedPackage::PackagePart& part : record.parts())
        if (part.offset < 0 || part.length < 0 || part.offset + part.length > static_cast<std::int64_t>(size))
            std::abort();
    record.LoadParts(VantrelScriptedPackage::kPartIcon | VantrelScriptedPackage::kPartPayload |
                     VantrelScriptedPackage::kPartScript);
    std::vector<std::uint8_t> icon;
    bool is_bitmap = false;
    record.LoadIcon(&icon, &is_bitmap);
    return 0;
}
