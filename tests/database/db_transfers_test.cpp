// Transfer records and processed actions through the DB functions, on a real database and
// database thread.
#include "database/db_transfers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/live_object.h"
#include "db_social_test_support.h"

namespace {

constexpr const char* kRunning = "D0000000000000000000000000000001";
constexpr const char* kQueued = "D0000000000000000000000000000002";

class TransfersTest : public dbsocial::SocialDBTest {};

// The transfer manager saves what is unfinished, a running download included, when it stops;
// the next start must find every column of it.
TEST_F(TransfersTest, SavedTransfersSurviveARestart) {
    CT_TrafficQueueAndProgress running;
    running.TP_Traffic.SetValue("0001");
    running.TP_DnUploa.SetValue(kRunning);
    running.TP_ToFromU.SetValue("A0000000000000000000000000000001");
    running.TP_QueuedD.SetValue("20240501 10:00:00");
    running.TP_Started.SetValue("20240501 10:00:05");
    running.TP_FileNam.SetValue("beach 'big'.jpg");
    running.TP_FileSiz.value = 4'000'000;
    running.TP_StartFr.value = 65536;
    running.TP_BytesSe.value = 1'048'576;
    ASSERT_EQ(1, DBAddNewTrafficQueueAndProgress(&running));
    CT_TrafficQueueAndProgress queued;
    queued.TP_DnUploa.SetValue(kQueued);
    ASSERT_EQ(1, DBAddNewTrafficQueueAndProgress(&queued));

    // The program ends: the database thread stops and the connection closes.
    g_DBDispatch.Stop();
    g_LiveDB.Disconnect();
    ASSERT_EQ(1, OpenDatabase(dir_.path(), false));
    ASSERT_TRUE(StartDBDispatchers());

    std::unique_ptr<CSelfManagedCollection> transfers(CSelfManagedCollection::Create("Transfers"));
    {
        dbsocial::NoticeRecorder notices(transfers.get());
        ASSERT_EQ(1, DBGetAllTrafficQueueAndProgress(transfers.get()));
        ASSERT_EQ(2, transfers->GetCount());
        EXPECT_EQ(2u, notices.Take().size());  // each addition announced by itself
    }
    EXPECT_EQ(2, CLiveTrafficQueueAndProgressObject::GetInstanceCount());

    CLiveObject* object = nullptr;
    ASSERT_TRUE(transfers->Lookup(GuidKey::FromText(kRunning), &object));
    auto* transfer = dynamic_cast<CLiveTrafficQueueAndProgressObject*>(object);
    ASSERT_NE(nullptr, transfer);
    const CT_TrafficQueueAndProgress* row = transfer->GetData<CT_TrafficQueueAndProgress>();
    ASSERT_NE(nullptr, row);
    EXPECT_EQ("0001", row->TP_Traffic.Value());
    EXPECT_EQ("20240501 10:00:05", row->TP_Started.Value());
    EXPECT_EQ("", row->TP_EndedDa.Value());
    EXPECT_EQ("beach 'big'.jpg", row->TP_FileNam.Value());
    EXPECT_EQ(4'000'000, row->TP_FileSiz.value);
    EXPECT_EQ(65536, row->TP_StartFr.value);
    EXPECT_EQ(1'048'576, row->TP_BytesSe.value);
    object->Release();

    // Requeued at start, the rows are deleted one by one.
    std::string lower = kRunning;
    lower[0] = 'd';
    ASSERT_EQ(1, DBDeleteTrafficQueueAndProgress(lower));
    ASSERT_EQ(1, DBDeleteTrafficQueueAndProgress(""));  // names nothing, deletes nothing
    EXPECT_EQ(1, Count("TrafficQ"));
    transfers.reset();
    EXPECT_EQ(0, CLiveTrafficQueueAndProgressObject::GetInstanceCount());

    std::unique_ptr<CSelfManagedCollection> empty(CSelfManagedCollection::Create("Empty"));
    ASSERT_EQ(1, DBDeleteTrafficQueueAndProgress(kQueued));
    ASSERT_EQ(1, DBGetAllTrafficQueueAndProgress(empty.get()));
    EXPECT_EQ(0, empty->GetCount());

    EXPECT_EQ(0, DBAddNewTrafficQueueAndProgress(nullptr));
    EXPECT_EQ(0, DBGetAllTrafficQueueAndProgress(nullptr));
    BreakTable("TrafficQ");
    EXPECT_EQ(0, DBAddNewTrafficQueueAndProgress(&queued));
    EXPECT_EQ(0, DBGetAllTrafficQueueAndProgress(empty.get()));
}

TEST_F(TransfersTest, ProcessedActions) {
    // Longer than the column's 12 characters: kept whole and found again.
    const std::string long_id = "ACTION-000000000042";
    ASSERT_EQ(1, DBAddProcessedAction("A1"));
    ASSERT_EQ(1, DBAddProcessedAction(long_id));
    ASSERT_EQ(1, DBAddProcessedAction(""));  // nothing to remember
    EXPECT_EQ(2, Count("ProcAct"));

    int flag = -1;
    ASSERT_EQ(1, DBIsProcessedActionInDB(long_id, &flag));
    EXPECT_EQ(1, flag);
    ASSERT_EQ(1, DBIsProcessedActionInDB("A2", &flag));
    EXPECT_EQ(0, flag);
    ASSERT_EQ(1, DBDeleteProcessedAction(long_id));
    ASSERT_EQ(1, DBIsProcessedActionInDB(long_id, &flag));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(0, DBIsProcessedActionInDB("A1", nullptr));

    ASSERT_EQ(1, DBAddProcessedAction("A3"));
    CFStringList list;
    list.Add("earlier");
    ASSERT_EQ(1, DBGetProcessedActions(&list));
    ASSERT_EQ(3, list.GetCount());  // appended after what the list held
    EXPECT_EQ("earlier", list.GetAt(0));
    EXPECT_EQ("A1", list.GetAt(1));
    EXPECT_EQ("A3", list.GetAt(2));

    ASSERT_EQ(1, DBDeleteAllProcessedActions());
    ASSERT_EQ(1, DBGetProcessedActions(&list));
    EXPECT_EQ(3, list.GetCount());
    EXPECT_EQ(0, DBGetProcessedActions(nullptr));

    // A question the database cannot answer is not answered "no".
    BreakTable("ProcAct");
    flag = 1;
    EXPECT_EQ(0, DBIsProcessedActionInDB("A1", &flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(0, DBGetProcessedActions(&list));
    EXPECT_EQ(0, DBAddProcessedAction("A4"));
}

}  // namespace
