// Fetching and checking an update package from a loopback HTTPS server, with a key made here.
#include "dialogs/model/account/auto_update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "net/net_interfaces.h"
#include "update_server_test_support.h"

namespace auto_update_net_test {

namespace fs = std::filesystem;

// Asks for a cancel as soon as any byte has arrived, which stops a download that has begun, not
// one that never started. The flag is atomic, so the two callbacks may run on different threads.
class CancelAfterFirst : public IDownloadProgressCallback {
  public:
    void OnProgress(std::int64_t done, std::int64_t) override {
        if (done > 0) cancel_ = true;
    }
    bool IsCancelled() override { return cancel_.load(); }

  private:
    std::atomic<bool> cancel_{false};
};

class UpdateDownload : public update_test::SignedUpdateTest {
  protected:
    // The packages in the private temporary folder.
    std::vector<std::string> Packages() const {
        std::vector<std::string> names;
        // Looks exactly one level down, since each package lies in a subfolder of the temporary
        // folder. Files of any kind are listed, so an empty result also rules out a stray
        // signature file there.
        for (const auto& dir : fs::directory_iterator(tmp_.path())) {
            if (!dir.is_directory()) continue;
            for (const auto& f : fs::directory_iterator(dir.path())) names.push_back(f.path().filename().string());
        }
        return names;
    }
};

// Follows a good package from download to cleanup: the name keeps the URL's last segment behind a
// "tav" prefix, the size matches, and the folder gives the group no rights.
TEST_F(UpdateDownload, AVerifiedPackageIsKeptUnderThePrivateFolder) {
    std::string path;
    ASSERT_EQ(dialogs::DownloadVerifiedUpdate(Url(), public_key_, nullptr, &path), TNC_OK);
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 3), "tav");
    EXPECT_TRUE(path.ends_with(".tarvo-setup.deb"));
    EXPECT_EQ(fs::file_size(path), package_.size());
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::group_all, fs::perms::none);
    // The next offer clears it away, and nothing that is not a package.
    const fs::path other = fs::path(path).parent_path() / "unrelated.txt";
    // Placed beside the package, so the count of 1 below shows that the cleanup goes by file and
    // does not empty the folder.
    std::ofstream(other) << "x";
    EXPECT_EQ(dialogs::RemoveUpdateLeftovers(), 1);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(other));
}

// Whatever makes the check fail, the result is the same: TNC_SecurityError, no path handed out and
// no file left behind.
TEST_F(UpdateDownload, EveryRefusedPackageIsDeleted) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string key;
    } cases[] = {
        {"tampered", [this] { served_package_ = package_ + "!"; }, public_key_},
        {"signature 404", [this] { signature_missing_ = true; }, public_key_},
        {"short signature", [this] { served_signature_ = signature_.substr(0, signature_.size() / 2); }, public_key_},
        {"no key", [] {}, ""},
    };
    for (const Case& c : cases) {
        // All cases share one fixture and server, so the previous case's changes have to be undone
        // before the next is arranged.
        served_package_.clear();
        served_signature_.clear();
        signature_missing_ = false;
        c.arrange();
        std::string path;
        EXPECT_EQ(dialogs::DownloadVerifiedUpdate(Url(), c.key, nullptr, &path), TNC_SecurityError) << c.what;
        EXPECT_TRUE(path.empty()) << c.what;
        EXPECT_TRUE(Packages().empty()) << c.what;
    }
}

TEST_F(UpdateDownload, CancelAndFailedDownloadsLeaveNoFile) {
    // 8 << 20 is 8388608 bytes, large enough that the first progress report should come well
    // before the end.
    package_ = std::string(8 << 20, 'q');
    CancelAfterFirst cancel;
    std::string path;
    EXPECT_EQ(dialogs::DownloadVerifiedUpdate(Url(), public_key_, &cancel, &path), TNC_Aborted);
    EXPECT_TRUE(Packages().empty());
    // A missing package is a server error, not a security error: there is nothing to check yet.
    EXPECT_EQ(dialogs::DownloadVerifiedUpdate(server_->BaseUrl() + "/missing.deb", public_key_, nullptr, &path),
              TNC_ServerError);
    EXPECT_TRUE(Packages().empty());
}

// The name is the temporary path, a dot and the last URL segment. An empty segment becomes
// "update", and a backslash separates like a slash, so "..\..\x.deb" yields only "x.deb" and
// cannot lead out of the folder.
TEST(UpdateFileName, TakesTheUrlsLastSegment) {
    EXPECT_EQ(dialogs::UpdateFileName("/t/tavABC123", "https://h/a/b/setup.deb"), "/t/tavABC123.setup.deb");
    EXPECT_EQ(dialogs::UpdateFileName("/t/tavABC123", "setup.deb"), "/t/tavABC123.setup.deb");
    EXPECT_EQ(dialogs::UpdateFileName("/t/tavABC123", "https://h/a/"), "/t/tavABC123.update");
    EXPECT_EQ(dialogs::UpdateFileName("/t/tavABC123", "https://h/..\\..\\x.deb"), "/t/tavABC123.x.deb");
}

}  // namespace auto_update_net_test
