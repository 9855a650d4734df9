/*
 * Checks how the cost of work done for unverified senders is charged against budgets per address,
 * per id and for the whole, which refill with time. The table tests pass the time into Charge, so
 * they cover refilling without sleeping. The scope test goes through the program's shared table
 * instead, where the scope object decides who pays, and so has to install its limits and reset
 * them at the end. The last test bounds the log lines that refusals may write.
 */
#include "net/stranger_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using std::chrono::seconds;

// Steps against one table with small budgets: each charge names its address, its id and when.
TEST(StrangerBudget, AddressIdAndWholeEachBoundWhatSendersSpend) {
    CStrangerBudget::Limits limits;
    limits.per_address = 10;
    limits.per_id = 6;
    limits.in_all = 30;
    limits.remembered = 8;
    CStrangerBudget budget(limits);
    const auto start = CStrangerBudget::Clock::time_point{} + std::chrono::hours(1);
    struct Step {
        const char* why;
        const char* address;
        const char* id;
        int cost;
        int at;  // seconds after start
        bool paid;
    };
    // The steps build on each other, and a refused charge takes nothing. The paid costs 4, 6, 6, 5
    // and 6 come to 27 of 30, so f is refused 4. At 30 seconds x1 has regained 3 of the 4 it spent
    // and has 5 left, as has address a, so a cost of 5 passes and 1 more does not.
    const Step steps[] = {
        {"within every budget", "a", "x1", 4, 0, true},
        {"the id has 2 left", "a", "x1", 3, 0, false},
        {"another id of the address", "a", "x2", 6, 0, true},
        {"the address has nothing left", "a", "x3", 1, 0, false},
        {"another address", "b", "x3", 6, 0, true},
        {"", "c", "ab", 5, 0, true},
        {"an id is one id in any letter case", "d", "AB", 2, 0, false},
        {"", "e", "x4", 6, 0, true},
        {"the whole has 3 left", "f", "x5", 4, 0, false},
        {"a cost no budget ever pays", "g", "x6", 30, 0, false},
        {"after half a minute half of each came back", "a", "x1", 5, 30, true},
        {"but no more", "a", "x1", 1, 30, false},
        {"after a minute and a half everything", "a", "x1", 6, 90, true},
        {"a charge of nothing is always paid", "a", "x1", 0, 90, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        EXPECT_EQ(budget.Charge(step.address, step.id, step.cost, start + seconds(step.at)), step.paid);
    }
}

TEST(StrangerBudget, ContactsHaveAWholeOfTheirOwn) {
    CStrangerBudget::Limits limits;
    limits.per_address = 100;
    limits.per_id = 100;
    limits.in_all = 10;
    CStrangerBudget budget(limits);
    const auto now = CStrangerBudget::Clock::time_point{} + std::chrono::hours(1);
    EXPECT_TRUE(budget.Charge("a", "1", 10, now));
    EXPECT_FALSE(budget.Charge("b", "2", 1, now)) << "the strangers' whole is spent";
    EXPECT_TRUE(budget.Charge("b", "3", 10, now, /*contact=*/true)) << "a contact's is not";
}

TEST(StrangerBudget, TracksABoundedNumberOfSenders) {
    CStrangerBudget::Limits limits;
    limits.per_address = 5;
    limits.per_id = 5;
    limits.in_all = 1000;
    limits.remembered = 3;
    CStrangerBudget budget(limits);
    const auto start = CStrangerBudget::Clock::time_point{} + std::chrono::hours(1);
    // Fills the three remembered places with addresses that have spent their whole budget, so a
    // fourth finds no place until they have refilled.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget.Charge("a" + std::to_string(i), "", 5, start));
    EXPECT_FALSE(budget.Charge("new", "", 1, start)) << "every place holds a budget still spending";
    EXPECT_TRUE(budget.Charge("new", "", 1, start + seconds(61))) << "refilled ones are forgotten first";
    // Whether a0 is still remembered or starts afresh, it has at most 5 to spend, so the two
    // charges cannot both pass.
    EXPECT_FALSE(budget.Charge("a0", "", 5, start + seconds(61)) && budget.Charge("a0", "", 1, start + seconds(61)));
}

// Outside a request's scope, and for a verified sender, nothing is charged; a scope charges
// the program's table and ends with its life.
TEST(StrangerBudget, TheScopeNamesWhoPays) {
    CStrangerBudget::Limits limits;
    limits.per_address = 5;
    limits.per_id = 5;
    limits.in_all = 5;
    TEST_ResetStrangerBudget(limits);
    EXPECT_TRUE(ChargeStrangerWork(100));
    {
        const StrangerWorkScope verified("a", "1", true);
        EXPECT_TRUE(ChargeStrangerWork(100));
    }
    {
        const StrangerWorkScope stranger("a", "1", false);
        EXPECT_TRUE(ChargeStrangerWork(5));
        EXPECT_FALSE(ChargeStrangerWork(1));
    }
    // The stranger's 5 are spent, yet this passes because the scope has ended and nobody is
    // charged.
    EXPECT_TRUE(ChargeStrangerWork(1));
    EXPECT_EQ(PeerRequestCost(100), kCostRequest);
    // 64 KiB adds 16 to the base cost, one for every 4 KiB, while 100 bytes add nothing.
    EXPECT_EQ(PeerRequestCost(64 * 1024), kCostRequest + 16);
    EXPECT_EQ(PeerPictureCost(0, 0), kCostPicture) << "the original";
    EXPECT_EQ(PeerPictureCost(160, 120), 1) << "a thumbnail";
    EXPECT_EQ(PeerPictureCost(640, 480), 5);
    // The product of these sides, ten thousand million, does not fit in 32 bits; the cost must
    // still stop at kCostPicture.
    EXPECT_EQ(PeerPictureCost(100000, 100000), kCostPicture);
    TEST_ResetStrangerBudget();
}

// A flood of refusals writes a few log lines a minute, not one each.
TEST(StrangerBudget, RefusalsWriteAFewLogLinesAMinute) {
    int written = 0;
    int unwritten = 0;
    for (int i = 0; i < 1000; ++i) written += StrangerLogLine(&unwritten) ? 1 : 0;
    EXPECT_GT(written, 0);
    EXPECT_LE(written, kStrangerLogLines);
}

}  // namespace
