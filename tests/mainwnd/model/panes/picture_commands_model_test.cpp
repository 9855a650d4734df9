/*
 * Exercises the commands a user gives on selected thumbnails: opening packages, choosing and
 * greying menus, turning, deleting and removing pictures. Each test fills a collection with
 * picture rows and passes it, with the selected indexes, to PictureCommands. The commands change
 * rows and collection directly, but reach storage, albums, disk and messages through the host
 * interface. The fake host answers from sets and maps the test fills beforehand and logs the calls
 * in vectors, so a test checks both the log and what is left in the collection. Counters and logs
 * add up over a test unless it clears them.
 */
#include "mainwnd/model/panes/picture_commands_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controls/model/menu_table.h"
#include "controls/model/resources.h"
#include "core/live_collection.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"

namespace mainwnd {
namespace {

// Gives 32 upper-case hex digits padded with zeros, so 10 ends in "0A"; the 33rd char is for the
// terminator. Equal numbers give equal ids, which lets tests name a picture by its number.
std::string PictureGuidOf(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", n);
    return text;
}

// Records what the commands ask of the program.
class FakePictureCommandHost : public IPictureCommandHost {
  public:
    // "OWN" is only a marker, written by PictureCommandsCollection::Add for own pictures.
    bool IsOwnPicture(const CT_FileInfo& row) override { return row.FI_OwnCGui.Value() == "OWN"; }
    bool StoreFileRow(const CT_FileInfo& row) override {
        stored.push_back(row.FI_FileGUI.Value());
        return true;
    }
    // The call is logged either way; the result says whether an online album holds the file, and
    // the turn command broadcasts on the strength of it.
    bool MarkAlbumsHoldingFileChanged(const std::string& file) override {
        marked.push_back(file);
        return online_albums.count(file) > 0;
    }
    void BroadcastAlbumUpdate() override { ++broadcasts; }
    bool FindFilePath(const std::string& file, std::string* path) override {
        // Looking with count first keeps operator[] from adding an empty path for an unknown file.
        // A test leaves a file out of paths to make its path unknown.
        if (!paths.count(file)) return false;
        *path = paths[file];
        return true;
    }
    bool DeleteDiskFile(const std::string& path, std::string* error) override {
        // A refused delete fills the error and returns before the log, so deleted lists successful
        // deletes only.
        if (undeletable.count(path)) {
            *error = "Permission denied";
            return false;
        }
        deleted.push_back(path);
        return true;
    }
    void RemoveFileFromAllAlbums(const CT_FileInfo& row) override {
        unlinked.push_back(row.FI_FileGUI.Value());
    }
    void RemoveFileFromAlbum(const CT_FileInfo& row, const CT_AlbumInfo&) override {
        removed_from_album.push_back(row.FI_FileGUI.Value());
    }
    // Only the id is filled in; name, type and size keep the defaults of the row passed in.
    bool ReadFileRow(const std::string& file, CT_FileInfo* row) override {
        row->FI_FileGUI.SetValue(file);
        return true;
    }
    int RunPackageStep(const std::string& path, const std::string& step) override {
        steps.push_back(path + ":" + step);
        return 0;
    }
    void ReportError(const std::string& text) override { errors.push_back(text); }

    std::set<std::string> online_albums, undeletable;
    std::map<std::string, std::string> paths;
    std::vector<std::string> stored, marked, deleted, unlinked, removed_from_album, steps, errors;
    int broadcasts = 0;
};

// A shown collection of pictures; picture i has GUID PictureGuidOf(i).
class PictureCommandsCollection {
  public:
    PictureCommandsCollection() : collection_(CSelfManagedCollection::Create("picture commands test")) {}
    ~PictureCommandsCollection() { delete collection_; }

    // The defaults describe a local 1600 x 1200 picture of type "0001" without a name. Row and
    // object are handed on and not deleted here. The object's key and the row's id come from the
    // same number, so a key lookup and the host's logs speak of the same picture. The index
    // returned is what selections are built from.
    int Add(int n, bool own, const std::string& type = "0001", bool local = true, int w = 1600, int h = 1200,
            const std::string& name = "") {
        auto* row = new CT_FileInfo;
        row->FI_Name.SetValue(name);
        row->FI_FileGUI.SetValue(PictureGuidOf(n));
        row->FI_OwnCGui.SetValue(own ? "OWN" : "OTHER");
        row->FI_Type.SetValue(type);
        row->FI_IsLocal.value = local ? 1 : 0;
        row->FI_ResX.value = w;
        row->FI_ResY.value = h;
        auto* object = new CLiveThumbObject(GuidKey::FromText(PictureGuidOf(n)));
        object->SetFileInfo(row);
        return collection_->AddObject(object);
    }
    // GetAt hands out a counted reference, which is given back at once; the row stays readable
    // because the collection still holds the object. Fetch it again after each command instead of
    // keeping the pointer.
    const CT_FileInfo* Row(int index) {
        CLiveObject* object = nullptr;
        if (!collection_->GetAt(index, &object)) return nullptr;
        object->Release();
        return database::FileInfoOf(object);
    }
    CBaseCollection* get() { return collection_; }

