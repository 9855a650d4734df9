/*
 * Builds package files in memory, writes them to a temporary folder and runs them through the
 * package manager and its record loader. The small helpers make a header, a one-action script and
 * a payload, which BuildPackageFile joins into one image. Tests then install that image and check
 * the result code together with what is left behind: extracted files, the placement tree, queued
 * events and registry values. Packages share one id unless a test overrides it, so a second
 * install meets the record of the first. Restart is imitated by building a second manager over the
 * same root and registry.
 */
#include "services/packages/package_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <type_traits>
#include <utility>

#include "core/os_event.h"
#include "platform/registry.h"
#include "test_support.h"

namespace {

using namespace VantrelScriptedPackage;

// An installed package's record changes only in its runner (the manager loads its parts as its
// steps and its icon need them, under its lock): to everyone else it is handed out read-only.
static_assert(std::is_same_v<decltype(std::declval<const CLivePackage&>().GetRecord()), const PackageRecord*>);

// Default id of the packages built here. The other id belongs to a second package that needs this
// one.
const char kId[] = "0123456789ABCDEF0123456789ABCDEF";
const char kOtherId[] = "FEDCBA9876543210FEDCBA9876543210";

// Packs major in the low byte and minor in the high byte, so raw values do not sort as versions:
// 1.9 is 0x0901 (2305) while 2.0 is 0x0002 (2). A comparison has to look at major first, then
// minor.
std::uint16_t Version(int major, int minor) {
    return static_cast<std::uint16_t>(major | minor << 8);
}

// Returns the saved text of a script whose single action extracts the payload to the given name
// under the package's folder. The default output is the same on each call, and the malformed-file
// test relies on that when it uses the script's size to find an offset.
std::string ExtractScript(const std::string& name = "data.bin") {
    services::CKorvaneScript script;
    services::ScriptParameter folder, file;
    folder.type = file.type = services::kParamText;
    folder.text = "$HOSTDIR$";
    file.text = name;
    script.AddAction({"extract", "", "", {folder, file}});
    std::ostringstream out;
    script.Save(out);
    return out.str();
}

PackageHeader Header(std::uint16_t version, std::vector<std::string> placements = {}) {
    PackageHeader header;
    // As a signed 16-bit number this would be -32767. The restart test expects 32769 back from the
    // registry.
    header.list_order = 0x8001;  // above 0x7FFF: read unsigned
    header.id = kId;
    header.version = version;
    header.friendly_name = "Slideshow";
    header.placements = std::move(placements);
    return header;
}

// Building the string from an iterator pair keeps zero bytes inside the image; going through a C
// string would cut the file at the first one.
std::string WritePackage(const testsupport::TempDir& dir, const std::string& name,
                         const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir.File(name);
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

std::vector<std::uint8_t> Payload(const std::string& text) {
    return {text.begin(), text.end()};
}

class PackageManagerTest : public ::testing::Test {
  protected:
    // Declared before root, because members are initialised in declaration order and root is built
    // from home.data().
    testsupport::ScopedHome home;
    testsupport::TempDir files;
    std::string root = home.data() + "/packages";
};

// Installs one version and then a candidate with the same id, once per table row. The payloads
// "old" and "new" show which of the two ended up on disk, independently of the result code.
TEST_F(PackageManagerTest, VersionRules) {
    struct Case {
        std::uint16_t installed, candidate;
        int result;
    } cases[] = {
        {Version(1, 3), Version(1, 2), CPackageManager::kNewerInstalled},
        {Version(1, 3), Version(1, 3), CPackageManager::kSameVersion},
        {Version(1, 9), Version(2, 0), CPackageManager::kInstalled},
        {Version(1, 2), Version(1, 10), CPackageManager::kInstalled},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each row gets its own package root, packages0, packages1 and so on, so a data.bin from
        // an earlier row cannot satisfy the check below.
        CPackageManager manager(root + std::to_string(n++));
        const std::string first = WritePackage(
            files, "a.trv",
            BuildPackageFile(Header(c.installed, {"activities"}), Payload("old"), {}, ExtractScript()));
        ASSERT_EQ(CPackageManager::kInstalled, manager.Install("ME", first, nullptr));
        const std::string second = WritePackage(
            files, "b.trv",
            BuildPackageFile(Header(c.candidate, {"activities"}), Payload("new"), {}, ExtractScript()));
        EXPECT_EQ(c.result, manager.Install("ME", second, nullptr));
        // A newer version replaces the installed object instead of sitting beside it.
        EXPECT_EQ(1, manager.GetCount());
        PlacementNode node;
        // Node ids start at 1, and the only placement here makes the only node. One entry in it
        // means the replaced package is not listed twice.
        ASSERT_TRUE(manager.GetPlacement(1, &node));
        EXPECT_EQ(1u, node.packages.size());
        const bool replaced = c.result == CPackageManager::kInstalled;
        EXPECT_EQ(replaced ? "new" : "old", testsupport::ReadFile(manager.PackageFolder(kId) + "/data.bin"));
        // The rows share one registry and one package id. Both the cached copy and the stored
        // files have to go, or the next row's first install would meet this row's record.
        platform::RegistryDropCache();
        std::filesystem::remove_all(home.config());
    }
}

// Damages one good image in several ways, each aimed at a different field, and expects the same
// code, -4, for all of them. The other load codes are checked after the loop.
TEST_F(PackageManagerTest, MalformedFilesAreRefused) {
    std::vector<std::uint8_t> good =
        BuildPackageFile(Header(Version(1, 0)), Payload("p"), {}, ExtractScript());

    std::vector<std::uint8_t> past_end = good;
    const std::uint32_t far = 1u << 30;
    // The last four bytes hold an offset into the file; 1 << 30 lies far beyond an image of this
    // size.
    std::memcpy(past_end.data() + past_end.size() - 4, &far, 4);

    // The header claims three placements but holds none.
    std::vector<std::uint8_t> short_header = good;
    const std::size_t header_at = 1 + 12;  // payload "p", then magic, version, size
    // For the one-byte payload the header starts at 1 + 12 = 13, so this sets byte 447. A longer
    // payload or a changed header layout moves the field.
    short_header[header_at + 434] = 3;

    std::vector<std::uint8_t> bad_magic = good;
    // Index 0 is the payload byte "p", so the magic begins at index 1.
    bad_magic[1] = 'X';

    std::vector<std::uint8_t> script_past_end = good;
    // The script length field sits just before the script: make it huge.
    const std::size_t script_len_at = good.size() - 4 - ExtractScript().size() - 4;
    std::memcpy(script_past_end.data() + script_len_at, &far, 4);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"offset past the end", past_end},
        {"header smaller than its counts", short_header},
        {"wrong magic", bad_magic},
        {"script past the end", script_past_end},
        {"too short", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageRecord record;
        EXPECT_EQ(-4, record.Load(WritePackage(files, "bad.trv", c.bytes)));
    }
    PackageRecord record;
    EXPECT_EQ(-2, record.Load(files.File("missing.trv")));
    EXPECT_EQ(-3, record.Load(""));
    // The undamaged image must load, otherwise the refusals above could come from a fault in the
    // base file and not from the change made to it.
    EXPECT_EQ(0, record.Load(WritePackage(files, "good.trv", good)));
}

// Both rejected packages carry the installed id and a higher version, so the version rules would
// let them through and the refusal has to come from the check under test. Each must leave the
// extracted file and the registry record as they were.
TEST_F(PackageManagerTest, DangerousPackagesLeaveTheInstalledOneAlone) {
    CPackageManager manager(root);
    const std::string good = WritePackage(
        files, "good.trv", BuildPackageFile(Header(Version(1, 0)), Payload("kept"), {}, ExtractScript()));
    ASSERT_EQ(CPackageManager::kInstalled, manager.Install("ME", good, nullptr));

    PackageHeader foreign = Header(Version(2, 0));
    foreign.dispatcher = "libevil.so";
    PackageHeader traversal = Header(Version(3, 0));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int result;
    } cases[] = {
        {"foreign library", BuildPackageFile(foreign, Payload("x"), {}, ExtractScript()),
         CPackageManager::kNotAllowed},
        {"path traversal", BuildPackageFile(traversal, Payload("x"), {}, ExtractScript("..\\..\\evil")),
         CPackageManager::kExtractFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, manager.Install("ME", WritePackage(files, "bad.trv", c.bytes), nullptr));
        EXPECT_EQ("kept", testsupport::ReadFile(manager.PackageFolder(kId) + "/data.bin"));
    }
    // The record still names the first version.
    platform::RegKey key;
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser,
                                       std::string(CPackageManager::kRegistryPath) + "\\" + kId, false,
                                       &key));
    platform::RegValue version;
    ASSERT_TRUE(key.GetValue("id.version", &version));
    // Puts the stored bytes together low byte first, the same layout Version() makes.
    EXPECT_EQ(Version(1, 0), version.data[0] | version.data[1] << 8);
    // Two steps up from a folder directly under root is home.data(), which is where the escaping
    // name would have landed.
    EXPECT_FALSE(std::filesystem::exists(home.data() + "/evil"));
}

