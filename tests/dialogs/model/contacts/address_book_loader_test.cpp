#include "dialogs/model/contacts/address_book_loader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "dialogs/model/contacts/address_book_files.h"
#include "platform/ui_dispatch.h"
#include "test_support.h"

namespace address_book_loader_test {

using dialogs::contacts::CAddressBookLoader;

std::vector<std::string> Keys(const services::AddressBookMap& map) {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : map) keys.push_back(key);
    return keys;
}

// The picker's side of a read: what reached the UI thread, in order.
struct Picker {
    platform::QueueUiDispatcher ui;
    std::vector<CAddressBookLoader::Books> got;

    Picker() { platform::SetUiDispatcher(&ui); }
    ~Picker() { platform::SetUiDispatcher(nullptr); }
    void Ask(CAddressBookLoader& loader, std::vector<std::string> files) {
        loader.Load(std::move(files), [this](CAddressBookLoader::Books books) { got.push_back(std::move(books)); });
    }
    bool WaitFor(std::size_t answers) {
        for (int i = 0; i < 500 && got.size() < answers; ++i) ui.WaitAndDrain(20);
        return got.size() == answers;
    }
};

TEST(AddressBookLoader, ReadsOnItsOwnThreadAndAgainOnlyOnceTheFilesChanged) {
    testsupport::TempDir dir;
    const std::string vcf = dir.File("a.vcf"), csv = dir.File("b.csv");
    ASSERT_TRUE(testsupport::WriteFile(vcf, "BEGIN:VCARD\nFN:Ann\nEMAIL:ann@x.org\nEND:VCARD\n"));
    ASSERT_TRUE(testsupport::WriteFile(csv, "Name,Email\nBo,bo@x.org\n"));

    // Made first and ended last: the loader's thread is joined while the dispatcher it posts
    // to still stands.
    Picker picker;
    // The reader waits until the test lets it go, as a large book keeps it busy.
    std::mutex mutex;
    std::condition_variable cv;
    bool go = false;
    std::thread::id reader_thread;
    CAddressBookLoader loader([&](const std::vector<std::string>& files, services::AddressBookMap* out) {
        {
            std::unique_lock<std::mutex> hold(mutex);
            cv.wait(hold, [&] { return go; });
            reader_thread = std::this_thread::get_id();
        }
        return dialogs::contacts::ReadAddressBookFiles(files, out);
    });
    picker.Ask(loader, {vcf});
    // The caller was not held, and nothing is handed over before the read ends.
    picker.ui.WaitAndDrain(50);
    EXPECT_TRUE(picker.got.empty());
    {
        std::lock_guard<std::mutex> hold(mutex);
        go = true;
    }
    cv.notify_all();
    ASSERT_TRUE(picker.WaitFor(1));
    EXPECT_TRUE(picker.got[0].found);
    EXPECT_EQ(Keys(picker.got[0].entries), std::vector<std::string>{"ann@x.org"});
    EXPECT_NE(reader_thread, std::this_thread::get_id());

    // The same unchanged file: answered from the last read.
    picker.Ask(loader, {vcf});
    ASSERT_TRUE(picker.WaitFor(2));
    EXPECT_EQ(Keys(picker.got[1].entries), std::vector<std::string>{"ann@x.org"});
    EXPECT_EQ(loader.Reads(), 1);

    // Another list is read; so is a file rewritten since.
    picker.Ask(loader, {vcf, csv});
    ASSERT_TRUE(picker.WaitFor(3));
    EXPECT_EQ(Keys(picker.got[2].entries), (std::vector<std::string>{"ann@x.org", "bo@x.org"}));
    ASSERT_TRUE(testsupport::WriteFile(csv, "Name,Email\nBo,bo@x.org\nCy,cy@x.org\n"));
    picker.Ask(loader, {vcf, csv});
    picker.Ask(loader, {vcf, csv});
    ASSERT_TRUE(picker.WaitFor(5));
    EXPECT_EQ(Keys(picker.got[4].entries), (std::vector<std::string>{"ann@x.org", "bo@x.org", "cy@x.org"}));
    EXPECT_EQ(loader.Reads(), 3);

    // A file that went away is read again too (and is then simply not there).
    std::filesystem::remove(csv);
    picker.Ask(loader, {vcf, csv});
    ASSERT_TRUE(picker.WaitFor(6));
    EXPECT_EQ(Keys(picker.got[5].entries), std::vector<std::string>{"ann@x.org"});
    EXPECT_EQ(loader.Reads(), 4);
}

}  // namespace address_book_loader_test
