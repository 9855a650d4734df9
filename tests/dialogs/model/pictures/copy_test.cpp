// Copying and moving pictures into a disk folder: the answers to the overwrite question, a
// move that deletes only pictures whose copy is at the target, and copies under free names.
#include "dialogs/model/pictures/copy_rules.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>

#include "dialogs/model/pictures/file_copies.h"
#include "dialogs/model/pictures/scan_worker.h"
#include "support/test_support.h"

namespace copy_test {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class FolderCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        src_ = dir_.path() + "/src/";
        dst_ = dir_.path() + "/dst/";
        fs::create_directories(src_);
        fs::create_directories(dst_);
        WriteFile(src_ + "a.jpg", "AAAA");
        WriteFile(src_ + "b.jpg", "BBBB");
        WriteFile(src_ + "c.jpg", "CCCC");
        WriteFile(dst_ + "b.jpg", "other b");  // another picture of that name
        WriteFile(dst_ + "c.jpg", "CCCC");     // this very picture, copied before
        items_ = {{"A", src_ + "a.jpg"}, {"B", src_ + "b.jpg"}, {"C", src_ + "c.jpg"}, {"D", src_ + "gone.jpg"}};
    }
    testsupport::TempDir dir_;
    std::string src_, dst_;
    std::vector<dialogs::FolderCopyItem> items_;
};

TEST_F(FolderCopyTest, AnswersDecideWhatIsCopied) {
    EXPECT_TRUE(dialogs::AnyFolderTargetExists(items_, dst_));
    struct Case {
        int answer;
        std::vector<std::string> at_target, skipped;
        std::string b_at_target;
    } cases[] = {
        {dialogs::kOverwriteYes, {"A", "B", "C"}, {"D"}, "BBBB"},
        {dialogs::kOverwriteNo, {"A", "C"}, {"B", "D"}, "other b"},
        {dialogs::kOverwriteCancel, {}, {}, "other b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        WriteFile(dst_ + "b.jpg", "other b");
        fs::remove(dst_ + "a.jpg");
        const dialogs::FolderCopyResult r = dialogs::CopyFilesToFolder(items_, dst_, c.answer);
        EXPECT_EQ(c.at_target, r.at_target);
        EXPECT_EQ(c.skipped, r.skipped);
        EXPECT_TRUE(r.failed.empty());
        EXPECT_EQ(c.b_at_target, ReadFile(dst_ + "b.jpg"));
        EXPECT_EQ(c.answer != dialogs::kOverwriteCancel, fs::exists(dst_ + "a.jpg"));
    }
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(dst_)) EXPECT_NE('.', entry.path().filename().string()[0]);
}

TEST_F(FolderCopyTest, MoveWithNoKeepsTheSkippedAndTheFailed) {
    std::vector<std::string> removed;
    auto remove = [&](const std::string& guid) {
        removed.push_back(guid);
        return guid != "C";  // C cannot be deleted: it is reported, not lost
    };
    const dialogs::FolderCopyResult r = dialogs::MoveFilesToFolder(items_, dst_, dialogs::kOverwriteNo, remove);
    EXPECT_EQ((std::vector<std::string>{"A", "C"}), removed);
    EXPECT_EQ((std::vector<std::string>{"A"}), r.at_target);
    EXPECT_EQ((std::vector<std::string>{"C"}), r.failed);
    EXPECT_TRUE(fs::exists(src_ + "b.jpg"));

    // Into a folder that cannot be written nothing is removed.
    removed.clear();
    const dialogs::FolderCopyResult none =
        dialogs::MoveFilesToFolder(items_, dir_.path() + "/missing/", dialogs::kOverwriteYes, remove);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), none.failed);
}

TEST_F(FolderCopyTest, CopiesIntoAnAlbumFolderReuseOnlyTheSameFile) {
    // Two cards, two pictures called b.jpg: both are kept; the same picture again is reused.
    std::string first, second, again;
    ASSERT_TRUE(dialogs::CopyIntoFolder(src_ + "b.jpg", dst_, &first));
    EXPECT_EQ(dst_ + "b (2).jpg", first);
    EXPECT_EQ("other b", ReadFile(dst_ + "b.jpg"));
    ASSERT_TRUE(dialogs::CopyIntoFolder(src_ + "b.jpg", dst_, &again));
    EXPECT_EQ(first, again);
    ASSERT_TRUE(dialogs::CopyIntoFolder(src_ + "c.jpg", dst_, &second));
    EXPECT_EQ(dst_ + "c.jpg", second);
    EXPECT_FALSE(dialogs::CopyIntoFolder(src_ + "gone.jpg", dst_, &second));
}

// A hidden copy file in `folder`, last written `age_seconds` ago.
std::string Leftover(const std::string& folder, const std::string& name, int age_seconds) {
    const std::string path = folder + name;
    WriteFile(path, "half a picture");
    const timespec times[2] = {{time(nullptr) - age_seconds, 0}, {time(nullptr) - age_seconds, 0}};
    EXPECT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    return path;
}

TEST_F(FolderCopyTest, WhatKilledCopiesLeftGoesAndCopiesInProgressStay) {
    const int old = dialogs::kStaleCopySeconds + 5;
    const std::string killed = Leftover(dst_, ".tarvo-copy-AAAAAA", old);
    const std::string writing = Leftover(dst_, ".tarvo-copy-BBBBBB", 0);  // just begun
    const std::string stalled = Leftover(dst_, ".tarvo-copy-CCCCCC", old);
    const int held = open(stalled.c_str(), O_RDONLY);  // its copy is still at work, holding its lock
    ASSERT_EQ(0, flock(held, LOCK_EX));
    const std::string other = Leftover(dst_, ".hidden-of-someone-else", old);
    fs::create_symlink(other, dst_ + ".tarvo-copy-DDDDDD");

    dialogs::CopyFilesToFolder({items_[0]}, dst_, dialogs::kOverwriteNo);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(writing));
    EXPECT_TRUE(fs::exists(stalled));
    EXPECT_TRUE(fs::exists(other)) << "a link is never followed";
    EXPECT_TRUE(fs::is_symlink(dst_ + ".tarvo-copy-DDDDDD"));
    EXPECT_EQ("AAAA", ReadFile(dst_ + "a.jpg"));

    // Its copy gone without finishing, the file is a leftover like the others.
    close(held);
    EXPECT_EQ(1, dialogs::RemoveStaleCopies(dst_));
    EXPECT_FALSE(fs::exists(stalled));
    EXPECT_TRUE(fs::exists(writing));
}

}  // namespace copy_test
