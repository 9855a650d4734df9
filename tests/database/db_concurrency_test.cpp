// Many threads on one database at once, and a process killed in the middle of a burst of
// writes. Run the first one under ThreadSanitizer as well (-DTARVO_SANITIZE=thread).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/log_window.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "database/thumb_store.h"
#include "db_test_support.h"

extern char** environ;

namespace {

class DBConcurrencyTest : public dbtest::RunningDatabaseTest {};

TEST_F(DBConcurrencyTest, ManyThreadsThroughTheFunctionsTheConnectionAndTheThumbnailStore) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 60;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            CT_Email row;
            for (int i = 0; i < kRounds; ++i) {
                const std::string guid = "T" + std::to_string(t) + "-" + std::to_string(i);
                row.EM_Guid.SetValue(guid);
                row.EM_Name.SetValue("It's thread " + std::to_string(t));
                if (DBSimpleAdd(&row) != 1) failures++;
                if (DBCountDBMatches(&row, &row.EM_Guid, guid) != 1) failures++;
                switch (i % 3) {
                    case 0: {  // directly on the connection, as the scanner threads do
                        CT_LocalPaths path;
                        path.LP_PathGUI.SetValue(guid);
                        path.LP_PathNam.SetValue("/pictures/" + guid + "/");
                        if (g_LiveDB.InsertRow(&path) != 1) failures++;
                        CT_LocalPaths back;
                        if (g_LiveDB.GetRow(&back, &back.LP_PathGUI, guid) != 1 ||
                            back.LP_PathNam.GetValue() != path.LP_PathNam.GetValue())
                            failures++;
                        break;
                    }
                    case 1: {  // the thumbnail store beside it
                        std::vector<std::uint8_t> bytes(2000 + i, static_cast<std::uint8_t>(t));
                        std::vector<std::uint8_t> back;
                        if (ThumbStoreWrite(bytes.data(), bytes.size(), guid, 96, 96, 1, 1, "", "") != 1) failures++;
                        if (ThumbStoreRead(guid, &back) != 1 || back != bytes) failures++;
                        break;
                    }
                    default: {  // a walk over several rows with its own open query
                        auto statement = g_LiveDB.NewStatement();
                        CT_Email read;
                        if (!statement->SelectWhere(&read, &read.EM_Name, row.EM_Name.GetValue())) failures++;
                        int seen = 0;
                        bool end = false;
                        while (statement->FetchRow(&read, &end) && !end) ++seen;
                        if (seen < 1) failures++;
                        break;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(0, failures.load());
    CT_Email row;
    EXPECT_EQ(kThreads * kRounds, DBCountDBMatches(&row, nullptr, ""));
    CT_LocalPaths path;
    EXPECT_EQ(kThreads * ((kRounds + 2) / 3), DBCountDBMatches(&path, nullptr, ""));
    CT_FileGUIDToThumbnail thumb;
    EXPECT_EQ(kThreads * ((kRounds + 1) / 3), DBCountDBMatches(&thumb, nullptr, ""));
}

// Rows posted without waiting, written in one batch by the database thread, are all there
// for the next waiting call, whether it runs in place or behind them.
TEST_F(DBConcurrencyTest, AWaitingCallSeesEveryRowPostedBeforeIt) {
    constexpr int kRows = 200;
    std::vector<CT_Email> rows(kRows);
    std::vector<int> results(kRows, 0);
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < kRows; ++i) {
            rows[i].EM_Guid.SetValue(std::to_string(round) + "-" + std::to_string(i));
            rows[i].EM_Name.SetValue("round " + std::to_string(round));
            ASSERT_TRUE(g_DBDispatch.Post(new CSimpleAddCmd(&rows[i], &results[i])));
        }
        CT_Email probe;
        EXPECT_EQ(kRows, DBCountDBMatches(&probe, &probe.EM_Name, "round " + std::to_string(round)));
        EXPECT_EQ(kRows, static_cast<int>(std::count(results.begin(), results.end(), 1)));
        std::fill(results.begin(), results.end(), 0);
    }
    // And once the queue is empty, calls stop handing over.
    ASSERT_TRUE(DBWaitForQueue());
    const std::uint64_t before = g_DBDispatch.TEST_RunsInPlace();
    CT_Email probe;
    EXPECT_EQ(5 * kRows, DBCountDBMatches(&probe, nullptr, ""));
    EXPECT_EQ(before + 1, g_DBDispatch.TEST_RunsInPlace());
}

// ---------------------------------------------------------------------------------------
// Killed in the middle of a burst.

constexpr const char* kChildFolder = "TARVO_DB_CRASH_CHILD";
// High enough that nothing the child opens before it (the database files) can take it.
constexpr int kReportFd = 100;

// The child's side: adds rows as fast as it can and reports each add whose call returned.
TEST(DBCrashChild, Burst) {
    const char* folder = std::getenv(kChildFolder);
    if (!folder) GTEST_SKIP() << "runs only as the child of DBCrashTest";
    GetLogWnd()->SetSink([](const std::string& text) { std::fputs(text.c_str(), stderr); });
    if (OpenDatabase(folder, true) != 1 || !StartDBDispatchers()) _exit(2);
    CT_Email row;
    CT_Msg message;
    std::vector<std::uint8_t> text(50000, 'x');
    for (int i = 0;; ++i) {
        const std::string key = std::to_string(i);
        row.EM_Guid.SetValue(key);
        row.EM_Address.SetValue("user" + key + "@example.org");
        if (DBSimpleAdd(&row) != 1) _exit(3);
        if (i % 10 == 0) {  // some bigger writes in between, through the other paths
            message.ME_Seq.SetValue(key);
            if (DBSimpleAdd(&message) != 1) _exit(4);
            if (g_LiveDB.WriteBlob(text.data(), text.size(), &message, &message.ME_Txt, &message.ME_Seq, key) != 1)
                _exit(5);
            if (ThumbStoreWrite(text.data(), text.size(), key, 1, 1, 1, 1, "", "") != 1) _exit(6);
        }
        // The adds above ran in place (the queue is empty between them), which is what
        // must hold up here.
        if (i == 20 && g_DBDispatch.TEST_RunsInPlace() == 0) _exit(8);
        const std::string line = key + "\n";
        if (write(kReportFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(7);
    }
}

TEST(DBCrashTest, KilledDuringABurstKeepsEveryReturnedWrite) {
    testsupport::TempDir dir;
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));  // the child keeps only its copy at kReportFd
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back(std::string(kChildFolder) + "=" + dir.path());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=DBCrashChild.Burst";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(0, posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, env.data()));
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);

