/*
 * Covers folder ids kept as file system paths: taking them apart, joining them and building them
 * from text, then listing the subfolders of a real temporary directory.
 */
#include "controls/model/lists/folder_ids.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"

using namespace controls;
namespace fs = std::filesystem;

TEST(FolderIds, PathPartsStandInForItemLists) {
    EXPECT_EQ(FolderIdSize("/"), 0u);
    // The root counts for nothing and neither does the trailing slash, which leaves "home" and
    // "ann".
    EXPECT_EQ(FolderIdSize("/home/ann/"), 2u);
    EXPECT_EQ(FolderIdFirst("/home/ann"), fs::path("/home"));
    EXPECT_EQ(FolderIdFirst("/"), fs::path("/"));
    EXPECT_EQ(FolderIdLast("/home/ann"), "ann");
    EXPECT_EQ(FolderIdLast("/"), "/");
    EXPECT_EQ(FolderIdConcat("/home", "ann/pics"), fs::path("/home/ann/pics"));
    EXPECT_EQ(FolderIdConcat("", "/x"), fs::path("/x"));
    EXPECT_EQ(FolderIdConcat("/x", ""), fs::path("/x"));
    fs::path id;
    // Dot parts are resolved and the trailing slash is dropped; only absolute paths are accepted.
    EXPECT_TRUE(FolderIdFromPath("/a/./b/../c/", &id));
    EXPECT_EQ(id, fs::path("/a/c"));
    EXPECT_FALSE(FolderIdFromPath("relative/x", &id));
    EXPECT_FALSE(FolderIdFromPath("", &id));
    EXPECT_TRUE(FolderIdParts("rel").empty());
}

TEST(FolderIds, SubfoldersOnlyHiddenIncludedUnreadableEmpty) {
    testsupport::TempDir tmp;
    const fs::path root = tmp.path();
    fs::create_directories(root / "b" / "inner");
    fs::create_directories(root / "A");
    fs::create_directories(root / ".hidden");
    fs::create_directories(root / "files");
    std::ofstream(root / "files" / "x.jpg") << "x";
    std::ofstream(root / "top.txt") << "x";
    std::vector<std::string> names;
    ASSERT_TRUE(ListSubfolders(root, &names));
    // The four are A, b, .hidden and files; inner lies one level deeper and top.txt is no folder.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_NE(std::find(names.begin(), names.end(), ".hidden"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "top.txt"), names.end());
    EXPECT_TRUE(HasSubfolders(root / "b"));
    EXPECT_FALSE(HasSubfolders(root / "files"));
    // A failed listing also empties the vector, so the four earlier names must not remain.
    EXPECT_FALSE(ListSubfolders(root / "missing", &names));
    EXPECT_TRUE(names.empty());
    std::vector<std::string> sorted = {"b", "a", "C"};
    SortForUser(&sorted);
    // Only the number of names is checked here, not their order.
    EXPECT_EQ(sorted.size(), 3u);
}