  private:
    CSelfManagedCollection* collection_;
};

// Opening and clicking go by the name, the right-click menu by the recorded type.
TEST(PictureCommandsModel, ScriptPackagesAreKnownByNameWhenOpenedAndByTypeInTheMenu) {
    // The match ignores case and accepts ".trv" anywhere in the name, so "cards.Trv.bak" counts,
    // while "trv.jpg" lacks the dot before it. A picture that is not local is never a package,
    // whatever its name.
    struct Case {
        const char* name;
        bool local;
        bool package;
    } names[] = {{"cards.trv", true, true}, {"CARDS.TRV", true, true}, {"cards.Trv.bak", true, true},
                 {"cards.trv", false, false}, {"cards.jpg", true, false}, {"trv.jpg", true, false}};
    for (const Case& c : names) {
        CT_FileInfo row;
        row.FI_Name.SetValue(c.name);
        row.FI_Type.SetValue("0001");  // the type plays no part
        row.FI_IsLocal.value = c.local;
        EXPECT_EQ(IsScriptPackageName(row), c.package) << c.name << " " << c.local;
    }
}

TEST(PictureCommandsModel, ScriptPackagesAreKnownByTheirRecordedType) {
    // Type "1000" and a local file are both required; either one alone gives false.
    struct Case {
        const char* type;
        bool local;
        bool package;
    } cases[] = {{"1000", true, true}, {"1000", false, false}, {"0001", true, false}, {"", true, false}};
    for (const Case& c : cases) {
        CT_FileInfo row;
        row.FI_Type.SetValue(c.type);
        row.FI_IsLocal.value = c.local;
        row.FI_Name.SetValue("holiday.trv.jpg");  // the name plays no part
        EXPECT_EQ(IsScriptPackageFile(row), c.package) << c.type << " " << c.local;
    }
}

TEST(PictureCommandsModel, MenuChoiceAndGreyedItems) {
    // The arguments are the number selected, how many of them are the user's own, and whether a
    // package is among them. A package wins over the counts: 2 of 2 own gives kLocal without one
    // and kNone with one.
    EXPECT_EQ(ChooseThumbMenu(0, 0, false), ThumbMenuChoice::kNone);
    EXPECT_EQ(ChooseThumbMenu(2, 2, true), ThumbMenuChoice::kNone);
    EXPECT_EQ(ChooseThumbMenu(2, 2, false), ThumbMenuChoice::kLocal);
    EXPECT_EQ(ChooseThumbMenu(2, 0, false), ThumbMenuChoice::kRemote);
    EXPECT_EQ(ChooseThumbMenu(2, 1, false), ThumbMenuChoice::kMixed);
    EXPECT_EQ(LocalMenuId(true), 14026);
    EXPECT_EQ(LocalMenuId(false), 14005);

    using V = std::vector<int>;
    // Find Alike stays usable only when both flags are true. The lists are compared as vectors, so
    // the order of the commands counts as well as their presence.
    EXPECT_EQ(LocalMenuGrayed(true, true), V{});
    EXPECT_EQ(LocalMenuGrayed(true, false), V{kCmdFindAlike});
    EXPECT_EQ(LocalMenuGrayed(false, true), V{kCmdFindAlike});
    // selected, downloaded-search album, search results, public search, online, owner listed
    EXPECT_EQ(RemoteMenuGrayed(1, true, true, true, true, true), V{kCmdAddOwnerToContacts});
    // Two pictures selected outside the search views: downloading and chatting stay available. The
    // next check changes only the downloaded-search flag, and both become greyed.
    EXPECT_EQ(RemoteMenuGrayed(2, false, false, true, true, true),
              (V{kCmdAddOwnerToContacts, kCmdFindAlike}));
    EXPECT_EQ(RemoteMenuGrayed(2, true, false, true, true, true),
              (V{kCmdDownload, kCmdChatWithOwner, kCmdAddOwnerToContacts, kCmdFindAlike}));
    // The owner is not listed here, yet adding him is still greyed, because three pictures are
    // selected among search results.
    EXPECT_EQ(RemoteMenuGrayed(3, false, true, true, true, false),
              (V{kCmdDownload, kCmdChatWithOwner, kCmdAddOwnerToContacts, kCmdFindAlike}));
    EXPECT_EQ(RemoteMenuGrayed(1, false, false, true, false, true),
              (V{kCmdAddOwnerToContacts, kCmdFindAlike}));
    // The owner is no contact (a public search's result): no chat reaches him; he can be added.
    EXPECT_EQ(RemoteMenuGrayed(1, false, true, true, true, false), V{kCmdChatWithOwner});
    EXPECT_EQ(RemoteMenuGrayed(3, false, true, true, true, true),
              (V{kCmdDownload, kCmdChatWithOwner, kCmdAddOwnerToContacts, kCmdFindAlike}));
}

// The two local menus ship, and 14026 is 14005 without "&Move Selected".
TEST(PictureCommandsModel, LocalMenusDifferOnlyByMove) {
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // A missing or malformed menu therefore comes back as an empty root, and the ASSERT on the
    // number of children stops the test before children[0] is touched.
    auto load = [](int id) {
        const controls::ResourceData data = controls::FindResource(controls::ResourceKind::kMenu, id);
        controls::MenuTableItem root;
        std::string error;
        EXPECT_TRUE(data) << id;
        if (data) {
            EXPECT_TRUE(controls::ParseMenuTable(
                std::string_view(reinterpret_cast<const char*>(data.data), data.size), &root, &error))
                << error;
        }
        return root;
    };
    controls::MenuTableItem local = load(14005);
    const controls::MenuTableItem in_default = load(14026);
    ASSERT_EQ(local.children.size(), 1u);
    std::vector<controls::MenuTableItem>& items = local.children[0].children;
    std::set<int> commands;
    // A std::function, so that the lambda can call itself for submenus. Only real items are
    // collected, as other kinds have no command to run.
    std::function<void(const controls::MenuTableItem&)> collect = [&](const controls::MenuTableItem& item) {
        if (item.kind == controls::MenuTableItem::kItem) commands.insert(item.command);
        for (const auto& child : item.children) collect(child);
    };
    collect(local);
    // This runs before the Move entry is erased, so the full menu is what is checked.
    for (int command : {kCmdPreview, kCmdFindAlike, kCmdRotateLeft, kCmdRotateRight, kCmdCopyToAlbum, kCmdCopyToFolder,
                        kCmdMoveToAlbum, kCmdMoveToFolder, kCmdRemoveFromAlbum, kCmdDeleteFromDisk, kCmdProperties})
        EXPECT_TRUE(commands.count(command)) << command;
    const auto move = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.text == "&Move Selected"; });
    // Erasing the end iterator is undefined, so the test must stop here if the entry is not found.
    ASSERT_NE(move, items.end());
    items.erase(move);
    // Writes kind, text, command and nested children into one string, with braces marking the
    // depth. Comparing two such strings catches a changed order or nesting too, and a failure
    // prints both menus.
    std::function<std::string(const controls::MenuTableItem&)> layout = [&](const controls::MenuTableItem& item) {
        std::string out = std::to_string(item.kind) + item.text + std::to_string(item.command) + "{";
        for (const auto& child : item.children) out += layout(child);
        return out + "}";
    };
    EXPECT_EQ(layout(local), layout(in_default));
}

