// The workspace's button states, Settings check marks and Download queueing.
#include "mainwnd/model/panes/workspace_buttons.h"

#include <gtest/gtest.h>

// Named, not anonymous: the folder's tests share unity batches.
namespace workspace_buttons_test {

using mainwnd::WorkspaceButtonStates;
using mainwnd::WorkspaceSelectionFacts;

// Checks the workspace's button and menu logic on plain values, without a window or fixture.
// UpdateButtons turns facts about the selection and view into enabled flags, the settings
// functions map between stored values and menu commands, and QueueDownloads reports how many
// pictures a callback accepted. A ButtonCase pairs one set of facts with the three flags that
// vary.
struct ButtonCase {
    const char* name;
    WorkspaceSelectionFacts facts;
    bool find_alike, download, filter;
};

TEST(WorkspaceButtons, EnabledStatesFollowTheSelectionAndTheView) {
    // selected, search results, remote album, "0006" album, public search, online, content album
    const ButtonCase cases[] = {
        {"two remote pictures on search results", {2, true, false, false, true, true, false}, false, true, true},
        {"one search result, signed in", {1, true, false, false, true, true, false}, true, true, true},
        {"nothing selected on search results", {0, true, false, false, true, true, false}, false, false, false},
        {"one picture of a contact's album", {1, false, true, false, true, true, false}, true, true, false},
        {"one picture in a download album", {1, false, false, true, true, true, false}, true, false, true},
        {"one own picture, offline", {1, false, false, false, true, false, false}, false, false, false},
        {"one own picture, public search off", {1, false, false, false, false, true, false}, false, false, false},
        {"one picture of a content album", {1, false, false, false, true, true, true}, false, false, false},
    };
    for (const ButtonCase& c : cases) {
        const WorkspaceButtonStates s = mainwnd::UpdateButtons(c.facts);
        EXPECT_EQ(s.find_alike, c.find_alike) << c.name;
        EXPECT_EQ(s.download, c.download) << c.name;
        EXPECT_EQ(s.filter, c.filter) << c.name;
        // These three stay enabled in every row, even with nothing selected or while offline.
        EXPECT_TRUE(s.search && s.share && s.settings) << c.name;
    }
    EXPECT_TRUE(mainwnd::IsContentAlbumType("1001"));
    EXPECT_FALSE(mainwnd::IsContentAlbumType("0002"));
}

TEST(WorkspaceButtons, SettingsMenuChecksOneItemPerGroup) {
    mainwnd::WorkspaceViewSettings s;
    s.thumb_style = 7;
    s.default_download_size = 1;
    s.default_local_preview = 3;
    s.allow_original = false;
    // The checks come back in group order: style, remote size, local preview. The list has no
    // fourth entry while allow_original is false.
    EXPECT_EQ(mainwnd::SettingsMenuChecks(s),
              (std::vector<int>{mainwnd::kCmdStyleDetail, mainwnd::kCmdRemoteMedium, mainwnd::kCmdLocalOriginal}));
    s.thumb_style = 3;
    s.allow_original = true;
    // Only the style and the flag changed, so the first entry becomes Large, the middle two stay,
    // and the allow-original command is appended last.
    EXPECT_EQ(mainwnd::SettingsMenuChecks(s),
              (std::vector<int>{mainwnd::kCmdStyleLarge, mainwnd::kCmdRemoteMedium, mainwnd::kCmdLocalOriginal,
                                mainwnd::kCmdAllowOriginal}));
    // What the commands store.
    EXPECT_EQ(mainwnd::ThumbStyleOfCommand(mainwnd::kCmdStyleDetail), 7);
    EXPECT_EQ(mainwnd::SortByOfCommand(mainwnd::kCmdSortDescription), 5);
    EXPECT_EQ(mainwnd::LocalPreviewOfCommand(mainwnd::kCmdLocalOriginal), 3);
    EXPECT_EQ(mainwnd::DownloadSizeOfCommand(mainwnd::kCmdRemoteSmall), 0);
    // A command from another group gives -1, because 0 is already a valid size, as the line above
    // shows.
    EXPECT_EQ(mainwnd::DownloadSizeOfCommand(mainwnd::kCmdLocalSmall), -1);
}

TEST(WorkspaceButtons, DownloadCountsOnlyWhatWasQueued) {
    std::vector<std::string> asked;
    auto download = [&](const std::string& guid) {
        asked.push_back(guid);
        // Returning false stands for a picture that was not queued.
        return guid != "own";
    };
    EXPECT_EQ(mainwnd::QueueDownloads({"a", "own", "b"}, download), 2);
    // A refusal does not end the loop: "b" is still asked after "own", in the order given, and the
    // count is 2 of 3.
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "own", "b"}));
    EXPECT_EQ(mainwnd::QueueDownloads({"own"}, download), 0) << "no notice for nothing queued";
    EXPECT_EQ(mainwnd::QueueDownloads({}, download), 0);
}

}  // namespace workspace_buttons_test
