// What the transfer host stores of a picture's record, on the real database and its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/live_cmd.h"
#include "core/os_event.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/live_db.h"
#include "services/transfers/transfer_manager.h"
#include "services_test_support.h"
#include "support/test_support.h"

namespace {

using servicestest::Guid;

class TransferHostRowsTest : public servicestest::ServicesTest {};

// The size a download announces is stored alone, on the network thread that heard it: what
// another writer stored in the record between the host's read and its store (the user's
// words about the picture) stays. The database thread is held until the host's store waits
// behind the other writer's work.
TEST_F(TransferHostRowsTest, AnAnnouncedSizeIsStoredWithoutPuttingBackTheRestOfTheRecord) {
    const std::string file = Guid(9);
    CT_FileInfo row;
    row.FI_FileGUI.SetValue(file);
    row.FI_OwnCGui.SetValue(Guid(5));
    row.FI_Name.SetValue("harbour.jpg");
    row.FI_Size.value = 100;
    ASSERT_TRUE(DBAddFile(&row, 0));
    ASSERT_TRUE(DBWaitForQueue());

    core::OsEvent entered, gate;
    ASSERT_TRUE(g_DBDispatch.Post(new CLiveFunctionCmd([&] {
        entered.Set();
        gate.Wait();
        EXPECT_TRUE(g_LiveDB.ExecSQL("UPDATE FileInfo SET FI_Descrip = 'At the harbour' WHERE FI_FileGUI = '" +
                                     file + "'"));
    })));
    entered.Wait();
    services::DefaultTransferHost host(nullptr, nullptr);
    std::atomic<bool> done{false};
    std::thread network([&] {
        host.RecordAnnouncedSize(file, 123456);
        done = true;
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return done.load() || g_DBDispatch.TEST_QueuedCount() >= 2; }, 30000))
        << "the host's store never waited behind the other writer";
    gate.Set();
    network.join();

    CT_FileInfo stored;
    ASSERT_TRUE(DBGetFileInfoAndWait(file, &stored));
    EXPECT_EQ(stored.FI_Size.value, 123456);
    EXPECT_EQ(stored.FI_Descrip.Value(), "At the harbour");
    EXPECT_EQ(stored.FI_Name.Value(), "harbour.jpg");

    // A picture without a record gets none.
    host.RecordAnnouncedSize(Guid(10), 5);
    EXPECT_TRUE(DBGetFileInfoAndWait(Guid(10), &stored));
    EXPECT_EQ(stored.FI_FileGUI.Value(), file) << "the row was left as it was";
}

}  // namespace