TEST_F(PackageManagerTest, PlacementsPrerequisitesAndRestart) {
    // Declared outside the inner scope so that it outlives the manager that holds the subscription
    // to it.
    core::OsEvent signal;
    std::vector<PackagePrerequisite> missing;
    {
        CPackageManager manager(root);
        // Subscribed before any install, so the node changes made by the installs are queued for
        // this subscriber.
        const int sub = manager.SubscribeEvent(&signal);
        PackageHeader needs = Header(Version(1, 0), {});
        needs.id = kOtherId;
        // Asks for kId at 1.2, which is not installed yet. The first install therefore fails and
        // reports that id, and the same file installs later, once the base package is present.
        needs.prerequisites = {{kId, Version(1, 2)}};
        const std::string needy =
            WritePackage(files, "needs.trv", BuildPackageFile(needs, Payload("n"), {}, ExtractScript()));
        EXPECT_EQ(CPackageManager::kMissingPrerequisites, manager.Install("ME", needy, &missing));
        ASSERT_EQ(1u, missing.size());
        EXPECT_EQ(kId, missing[0].id);

        const std::string base = WritePackage(
            files, "base.trv",
            BuildPackageFile(Header(Version(1, 2), {"activities\\Shows:2", "ACTIVITIES\\shows:7", "Tools"}),
                             Payload("b"), Payload("BMxx"), ExtractScript()));
        ASSERT_EQ(CPackageManager::kInstalled, manager.Install("ME", base, nullptr));
        // Nodes made: activities (1), shows (2), tools (3); the two spellings share one.
        PlacementNode root_node, activities, shows;
        ASSERT_TRUE(manager.GetPlacement(-1, &root_node));
        EXPECT_EQ((std::vector<int>{1, 3}), root_node.children);
        ASSERT_TRUE(manager.GetPlacement(1, &activities));
        EXPECT_EQ("activities", activities.name);
        ASSERT_TRUE(manager.GetPlacement(2, &shows));
        // Both spellings come from one package, yet each placement adds its own entry, so the node
        // lists two.
        EXPECT_EQ(2u, shows.packages.size());
        // The number after the colon is the order. The paths ask for 2 and 7, and the node keeps
        // the 2 of the first one.
        EXPECT_EQ(2, shows.order) << "the order of a placement comes with the node";
        EXPECT_FALSE(manager.GetPlacement(9, &shows));

        // The event: [10, n, changed node ids].
        ArgList* list = nullptr;
        // Drains the queue until it returns null. Each popped list has to be released by the
        // caller, so the loop keeps only the latest node change and releases the one it replaces.
        for (ArgList* l; (l = manager.PopArgList(sub));) {
            if ((*l)[0] == CPackageManager::kNodesChanged) {
                if (list) list->Release();
                list = l;
            } else {
                l->Release();
            }
        }
        ASSERT_NE(nullptr, list);
        // The first two items are the event code and the id count. A list with three ids has five
        // items, and 5 - 2 gives the 3 stored at index 1.
        EXPECT_EQ(static_cast<std::intptr_t>(list->GetCount() - 2), (*list)[1]);
        EXPECT_GE((*list)[1], 3);
        list->Release();
        manager.Unsubscribe(sub);

        EXPECT_EQ(CPackageManager::kInstalled, manager.Install("ME", needy, nullptr));
        // The icon part is loaded by the manager, the package's one runner.
        std::vector<std::uint8_t> strip_icon;
        bool strip_bitmap = false;
        EXPECT_EQ(1, manager.LoadIcon(manager.FindIndex(GuidKey::FromText(kId)), &strip_icon, &strip_bitmap));
        EXPECT_EQ(Payload("BMxx"), strip_icon);
        EXPECT_TRUE(strip_bitmap);
        EXPECT_EQ(0, manager.LoadIcon(manager.FindIndex(GuidKey::FromText(kOtherId)), &strip_icon, &strip_bitmap))
            << "no icon part";
        EXPECT_EQ(0, manager.LoadIcon(99, &strip_icon, &strip_bitmap)) << "no such package";

        std::vector<std::uint8_t> icon;
        bool bitmap = false;
        PackageRecord record;
        ASSERT_EQ(0, record.Load(base));
        // A record loaded straight from the package file gives its icon without a manager.
        EXPECT_EQ(1, record.LoadIcon(&icon, &bitmap));
        EXPECT_TRUE(bitmap);
    }
    // The prerequisite's version travels as four bytes under the text type.
    platform::RegKey key;
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser,
                                       std::string(CPackageManager::kRegistryPath) + "\\" + kOtherId, false,
                                       &key));
    platform::RegValue version;
    ASSERT_TRUE(key.GetValue("Prerequisite0.version", &version));
    EXPECT_EQ(platform::RegType::kString, version.type);
    // Version 1.2 is the bytes 1 and 2, padded with two zeros.
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 0, 0}), version.data);

    // Installed packages are found again from the same store.
    platform::RegistryDropCache();
    // With the cache dropped, this manager has to rebuild its packages and placement tree from
    // stored data. Node 2 keeps its id and the first spelling, "Shows".
    CPackageManager again(root);
    EXPECT_EQ(2, again.GetCount());
    CLiveObject* first = nullptr;
    ASSERT_TRUE(again.Lookup(GuidKey::FromText(kId), &first));
    EXPECT_EQ(0x8001, static_cast<CLivePackage*>(first)->GetRecord()->header().list_order);
    // Lookup hands out a reference that the caller must release.
    first->Release();
    PlacementNode shows;
    ASSERT_TRUE(again.GetPlacement(2, &shows));
    EXPECT_EQ("Shows", shows.name);
}

}  // namespace