// "R" turns every selected picture once, stores and redraws each, and broadcasts once when an
// album holding one of them is online.
TEST(PictureCommandsModel, TurningTheSelection) {
    // Picture 4 is left unselected so that the stored list can show that only the selection was
    // touched.
    PictureCommandsCollection pictures;
    const int a = pictures.Add(1, true), b = pictures.Add(2, true), c = pictures.Add(3, true);
    pictures.Add(4, true);
    FakePictureCommandHost host;
    // Two of the three pictures are in online albums, yet one broadcast is expected: the answers
    // are gathered over the whole selection first.
    host.online_albums = {PictureGuidOf(2), PictureGuidOf(3)};
    PictureCommands commands(&host);
    std::vector<int> redrawn;
    const PictureSelection selection{pictures.get(), {a, b, c}};
    EXPECT_TRUE(commands.OnThumbKeyDown('R', selection, [&](int i) { redrawn.push_back(i); }));
    EXPECT_EQ(redrawn, (std::vector<int>{a, b, c}));
    EXPECT_EQ(host.stored, (std::vector<std::string>{PictureGuidOf(1), PictureGuidOf(2), PictureGuidOf(3)}));
    EXPECT_EQ(host.broadcasts, 1);
    // A quarter turn also swaps the recorded sides, so 1600 x 1200 has a width of 1200 afterwards.
    for (int i : {a, b, c}) {
        EXPECT_EQ(pictures.Row(i)->FI_Rotate.value, 90);
        EXPECT_EQ(pictures.Row(i)->FI_ResX.value, 1200);
    }
    // An unknown key returns false, leaving it for others to handle.
    EXPECT_FALSE(commands.OnThumbKeyDown('X', selection, nullptr));
    // Nothing online: no broadcast.
    host.online_albums.clear();
    // Turning back by -90 takes the rotation from 90 to 0. The broadcast count is still the 1 from
    // the first turn, and a null redraw callback is accepted.
    commands.RotateSelected(selection, -90, nullptr);
    EXPECT_EQ(host.broadcasts, 1);
    EXPECT_EQ(pictures.Row(a)->FI_Rotate.value, 0);
}

