// Shared pieces of the contact, group, inbox, invitation, history and transfer tests: a
// profile database with its database thread running, a way to make a table's statements
// fail, and a recorder of a collection's notices.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/arg_list.h"
#include "core/listener_queue.h"
#include "core/live_collection.h"
#include "database/db_dispatch.h"
#include "db_test_support.h"

namespace dbsocial {

// Two members' GUIDs the contact and group tests share.
inline constexpr const char* kAnna = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";
inline constexpr const char* kBert = "11111111222233334444555555555555";

class SocialDBTest : public dbtest::RunningDatabaseTest {
  protected:
    // From now on every statement on the table fails (as on a damaged database).
    static void BreakTable(const std::string& table) { ASSERT_TRUE(g_LiveDB.ExecSQL("DROP TABLE " + table)); }

    // Column 1 of the first row of a query on the file itself.
    std::string Query(const std::string& sql) const { return dbtest::QueryFile(DatabaseFile(), sql); }
    int Count(const std::string& table_and_condition) const {
        return std::stoi("0" + Query("SELECT COUNT(*) FROM " + table_and_condition));
    }
};

// Records every notice a collection fires, as a view subscribed to it receives them.
class NoticeRecorder {
  public:
    explicit NoticeRecorder(CLiveCollection* collection) : collection_(collection) {
        id_ = collection_->SubscribeQueue(&queue_, 1, 0);
    }
    ~NoticeRecorder() { collection_->Unsubscribe(id_); }
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;
    // Every notice fired so far, each as its list of values.
    std::vector<std::vector<std::intptr_t>> Take() {
        std::vector<std::vector<std::intptr_t>> notices;
        unsigned msg = 0;
        ArgList note;
        while (queue_.Wait(&msg, &note, 0)) {
            ArgListRef list(collection_->PopArgList(id_));
            if (!list) continue;
            std::vector<std::intptr_t> values;
            for (std::size_t i = 0; i < list->GetCount(); ++i) values.push_back((*list)[i]);
            notices.push_back(values);
        }
        return notices;
    }

  private:
    CLiveCollection* collection_;
    CLiveListenerQueue queue_;
    int id_ = 0;
};

}  // namespace dbsocial