namespace {

// Edits the stored record of an installed package and loads it again after each change. The
// installing manager is gone by then, so the edits concern only the registry.
TEST_F(PackageManagerTest, ARecordWithMoreThan32PartsIsSkipped) {
    {
        CPackageManager manager(root);
        const std::string path = WritePackage(
            files, "a.trv", BuildPackageFile(Header(Version(1, 0)), Payload("p"), {}, ExtractScript()));
        ASSERT_EQ(CPackageManager::kInstalled, manager.Install("ME", path, nullptr));
    }
    platform::RegKey key;
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser,
                                       std::string(CPackageManager::kRegistryPath) + "\\" + kId, false,
                                       &key));
    PackageRecord record;
    EXPECT_EQ(0, record.LoadFromRegistry(key));
    // A record from before the list order was kept still loads, with order 0.
    key.DeleteValue("list_order");
    EXPECT_EQ(0, record.LoadFromRegistry(key));
    // The same record object held 0x8001 after the first load, so 0 here also shows that a missing
    // value resets the field instead of leaving the old one.
    EXPECT_EQ(0, record.header().list_order);
    key.SetValue("nparts", platform::RegValue::Dword(33));
    // The edits so far live in this key object; saving puts them where the new manager will look
    // for packages.
    ASSERT_TRUE(key.Save());
    EXPECT_EQ(-8, record.LoadFromRegistry(key));
    CPackageManager again(root);
    // A record that fails to load is left out, and the manager itself still starts, with no
    // packages.
    EXPECT_EQ(0, again.GetCount());
}

}  // namespace