// A decode reads a picture's row (its sides and its turn) on its own thread while the user turns
// the picture: it reads the row as it was before or after a turn, whole, never one half-turned.
TEST(PictureCommandsModel, APictureIsTurnedWhileAnotherThreadReadsItsRow) {
    PictureCommandsCollection pictures;
    const int a = pictures.Add(1, true);  // 1600 x 1200
    FakePictureCommandHost host;
    PictureCommands commands(&host);
    // Both loops go on until turns and reads have each reached this number, so neither side can
    // finish before the other has really run.
    constexpr int kRounds = 200;
    std::atomic<int> turns{0}, reads{0}, torn{0};
    std::thread decode([&] {
        while (turns < kRounds || reads < kRounds) {
            CLiveObject* object = nullptr;
            if (!pictures.get()->GetAt(a, &object)) continue;
            // Takes over the reference from GetAt, so the object lives until the end of this pass
            // and is released on every way out.
            const CLiveObjectPtr<CLiveObject> hold(object);
            const CT_FileInfo* row = database::FileInfoOf(object);
            // Rotation and sides must agree: 0 or 180 goes with 1600 x 1200, 90 or 270 with 1200 x
            // 1600. Any other pairing means that parts of two states were read, and is counted as
            // torn.
            const bool upright = (row->FI_Rotate.value / 90) % 2 == 0;
            if (row->FI_ResX.value != (upright ? 1600 : 1200) ||
                row->FI_ResY.value != (upright ? 1200 : 1600))
                ++torn;
            ++reads;
        }
    });
    while (turns < kRounds || reads < kRounds) {
        commands.RotateSelected({pictures.get(), {a}}, 90, nullptr);
        ++turns;
    }
    // Joining first ends all reads, so the checks below see final values.
    decode.join();
    EXPECT_EQ(torn, 0);
    // The number of turns varies from run to run, so only its parity is checked: 200 turns leave
    // the picture upright, 201 leave it on its side.
    EXPECT_EQ(pictures.Row(a)->FI_Rotate.value / 90 % 2 == 0, turns % 2 == 0);
}

// A disk delete that fails is reported, and that file keeps its album links and its place; a
// file whose path is unknown only leaves the view.
TEST(PictureCommandsModel, DeletingFromTheDisk) {
    PictureCommandsCollection pictures;
    const int a = pictures.Add(1, true), b = pictures.Add(2, true), c = pictures.Add(3, true);
    FakePictureCommandHost host;
    // Picture 3 is left out on purpose, to be the file with no known path.
    host.paths = {{PictureGuidOf(1), "/pictures/a.jpg"}, {PictureGuidOf(2), "/pictures/b.jpg"}};
    host.undeletable = {"/pictures/b.jpg"};
    PictureCommands commands(&host);
    // Only the file really deleted is counted: picture 2 fails, and picture 3 leaves the view
    // without a delete.
    EXPECT_EQ(commands.DeleteSelectedFiles({pictures.get(), {a, b, c}}), 1);
    EXPECT_EQ(host.deleted, (std::vector<std::string>{"/pictures/a.jpg"}));
    EXPECT_EQ(host.unlinked, (std::vector<std::string>{PictureGuidOf(1)}));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("/pictures/b.jpg: Permission denied"), std::string::npos);
    EXPECT_EQ(pictures.get()->GetCount(), 1);
    // Picture 2 is still found at the index Add gave it, although picture 1 before it is gone.
    EXPECT_EQ(pictures.get()->FindIndex(GuidKey::FromText(PictureGuidOf(2))), b);
    // No album is online here, so unlike a turn, a delete broadcasts without that condition.
    EXPECT_EQ(host.broadcasts, 1);
}