    // Let it get well into the burst, then kill it without warning.
    std::string reported;
    char buffer[4096];
    int lines = 0;
    while (lines < 400) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        reported.append(buffer, n);
        for (ssize_t k = 0; k < n; ++k) lines += buffer[k] == '\n';
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) reported.append(buffer, n);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;
    ASSERT_GE(lines, 400);

    // Every add whose call had returned is there, and the file is whole.
    const std::string file = dir.path() + "/tarvo.db";
    EXPECT_EQ("ok", dbtest::QueryFile(file, "PRAGMA integrity_check"));
    std::set<long> stored;
    {
        ASSERT_EQ(1, OpenDatabase(dir.path(), false));
        auto statement = g_LiveDB.NewStatement();
        CT_Email row;
        ASSERT_TRUE(statement->SelectAll(&row));
        bool end = false;
        while (statement->FetchRow(&row, &end) && !end) stored.insert(std::stol(row.EM_Guid.GetValue()));
        g_LiveDB.Disconnect();
    }
    long last = -1;
    for (std::size_t pos = 0, next; (next = reported.find('\n', pos)) != std::string::npos; pos = next + 1) {
        last = std::stol(reported.substr(pos, next - pos));
        EXPECT_TRUE(stored.count(last)) << "lost the returned write " << last;
    }
    EXPECT_GE(last, 399);
}

}  // namespace
