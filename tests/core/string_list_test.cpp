#include "core/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cache_string_to_ptr.h"
#include "core/log_window.h"

TEST(CFStringList, ReadsLikeAnArrayOfAtLeastAThousandStrings) {
    CGuidList list;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAt(0), "");
    EXPECT_EQ(list.GetAt(999), "");

    // Outside the array: empty, and the mistake shows in the log.
    EXPECT_EQ(list.GetAt(1000), "");
    EXPECT_EQ(list.GetAt(-1), "");
    EXPECT_NE(GetLogWnd()->Text().find("CFStringList::GetAt: index -1 is outside the list"),
              std::string::npos);

    for (int i = 0; i < 1001; ++i) ASSERT_EQ(list.Add("item" + std::to_string(i)), 1);
    EXPECT_EQ(list.GetCount(), 1001);
    EXPECT_EQ(list.GetAt(0), "item0");
    EXPECT_EQ(list.GetAt(1000), "item1000");
    EXPECT_EQ(list.GetAt(1001), "");
}

namespace {

// Counts destructions so that ownership mistakes show as wrong numbers.
struct Row {
    explicit Row(int* deleted, int id = 0) : deleted(deleted), id(id) {}
    virtual ~Row() { ++*deleted; }
    int* deleted;
    int id;
};

}  // namespace

TEST(CFilePtrList, OwnsItsRowsAndIterates) {
    int deleted = 0;
    {
        CFilePtrList<Row> list;
        EXPECT_FALSE(list.SetAt("a.jpg", std::make_unique<Row>(&deleted)));  // before Create
        EXPECT_EQ(deleted, 1);
        list.RemoveAll();  // no map yet: nothing happens
        EXPECT_FALSE(list.GetStartPosition());

        ASSERT_TRUE(list.Create());
        EXPECT_FALSE(list.GetStartPosition()) << "empty";
        EXPECT_FALSE(list.SetAt("a.jpg", nullptr));
        EXPECT_TRUE(list.SetAt("a.jpg", std::make_unique<Row>(&deleted, 1)));
        EXPECT_TRUE(list.SetAt("b.jpg", std::make_unique<Row>(&deleted, 2)));
        EXPECT_TRUE(list.SetAt("A.jpg", std::make_unique<Row>(&deleted, 3)));  // names are case-sensitive
        EXPECT_TRUE(list.SetAt("a.jpg", std::make_unique<Row>(&deleted, 4)));  // replaces and deletes 1
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(list.Lookup("a.jpg")->id, 4);
        EXPECT_EQ(list.Lookup("missing.jpg"), nullptr);

        std::vector<std::string> names;
        std::string name;
        Row* row = nullptr;
        ASSERT_TRUE(list.GetStartPosition());
        while (list.GetNext(&name, &row)) names.push_back(name + "=" + std::to_string(row->id));
        EXPECT_EQ(names, (std::vector<std::string>{"A.jpg=3", "a.jpg=4", "b.jpg=2"}));
        EXPECT_FALSE(list.GetNext(&name, &row)) << "after the last association";

        list.RemoveAll();
        EXPECT_EQ(deleted, 5);
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_TRUE(list.SetAt("c.jpg", std::make_unique<Row>(&deleted, 5)));  // reusable after RemoveAll
    }
    EXPECT_EQ(deleted, 6) << "the destructor deletes what is left";
}

TEST(CCacheStringToPtr, OwnsItsRecordsAndReplacingDeletesTheOldOne) {
    struct Cache : CCacheStringToPtr<Row> {
        int delete_all_calls = 0;
        void DeleteAll() override {
            ++delete_all_calls;
            CCacheStringToPtr<Row>::DeleteAll();
        }
    };
    int deleted = 0;
    {
        Cache cache;
        EXPECT_EQ(cache.SetAt("K1", std::make_unique<Row>(&deleted, 1)), 1);
        EXPECT_EQ(cache.SetAt("K2", std::make_unique<Row>(&deleted, 2)), 1);
        EXPECT_EQ(cache.SetAt("K1", std::make_unique<Row>(&deleted, 3)), 1);
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(cache.Lookup("K1")->id, 3);
        EXPECT_EQ(cache.Lookup("k1"), nullptr);
        EXPECT_EQ(cache.SetAt("K3", nullptr), 0);
        EXPECT_EQ(cache.GetCount(), 2);

        int sum = 0;
        for (const auto& [key, row] : cache) sum += row->id;
        EXPECT_EQ(sum, 5);

        EXPECT_TRUE(cache.RemoveKey("K2"));
        EXPECT_FALSE(cache.RemoveKey("K2"));
        EXPECT_EQ(deleted, 2);

        cache.DeleteAll();
        EXPECT_EQ(deleted, 3);
        EXPECT_TRUE(cache.IsEmpty());
        cache.SetAt("K4", std::make_unique<Row>(&deleted, 4));
    }
    EXPECT_EQ(deleted, 4);
}