TEST(PictureCommandsModel, PackagesRunTheirStepAndPicturesDoNot) {
    PictureCommandsCollection pictures;
    // Carries both the type and the name of a package, since running goes by the name and the menu
    // by the type.
    const int package = pictures.Add(1, true, "1000", true, 1600, 1200, "cards.trv");
    const int picture = pictures.Add(2, true, "0001", true, 1600, 1200, "beach.jpg");
    FakePictureCommandHost host;
    host.paths = {{PictureGuidOf(1), "/packages/cards.trv"}};
    PictureCommands commands(&host);
    // The clicked index is passed apart from the selection, which is empty here, so a picture need
    // not be selected to be opened.
    EXPECT_TRUE(commands.RunPackageOf({pictures.get(), {}}, package, "DoubleClick"));
    EXPECT_FALSE(commands.RunPackageOf({pictures.get(), {}}, picture, "DoubleClick"));
    EXPECT_EQ(host.steps, (std::vector<std::string>{"/packages/cards.trv:DoubleClick"}));
    // A package in the selection opens no menu.
    EXPECT_EQ(commands.ChooseMenu({pictures.get(), {package, picture}}), ThumbMenuChoice::kNone);
    // The package stands last in the selection, so looking at the first picture alone would miss
    // it.
    EXPECT_TRUE(commands.HasPackage({pictures.get(), {picture, package}}));
    EXPECT_FALSE(commands.HasPackage({pictures.get(), {picture}}));
}

TEST(PictureCommandsModel, SelectionOwnership) {
    PictureCommandsCollection pictures;
    const int own = pictures.Add(1, true), other = pictures.Add(2, false);
    FakePictureCommandHost host;
    PictureCommands commands(&host);
    EXPECT_TRUE(commands.SelectionOwnedBy({pictures.get(), {own}}, true));
    // A mixed selection is owned by neither side, so a false answer for own does not mean that all
    // of them belong to others.
    EXPECT_FALSE(commands.SelectionOwnedBy({pictures.get(), {own, other}}, true));
    EXPECT_FALSE(commands.SelectionOwnedBy({pictures.get(), {own, other}}, false));
    EXPECT_TRUE(commands.SelectionOwnedBy({pictures.get(), {other}}, false));
    EXPECT_EQ(commands.ChooseMenu({pictures.get(), {own, other}}), ThumbMenuChoice::kMixed);
    // Last means last in the selection's order, not the highest index: own was added first but is
    // listed second.
    EXPECT_EQ(commands.LastSelectedRow({pictures.get(), {other, own}}).row->FI_FileGUI.Value(),
              PictureGuidOf(1));
    // An empty selection gives a null row, which callers must check for.
    EXPECT_EQ(commands.LastSelectedRow({pictures.get(), {}}).row, nullptr);
}

TEST(PictureCommandsModel, RemovingFromTheAlbum) {
    PictureCommandsCollection pictures;
    const int a = pictures.Add(1, true), b = pictures.Add(2, true);
    FakePictureCommandHost host;
    PictureCommands commands(&host);
    // Without an album there is nothing to remove from, so the call leaves both the host and the
    // view alone.
    commands.RemoveSelectedFromAlbum({pictures.get(), {a, b}}, nullptr);
    EXPECT_TRUE(host.removed_from_album.empty());
    CT_AlbumInfo album;
    commands.RemoveSelectedFromAlbum({pictures.get(), {a, b}}, &album);
    // The selection is worked through from its end, so picture 2 is logged before picture 1.
    EXPECT_EQ(host.removed_from_album, (std::vector<std::string>{PictureGuidOf(2), PictureGuidOf(1)}));
    EXPECT_EQ(pictures.get()->GetCount(), 0);
    // The one broadcast covers both pictures; the earlier call without an album added none.
    EXPECT_EQ(host.broadcasts, 1);
}

}  // namespace
}  // namespace mainwnd
