/*
 * Drives the application object through start, user switch, hand-over from a second instance,
 * migration of old settings and exit, with the subsystems replaced by recorders that note each
 * call by name. A test usually sets the profiles to choose and the steps to fail, runs
 * InitInstance, and then compares the recorded calls, the error texts and the settings files
 * written below a temporary home. Restarts are played by ending one application and making another
 * over the same home. In between, the registry cache is dropped so that the next one reads the
 * files. The last test leaves the recorders and uses the real network core for its keys.
 */
#include "app/tarvo_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "core/log_window.h"
#include "core/string_table.h"
#include "platform/registry.h"
#include "platform/secret_store.h"
#include "platform/ui_dispatch.h"
#include "platform/xdg.h"
#include "app/net_core_seam.h"
#include "app_test_support.h"
#include "support/test_support.h"

namespace {

// The same identifier appears in two spellings: database folders carry it in upper case as here,
// while the settings file and the key folder are named in lower case, which is why the paths below
// spell it out again.
const char kId[] = "0123456789ABCDEF0123456789ABCDEF";

// Both members live for the whole test, so several applications made in turn share one home and
// one recorder. Recorded calls pile up across them, and a test that looks at a single phase clears
// seams_.calls first.
class TarvoAppTest : public ::testing::Test {
protected:
    settings::Environment Env() { return testsupport::TestEnvironment(home_); }
    // The last argument is the secret store. These tests run without one, and only the password
    // migration test passes its own.
    std::unique_ptr<CTarvoApp> MakeApp() { return std::make_unique<CTarvoApp>(seams_.Seams(), Env(), nullptr); }
    std::string UserFile() { return home_.config() + "/Qarn/Tarvo/1.5/" + std::string("0123456789abcdef0123456789abcdef") + ".reg"; }

    testsupport::ScopedHome home_;
    RecordingSeams seams_;
};

// The steps of opening a user, in the order they must be recorded. Later steps build on earlier
// ones: the database is opened before its dispatchers start, and both come before the collections.
// A new step in the start has to be added here at its exact place.
const std::vector<std::string> kUserStart = {
    "PushUserNetConfig",          "OpenDatabase",
    "StartDBDispatchers",         "StartImageDispatchers",
    "CreateGlobalCollections",    "CreateImageCaches",
    "StartWatchedFolderDispatch", "LoadThumbStyle",
    "ResetContactsOffline",       "CreateBuiltInAlbums",
    "ScanShippingPackages",       "StartServerResponseHandler",
    "StartClientResponseHandler", "InitRemotePullRegistry",
    "StartAppEventWorker",        "StartTransferManager",
    "InitBlockedContactCache",
};

// The steps of closing a user. This is not the start list reversed: network and service work ends
// first, then the database queue is waited for while its dispatchers still run, and the database
// is closed only after the collections and image caches are gone. "SetAutostart on" is the result
// for a profile that did not turn the option off.
const std::vector<std::string> kUserStop = {
    "WaitForPendingPictureWork", "AbortNetConnections",    "StopPeerTransports", "StopIdleTracking",   "StopServiceThreads",
    "StopAvatarDownloads",       "ShutdownRemotePullPools", "DBWaitForQueue",    "FlushImageDispatch",
    "DeregisterWatchedFolderNotifications", "FlushWatchedFolderQueue", "StopImageDispatchers",   "RunWhileDispatching", "StopDBDispatchers",
    "StopWatchedFolderDispatch", "CloseAllOpenAlbums",     "ReleaseUserCollections", "DestroyGlobalCollections",
    "DeleteImageCaches",         "SetAutostart on",        "CloseDatabase",          "SaveUserNetConfig",
};

}  // namespace

TEST_F(TarvoAppTest, StartsAndStopsInOrder) {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(""));
    // Whole lists are compared, so a missing, added or moved call fails the test. GenerateKeyPair
    // and the ignored folder preset are expected because this is the profile's first start; a
    // later start makes neither call.
    std::vector<std::string> expected = {"StartNetCore", "MenuXPInstallHook", "ChooseUserProfile",
                                         "GenerateKeyPair"};
    expected.insert(expected.end(), kUserStart.begin(), kUserStart.end());
    expected.push_back("AddIgnoredFolder /usr/");
    expected.push_back("StartIdleTracking");
    expected.push_back("CreateMainFrame");
    EXPECT_EQ(seams_.calls, expected);
    EXPECT_TRUE(app->user_open());
    EXPECT_TRUE(seams_.frame_placement.empty()) << "no stored position: maximised";

    seams_.calls.clear();
    EXPECT_EQ(app->ExitInstance(), 0);
    // The user's steps come first and those of the process after them. A start that never opened a
    // user runs the second group alone, as the cancelled profile choice below shows.
    expected = kUserStop;
    expected.insert(expected.end(),
                    {"MenuXPUninstall", "DeleteHostedUploadPool", "StopNetCore", "DeletePackageManager"});
    EXPECT_EQ(seams_.calls, expected);
    EXPECT_FALSE(app->user_open());
}

// A network thread is waiting for the window thread (a directory answer asking about an update)
// when the program exits, and the core's stop joins that thread: the exit cancels the wait first,
// so the join ends instead of hanging. The deadline only ends a failing run.
TEST_F(TarvoAppTest, TheExitCancelsAWaitForTheWindowBeforeItJoinsTheNetwork) {
    platform::QueueUiDispatcher ui;  // this thread is the window thread; nothing drains it during the exit
    platform::SetUiDispatcher(&ui);
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(""));
    bool asked = false;
    std::promise<bool> answered;
    std::future<bool> answer = answered.get_future();
    // RunOnUiThread blocks the calling thread until the window thread has run the task or the wait
    // is cancelled, and returns true only when the task ran. It does not matter whether this
    // thread begins to wait before or after the exit starts, since the exit also cancels waits
    // asked for later.
    std::thread directory([&] { answered.set_value(platform::RunOnUiThread([&] { asked = true; })); });
    bool joined = false;
    // The hook runs in the place where the real core would join its threads. It waits for the
    // answer with a limit instead of joining, so a wait that was not cancelled is reported as
    // joined == false and the test does not hang.
    seams_.on_stop_net_core = [&] {
        joined = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    };
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_TRUE(joined) << "the network's thread was still waiting for the window thread";
    // A wait asked for after the exit began is cancelled at once too.
    std::promise<bool> later;
    std::future<bool> later_answer = later.get_future();
    std::thread late([&] { later.set_value(platform::RunOnUiThread([] {})); });
    const bool at_once = later_answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // The queue is drained before the two joins, since a thread still waiting for this one could
    // otherwise never be joined.
    ui.DrainPending();  // a failing run's waits end here
    directory.join();
    late.join();
    EXPECT_FALSE(answer.get()) << "the wait ends as cancelled";
    EXPECT_FALSE(asked);
    EXPECT_TRUE(at_once);
    EXPECT_FALSE(later_answer.get());
    // The dispatcher is a local of this test, so the global pointer to it is cleared before it
    // goes out of scope.
    platform::SetUiDispatcher(nullptr);
}

// A user switch cancels the waits for the window thread while it stops the user's work, and
// takes them again for the profile chooser, whose account forms ask the window thread from the
// directory's thread.
TEST_F(TarvoAppTest, AUserSwitchTakesWaitsForTheWindowAgainAfterItsStop) {
    platform::QueueUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    seams_.profiles = {kId, "FEDCBA9876543210FEDCBA9876543210"};
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(""));
    bool asked = false;
    bool answered = false;
    // Set only after InitInstance, so the hook runs for the choice made by the switch and not for
    // the one at the start. The recorder calls it on this thread, which is the window thread here.
    seams_.on_choose_profile = [&] {
        std::atomic<bool> done{false};
        std::thread directory([&] {
            answered = platform::RunOnUiThread([&] { asked = true; });
            done = true;
        });
        // Each turn drains the queue and then looks at done, as the chooser's own loop would keep
        // the window alive. Without the draining the directory's thread would wait for this thread
        // while this thread waited for it.
        testsupport::WaitUntil(
            [&] {
                ui.DrainPending();
                return done.load();
            },
            20000);
        ui.DrainPending();  // a failing run's wait ends here
        directory.join();
    };
    app->SwitchUser();
    // The hook holds references to locals of this test, while the recorder belongs to the fixture
    // and outlives them, so it is removed as soon as the switch is over.
    seams_.on_choose_profile = nullptr;
    EXPECT_TRUE(answered);
    EXPECT_TRUE(asked);
    app->ExitInstance();
    platform::SetUiDispatcher(nullptr);
}

TEST_F(TarvoAppTest, FirstStartMakesTheIdentityOnceAndKeepsItLater) {
    std::string local_guid;
    {
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance(""));
        // Written at once, before any shutdown.
        std::string text = testsupport::ReadFile(UserFile());
        auto pos = text.find("\"LocalClientGUID\"=\"");
        ASSERT_NE(pos, std::string::npos) << text;
        // The text searched for is 19 characters long: 15 for the name, four quotes less the
        // closing one, and the equals sign. Skipping it leads to the value, whose 32 hexadecimal
        // digits are taken.
        local_guid = text.substr(pos + 19, 32);
        std::string status;
        ASSERT_TRUE(g_userOptions.GetString("OnlineStatus", &status));
        EXPECT_EQ(status, "0000");
        EXPECT_TRUE(platform::IsDirectory(home_.home() + "/Documents/Tarvo Downloads"));
        EXPECT_TRUE(platform::IsDirectory(home_.home() + "/Documents/Tarvo Pictures"));
        EXPECT_TRUE(platform::IsDirectory(home_.data() + "/Qarn/Tarvo Database/02/" + kId + "/iCache"));
        app->ExitInstance();
    }
    const std::string text = testsupport::ReadFile(UserFile());
    EXPECT_NE(text.find("\"PublicKey\"=\"PUBLIC1024\""), std::string::npos);
    EXPECT_EQ(text.find("PRIVATE1024"), std::string::npos) << "the private key never goes to the settings file";
    const std::string key_file = home_.config() + "/Qarn/Tarvo/1.5/0123456789abcdef0123456789abcdef/private-key.pem";
    EXPECT_NE(testsupport::ReadFile(key_file).find("PRIVATE1024"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(key_file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The second start must find its identity in the files, so what the process still holds of the
    // settings is dropped first. Without this the test could pass on values that were never
    // written.
    platform::RegistryDropCache();
    seams_.calls.clear();
    seams_.profiles = {kId};
    auto again = MakeApp();
    ASSERT_TRUE(again->InitInstance(""));
    EXPECT_FALSE(seams_.Called("GenerateKeyPair")) << "the key pair is kept";
    EXPECT_FALSE(seams_.Called("AddIgnoredFolder /usr/")) << "the preset runs once per profile";
    std::string guid;
    ASSERT_TRUE(g_userOptions.GetString("LocalClientGUID", &guid));
    EXPECT_EQ(guid, local_guid);
    again->ExitInstance();
}

// Each row makes one step fail and names the stops that must and must not follow. The rule is that
// a step which failed is not stopped itself, while those before it are. When StartImageDispatchers
// fails, for example, StopDBDispatchers and CloseDatabase are called but StopImageDispatchers is
// not.
TEST_F(TarvoAppTest, EachFailingStepShowsItsMessageOnceAndStopsWhatStarted) {
    struct Case {
        const char* failing;
        int string_id;
        std::vector<std::string> stopped;
        std::vector<std::string> not_stopped;
    } cases[] = {
        {"OpenDatabase", 8116, {}, {"CloseDatabase", "StopDBDispatchers"}},
        {"StartDBDispatchers", 8116, {"CloseDatabase"}, {"StopDBDispatchers", "StopImageDispatchers"}},
        {"StartImageDispatchers", 8150, {"StopDBDispatchers", "CloseDatabase"}, {"StopImageDispatchers"}},
        {"CreateGlobalCollections", 8099, {"StopImageDispatchers", "StopDBDispatchers"}, {"DestroyGlobalCollections"}},
        {"CreateImageCaches", 8150, {"DestroyGlobalCollections", "StopImageDispatchers"}, {"DeleteImageCaches"}},
        {"StartWatchedFolderDispatch", 8322, {"DeleteImageCaches", "DestroyGlobalCollections", "CloseDatabase"},
         {"StopWatchedFolderDispatch"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // Every row gets a fresh recorder and application, so the single error expected below
        // belongs to this failure alone.
        RecordingSeams seams;
        seams.failing = {c.failing};
        CTarvoApp app(seams.Seams(), Env(), nullptr);
        EXPECT_FALSE(app.InitInstance(""));
        ASSERT_EQ(seams.errors.size(), 1u);
        EXPECT_EQ(seams.errors[0], LoadTarvoString(c.string_id));
        // Only the calls from the failing step onwards are searched, which keeps the stops apart
        // from the start steps before it.
        auto after = seams.From(c.failing);
        auto has = [&](const std::string& n) { return std::find(after.begin(), after.end(), n) != after.end(); };
        for (const auto& s : c.stopped) EXPECT_TRUE(has(s)) << s;
        for (const auto& s : c.not_stopped) EXPECT_FALSE(has(s)) << s;
        EXPECT_FALSE(has("CreateMainFrame"));
        EXPECT_FALSE(has("SetAutostart on")) << "a failed start leaves the start-up entry alone";
        EXPECT_FALSE(g_userOptions.IsOpen()) << "the user store is flushed and closed";
        EXPECT_FALSE(app.user_open());
        // Ending the program after a failed start must be possible as well; the process's own
        // parts are still up at this point.
        app.ExitInstance();
        platform::RegistryDropCache();
    }
}

// A database that cannot be opened is named with its cause, and a preset that the database
// refused is not recorded as done: the next start tries it again.
TEST_F(TarvoAppTest, DatabaseRefusalsAreNamedAndNotRecordedAsDone) {
    {
        RecordingSeams seams;
        // OpenDatabase fails here as in the table above, but the recorder also supplies a cause.
        // That text must then be shown in place of the general message 8116, and still only once.
        seams.failing = {"OpenDatabase"};
        seams.open_problem = "The Tarvo database file \"/x/tarvo.db\" is in use by another program.";
        CTarvoApp app(seams.Seams(), Env(), nullptr);
        EXPECT_FALSE(app.InitInstance(""));
        EXPECT_EQ(seams.errors, std::vector<std::string>{seams.open_problem});
        app.ExitInstance();
        platform::RegistryDropCache();
    }
    // A refused preset does not fail the start: InitInstance still returns true below. The refusal
    // only has to leave the preset unrecorded, which the second start shows by calling it again.
    seams_.failing = {"AddIgnoredFolder /usr/"};
    {
        auto first = MakeApp();
        ASSERT_TRUE(first->InitInstance(""));
        first->ExitInstance();
    }
    platform::RegistryDropCache();
    seams_.calls.clear();
    seams_.failing.clear();
    seams_.profiles = {kId};
    auto again = MakeApp();
    ASSERT_TRUE(again->InitInstance(""));
    EXPECT_TRUE(seams_.Called("AddIgnoredFolder /usr/")) << "the refused preset is tried again";
    again->ExitInstance();
}

// Each line is tried in two ways: as the command line of a first start, and then through
// OnCommandLine as if a second instance had handed it over. The rows hold the edges: "/startup"
// hides the window only when it is the exact text, so a leading space makes it an ordinary start;
// ".TRO" counts as a package whatever its case; "archive.tro.zip" does not, because the ending
// decides.
TEST_F(TarvoAppTest, CommandLines) {
    // The folder has to exist to be taken for one, and the space in its name is why the line
    // carries quotes. The recorded call must name it without them.
    std::filesystem::create_directories(home_.home() + "/My Pictures");
    const std::string folder = home_.home() + "/My Pictures";
    struct Case {
        std::string line;
        bool hidden;
        bool is_package;
        std::vector<std::string> handover;  // calls when a second instance hands it over
    } cases[] = {
        {"/startup", true, false, {}},
        {" /startup", false, false, {"BringMainFrameToFront"}},
        {"", false, false, {"BringMainFrameToFront"}},
        {"\"" + folder + "\"", false, false, {"BringMainFrameToFront", "OpenInstantAlbumBuilder " + folder}},
        {"/tmp/invite.TRO", false, true, {"BringMainFrameToFront", "OpenInvitePackage /tmp/invite.TRO"}},
        {"/tmp/archive.tro.zip", false, false, {"BringMainFrameToFront"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RecordingSeams seams;
        CTarvoApp app(seams.Seams(), Env(), nullptr);
        ASSERT_TRUE(app.InitInstance(c.line));
        EXPECT_EQ(seams.frame_hidden, c.hidden);
        EXPECT_EQ(app.CheckCommandLine(c.line), c.is_package);
        EXPECT_EQ(seams.Called("OpenInvitePackage " + c.line), c.is_package) << "opened at start-up";
        // The right side is true for the quoted folder row only, so this also checks that no other
        // line opens the album builder.
        EXPECT_EQ(seams.Called("OpenInstantAlbumBuilder " + folder), c.line == "\"" + folder + "\"")
            << "a folder is scanned at start-up too";
        // The start's own calls are removed, since the hand-over is compared as a complete list.
        // For "/startup" that list is empty: a second automatic start must not bring the window
        // up.
        seams.calls.clear();
        app.OnCommandLine(c.line);
        EXPECT_EQ(seams.calls, c.handover);
        app.ExitInstance();
        platform::RegistryDropCache();
    }
}

TEST_F(TarvoAppTest, StoredWindowPositionPlacesTheFrame) {
    {
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance(""));
        const uint8_t placement[44] = {44, 0, 0, 0, 1};
        g_userOptions.SetBinary("WindowPosition", placement, sizeof placement);
        app->ExitInstance();
    }
    platform::RegistryDropCache();
    seams_.profiles = {kId};
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(""));
    // Only the length is compared: all 44 bytes stored by the first run must reach the frame in
    // the second. An empty placement, as on a first start, means maximised.
    EXPECT_EQ(seams_.frame_placement.size(), 44u);
    app->ExitInstance();
}

TEST_F(TarvoAppTest, SwitchUserStopsStartsAndKeepsTheProcess) {
    const std::string second = "FEDCBA9876543210FEDCBA9876543210";
    seams_.profiles = {kId, second};
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(""));
    seams_.calls.clear();
    app->SwitchUser();
    auto calls = seams_.calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "CloseMainFrameForSwitch");
    // Gives the place of a call's first occurrence. The list was cleared before the switch, so
    // OpenDatabase here is the second user's and CloseDatabase the first user's.
    auto pos = [&](const std::string& n) { return std::find(calls.begin(), calls.end(), n) - calls.begin(); };
    EXPECT_LT(pos("CloseDatabase"), pos("ChooseUserProfile force"));
    EXPECT_LT(pos("ChooseUserProfile force"), pos("OpenDatabase"));
    EXPECT_EQ(calls.back(), "CreateMainFrame");
    EXPECT_FALSE(seams_.Called("QuitMainLoop"));
    EXPECT_TRUE(app->user_open());
    EXPECT_TRUE(testsupport::ReadFile(home_.config() + "/Qarn/Tarvo/1.5/fedcba9876543210fedcba9876543210.reg").size() > 0);
    app->ExitInstance();
}

// Two ways for a switch not to happen, with different ends. If the window refuses to close,
// nothing else is touched and the user stays open. If the chooser is cancelled, the old user is
// already closed, so the main loop is told to quit.
TEST_F(TarvoAppTest, SwitchUserDeclinedOrCancelled) {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(""));
    seams_.decline_close = true;
    seams_.calls.clear();
    app->SwitchUser();
    EXPECT_EQ(seams_.calls, std::vector<std::string>{"CloseMainFrameForSwitch"});
    EXPECT_TRUE(app->user_open());

    seams_.decline_close = false;
    seams_.failing = {"ChooseUserProfile force"};
    // Written after the declined switch and never flushed by the test. Finding it in the file
    // shows both that the user's store was still open then and that the second switch saved it
    // while closing the user.
    g_userOptions.SetString("ScreenName", "kept");
    app->SwitchUser();
    EXPECT_TRUE(seams_.Called("QuitMainLoop"));
    EXPECT_FALSE(app->user_open());
    EXPECT_NE(testsupport::ReadFile(UserFile()).find("\"ScreenName\"=\"kept\""), std::string::npos)
        << "the old user's settings were flushed";
    seams_.calls.clear();
    app->ExitInstance();
    EXPECT_FALSE(seams_.Called("CloseDatabase")) << "no second per-user shutdown";
}

TEST_F(TarvoAppTest, CancelledProfileChoiceEndsWithoutPerUserShutdown) {
    seams_.failing = {"ChooseUserProfile"};
    auto app = MakeApp();
    EXPECT_FALSE(app->InitInstance(""));
    seams_.calls.clear();
    app->ExitInstance();
    EXPECT_EQ(seams_.calls, (std::vector<std::string>{"MenuXPUninstall", "DeleteHostedUploadPool", "StopNetCore",
                                                      "DeletePackageManager"}));
    // The machine's identity belongs to the global store and not to a profile, so it is written
    // even though no user was ever opened.
    EXPECT_NE(testsupport::ReadFile(home_.config() + "/Qarn/Tarvo/1.5/global.reg").find("\"MachineGUID\""),
              std::string::npos);
}

TEST_F(TarvoAppTest, StartWithWindowsOffRemovesTheEntryAtShutdown) {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(""));
    // The counterpart of "SetAutostart on" in the stop list: the option is read at shutdown, so a
    // change made during the session takes effect at its end.
    g_userOptions.SetInt("StartWithWindows", 0);
    seams_.calls.clear();
    app->ExitInstance();
    EXPECT_TRUE(seams_.Called("SetAutostart off"));
}

// One, two or no dashes with a slash are accepted, and case is ignored. InitInstance returns false
// although the switch was carried out, because false here means that the program should end and
// not that something failed.
TEST_F(TarvoAppTest, RegisterSwitchesEndTheProgram) {
    struct Case {
        const char* line;
        const char* call;
    } cases[] = {{"/RegServer", "RegisterWithDesktop"},
                 {"-unregserver", "UnregisterFromDesktop"},
                 {"--UnregServer", "UnregisterFromDesktop"}};
    for (const auto& c : cases) {
        RecordingSeams seams;
        CTarvoApp app(seams.Seams(), Env(), nullptr);
        EXPECT_FALSE(app.InitInstance(c.line)) << c.line;
        EXPECT_TRUE(seams.Called(c.call)) << c.line;
        EXPECT_FALSE(seams.Called("ChooseUserProfile")) << c.line;
        app.ExitInstance();
    }
}

// This form of InitInstance takes separate arguments. One that contains a space stays whole, so
// "/media/stick -unregister" is a path and starts the program as usual, while "-unregister" as an
// argument of its own is a switch, in second place too. The row with bytes that are not valid
// UTF-8 shows that a path reaches the package opener unchanged.
TEST_F(TarvoAppTest, ASwitchIsAWholeArgumentAndPathsAreTakenAsGiven) {
    struct Case {
        std::vector<std::string> args;
        const char* call;  // the switch's call, or null for an ordinary start
        std::string opened;
    } cases[] = {
        {{"/media/stick -unregister"}, nullptr, ""},
        {{"/media/x -regserver/party.tro"}, nullptr, "/media/x -regserver/party.tro"},
        {{"/tmp/caf\xe9 \xff\xfe.tro"}, nullptr, "/tmp/caf\xe9 \xff\xfe.tro"},
        {{"-unregister"}, "UnregisterFromDesktop", ""},
        {{"/tmp/a.tro", "--RegServer"}, "RegisterWithDesktop", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        RecordingSeams seams;
        CTarvoApp app(seams.Seams(), Env(), nullptr);
        EXPECT_EQ(app.InitInstance(c.args), c.call == nullptr);
        for (const char* sw : {"UnregisterFromDesktop", "RegisterWithDesktop"}) {
            // Both switch calls are checked for each row: the expected one must be there and the
            // other must not. Where call is null, neither may appear.
            EXPECT_EQ(seams.Called(sw), c.call && std::string(c.call) == sw) << sw;
        }
        if (!c.opened.empty()) {
            EXPECT_TRUE(seams.Called("OpenInvitePackage " + c.opened));
        }
        app.ExitInstance();
        platform::RegistryDropCache();
    }
}

TEST_F(TarvoAppTest, WithoutTheSingleInstanceGuardNothingStartsAndTheUserIsToldWhy) {
    // A plain file stands where the guard's folder belongs, so the guard cannot be set up. The
    // start has to stop at this point, before the network core and the profile chooser.
    ASSERT_TRUE(testsupport::WriteFile(home_.home() + "/run/Tarvo2", "not a folder"));
    auto app = MakeApp();
    EXPECT_FALSE(app->InitInstance(""));
    ASSERT_EQ(seams_.errors.size(), 1u);
    EXPECT_NE(seams_.errors[0].find(home_.home() + "/run/Tarvo2 is not a folder"), std::string::npos)
        << seams_.errors[0];
    EXPECT_FALSE(seams_.Called("StartNetCore"));
    EXPECT_FALSE(seams_.Called("ChooseUserProfile"));
    app->ExitInstance();
}

TEST_F(TarvoAppTest, SecondInstanceHandsOverAndEnds) {
    auto first = MakeApp();
    ASSERT_TRUE(first->InitInstance("/startup"));
    RecordingSeams other;
    CTarvoApp second(other.Seams(), Env(), nullptr);
    // What the second instance hands over arrives in the first one's recorder, so that is the list
    // to clear and compare. The second's own recorder must stay empty.
    seams_.calls.clear();
    EXPECT_FALSE(second.InitInstance("/tmp/a.tro"));
    EXPECT_TRUE(other.calls.empty()) << "the second instance starts nothing";
    EXPECT_EQ(seams_.calls, (std::vector<std::string>{"BringMainFrameToFront", "OpenInvitePackage /tmp/a.tro"}));

    seams_.calls.clear();
    EXPECT_TRUE(second.presence().SendCloseRequest());
    EXPECT_EQ(seams_.calls, std::vector<std::string>{"ExitNow"});
    first->ExitInstance();
    seams_.calls.clear();
    // The length 2 is given so that the terminating zero is part of the message; without it the
    // string would end at the x. A result of 0 is the refusal.
    EXPECT_EQ(second.presence().TEST_Send(platform::kTagCommandLine, std::string("x\0", 2)), 0)
        << "an ending program refuses a hand-over";
    EXPECT_FALSE(seams_.Called("BringMainFrameToFront"));
}

// A document handed over by a second start may show a box, and a box runs a modal loop until
// the user closes it: the second start is answered first, and the document is opened after.
TEST_F(TarvoAppTest, AHandedOverDocumentIsOpenedAfterTheSecondStartWasAnswered) {
    platform::QueueUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    auto first = MakeApp();
    ASSERT_TRUE(first->InitInstance(""));
    // Atomic because the second start's thread sets it while the window thread polls it. The plain
    // flag below is written and read on the window thread alone.
    std::atomic<bool> second_ended{false};
    bool ended_while_open = false;
    // If the second start were answered only after the document had been opened, second_ended
    // could not become true inside this hook; the wait would run out after 3 seconds and leave
    // ended_while_open false.
    seams_.on_open_package = [&] {  // the box: its loop runs until the second start has ended, or 3 s
        ended_while_open = testsupport::WaitUntil([&] { return second_ended.load(); }, 3000);
    };
    seams_.calls.clear();
    RecordingSeams other;
    CTarvoApp second(other.Seams(), Env(), nullptr);
    // The second start needs a thread of its own: it waits for the first instance's answer, while
    // this thread has to keep draining the queue in which the opening of the document is placed.
    std::thread second_start([&] {
        EXPECT_FALSE(second.InitInstance("/tmp/junk.tro"));
        second_ended = true;
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        ui.DrainPending();
        return seams_.Called("OpenInvitePackage /tmp/junk.tro");
    }, 10000));
    second_start.join();
    EXPECT_TRUE(ended_while_open) << "the second start waited for the box";
    first->ExitInstance();
    platform::SetUiDispatcher(nullptr);
    ui.Shutdown();
}

// The location is put into the global store before any application exists, then flushed and
// dropped from the cache, so the start finds it in the file. The sender is read before the profile
// is chosen, the package itself opens once there is a window, and the location is emptied
// afterwards so that the next start does not open it again.
TEST_F(TarvoAppTest, PendingInviteDocumentIsReadBeforeTheProfileAndOpenedAfterTheFrame) {
    {
        CLiveOption global;
        ASSERT_TRUE(global.Open("Software\\Qarn\\Tarvo\\1.5"));
        global.Register("InitialInviteLocation", "Global", CLiveOption::kTypeString);
        global.SetString("InitialInviteLocation", "/tmp/pending.tro");
        global.Flush();
    }
    platform::RegistryDropCache();
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(""));
    auto pos = [&](const std::string& n) {
        return std::find(seams_.calls.begin(), seams_.calls.end(), n) - seams_.calls.begin();
    };
    EXPECT_LT(pos("ReadPendingInviteDocument /tmp/pending.tro"), pos("ChooseUserProfile"));
    EXPECT_GT(pos("OpenInvitePackage /tmp/pending.tro"), pos("CreateMainFrame"));
    app->ExitInstance();
    EXPECT_NE(testsupport::ReadFile(home_.config() + "/Qarn/Tarvo/1.5/global.reg").find("\"InitialInviteLocation\"=\"\""),
              std::string::npos);
}

namespace {

// Writes one value below the old 1.0 key and saves it at once, because the tests drop the registry
// cache before the application reads it. An assertion that fails in here ends only this helper,
// and the calling test carries on.
void PutOld(const std::string& section, const std::string& name, const platform::RegValue& v) {
    platform::RegKey k;
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser, "Software\\Qarn\\Tarvo\\1.0\\" + section,
                                       true, &k));
    k.SetValue(name, v);
    ASSERT_TRUE(k.Save());
}

}  // namespace

TEST_F(TarvoAppTest, MigrationWithoutOldDataRunsOnceAndCopiesNothing) {
    // An old database is reported as complete, yet nothing may be converted: without an old
    // ClientGUID there is no profile to convert it for.
    seams_.old_complete = true;
    {
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance(""));
        EXPECT_FALSE(seams_.Called("RunDBConvertDlg")) << "no old profile: nothing to convert";
        app->ExitInstance();
    }
    EXPECT_NE(testsupport::ReadFile(home_.config() + "/Qarn/Tarvo/1.5/global.reg").find("\"MigratedOldUserData\"=dword:00000001"),
              std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(home_.config() + "/Qarn/Tarvo/1.0/global.reg"), "") << "the old key is never written";

    // Old data appearing later is not taken over: the migration ran.
    PutOld("Network", "ClientGUID", platform::RegValue::String("abcdefabcdefabcdefabcdefabcdef12"));
    platform::RegistryDropCache();
    seams_.calls.clear();
    seams_.profiles = {kId};
    auto again = MakeApp();
    ASSERT_TRUE(again->InitInstance(""));
    platform::RegKey root;
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser, "Software\\Qarn\\Tarvo\\1.5", false, &root));
    for (const auto& k : root.SubKeyNames()) EXPECT_NE(k, "ABCDEFABCDEFABCDEFABCDEFABCDEF12");
    again->ExitInstance();
}

TEST_F(TarvoAppTest, MigrationCopiesTheOldProfileUnderItsUpperCaseId) {
    PutOld("Network", "ClientGUID", platform::RegValue::String("abcdefabcdefabcdefabcdefabcdef12"));
    PutOld("Network", "MachineGUID", platform::RegValue::String("11112222333344445555666677778888"));
    PutOld("Profile", "Username", platform::RegValue::String("olduser"));
    PutOld("Application", "ExitToTray", platform::RegValue::Dword(0));
    PutOld("Application", "SortBy", platform::RegValue::Dword(7));  // not in the copied list
    // The old product code comes from the machine's part of the registry, so it is written as a
    // file directly and not through PutOld, which writes to the current user's part.
    testsupport::WriteFile(home_.home() + "/etc/machine.reg",
                           "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Qarn\\Tarvo\\1.0\\Application]\n"
                           "\"ProductCode\"=\"OLD-PC\"\n");
    platform::RegistryDropCache();
    seams_.old_complete = true;
    const std::string id = "ABCDEFABCDEFABCDEFABCDEFABCDEF12";
    seams_.profiles = {id};
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(""));
    const std::string data = home_.data() + "/Qarn/Tarvo Database/";
    EXPECT_TRUE(seams_.Called("RunDBConvertDlg " + data + "01 -> " + data + "02/" + id));
    std::string text;
    ASSERT_TRUE(app->options().GetString("MachineGUID", &text));
    EXPECT_EQ(text, "11112222333344445555666677778888");
    ASSERT_TRUE(app->options().GetString("ProductCode", &text));
    EXPECT_EQ(text, "OLD-PC");
    ASSERT_TRUE(g_userOptions.GetString("Username", &text));
    EXPECT_EQ(text, "olduser");
    // Starts at 9 so that the 0 expected for ExitToTray must have been read and is not left over.
    // SortBy was 7 in the old settings and has to come out as 1, its default, since it is not
    // copied.
    uint32_t n = 9;
    ASSERT_TRUE(g_userOptions.GetInt("ExitToTray", &n));
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(g_userOptions.GetInt("SortBy", &n));
    EXPECT_EQ(n, 1u) << "options outside the list keep their defaults";
    app->ExitInstance();
}

// The conversion needs a complete old database and no complete new one; of the three rows only old
// present and new absent converts. MigrateOldUserData is called directly, without a start around
// it.
TEST_F(TarvoAppTest, MigrationConvertsOnlyWhenTheNewDatabaseIsNotThereYet) {
    PutOld("Network", "ClientGUID", platform::RegValue::String("ABCDEFABCDEFABCDEFABCDEFABCDEF12"));
    platform::RegistryDropCache();
    struct Case {
        bool old_complete, new_complete, converts;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        RecordingSeams seams;
        seams.old_complete = c.old_complete;
        seams.new_complete = c.new_complete;
        CTarvoApp app(seams.Seams(), Env(), nullptr);
        app.MigrateOldUserData();
        bool converted = false;
        // A search with rfind at position 0 tests for a prefix. The recorded call goes on with the
        // source and target folders, so comparing it with the bare name would never match.
        for (const auto& call : seams.calls) converted = converted || call.rfind("RunDBConvertDlg", 0) == 0;
        EXPECT_EQ(converted, c.converts) << c.old_complete << c.new_complete;
    }
}

TEST_F(TarvoAppTest, ADamagedSettingsFileIsSetAsideAndTheUserToldOnce) {
    const std::string file = home_.config() + "/Qarn/Tarvo/1.5/global.reg";
    testsupport::WriteFile(file, "not settings at all\n");
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance("")) << "the program still starts";
    // One message for the whole start, although the settings are used many times during it. The
    // unreadable text is kept beside the original name with ".damaged" added, so nothing of it is
    // lost.
    ASSERT_EQ(seams_.errors.size(), 1u);
    EXPECT_NE(seams_.errors[0].find("could not be read"), std::string::npos) << seams_.errors[0];
    EXPECT_EQ(testsupport::ReadFile(file + ".damaged"), "not settings at all\n");
    app->ExitInstance();
}

namespace {

const char kKeyFile[] = "/Qarn/Tarvo/1.5/0123456789abcdef0123456789abcdef/private-key.pem";

// The mark is both the starting point and the place where the new end is stored, so each call
// returns only what was logged since the last one and moves the mark on.
std::string LogSince(std::uint64_t* from) { return GetLogWnd()->TextSince(*from, from); }

}  // namespace

// The private key file is the profile's identity: a damaged settings file (or a lost public
// key) never makes the start write a new key over it; a key is made only where none exists.
TEST(TarvoAppKeys, AnExistingPrivateKeyFileIsNeverReplaced) {
    const std::string user_file = "/Qarn/Tarvo/1.5/0123456789abcdef0123456789abcdef.reg";
    // Each row damages one file between two starts. Only the missing key file may lead to a new
    // key pair. An unreadable one stays as it is, and the start still succeeds without replacing
    // it.
    struct Case {
        const char* what;
        // The folder is passed in because each row runs in a home of its own, which is made only
        // inside the loop.
        std::function<void(const std::string& config)> damage;
        bool key_made;
        const char* key_text;  // what the key file holds afterwards ("" = as before)
    } cases[] = {
        {"damaged settings file", [&](const std::string& c) { testsupport::WriteFile(c + user_file, "damaged\n"); },
         false, ""},
        {"settings file gone", [&](const std::string& c) { unlink((c + user_file).c_str()); }, false, ""},
        {"key file unreadable", [](const std::string& c) { testsupport::WriteFile(c + kKeyFile, "not a key\n"); },
         false, "not a key\n"},
        {"key file gone", [](const std::string& c) { unlink((c + kKeyFile).c_str()); }, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedHome home;
        RecordingSeams seams;
        auto make = [&] { return std::make_unique<CTarvoApp>(seams.Seams(), testsupport::TestEnvironment(home), nullptr); };
        {
            auto app = make();
            ASSERT_TRUE(app->InitInstance(""));
            app->ExitInstance();
        }
        const std::string before = testsupport::ReadFile(home.config() + kKeyFile);
        ASSERT_NE(before.find("PRIVATE1024"), std::string::npos);
        c.damage(home.config());
        platform::RegistryDropCache();
        seams.calls.clear();
        seams.profiles = {kId};
        auto app = make();
        ASSERT_TRUE(app->InitInstance(""));
        EXPECT_EQ(seams.Called("GenerateKeyPair"), c.key_made);
        // An empty key_text marks the rows that end with a usable key. The recorder's key pair has
        // the same text each time, so even the row that makes a new key ends with the file as it
        // was before.
        const bool usable_key = *c.key_text == 0;
        if (usable_key) {
            std::string public_key;
            ASSERT_TRUE(g_userOptions.GetString("PublicKey", &public_key));
            EXPECT_EQ(public_key, "PUBLIC1024") << "derived from the key file";
        }
        app->ExitInstance();
        EXPECT_EQ(testsupport::ReadFile(home.config() + kKeyFile), usable_key ? before : std::string(c.key_text));
        platform::RegistryDropCache();
    }
}

TEST_F(TarvoAppTest, AnUnwritableSettingsFolderIsNamedAndTheStartStops) {
    // A file where the settings folder should be (a permission check would not hold for root).
    ASSERT_TRUE(testsupport::WriteFile(home_.config() + "/Qarn", "in the way\n"));
    platform::RegistryDropCache();
    auto app = MakeApp();
    EXPECT_FALSE(app->InitInstance(""));
    ASSERT_EQ(seams_.errors.size(), 1u);
    // The message has to name the full settings folder and the system's reason. "Not a directory"
    // is the text for a path that leads through a plain file, here Qarn.
    EXPECT_NE(seams_.errors[0].find(home_.config() + "/Qarn/Tarvo/1.5"), std::string::npos) << seams_.errors[0];
    EXPECT_NE(seams_.errors[0].find("Not a directory"), std::string::npos) << seams_.errors[0];
    EXPECT_FALSE(seams_.Called("ChooseUserProfile"));
    EXPECT_FALSE(seams_.Called("OpenDatabase"));
    EXPECT_FALSE(platform::IsDirectory(home_.data() + "/Qarn")) << "no database folder";
    app->ExitInstance();
}

// The network core's start fails when the XML library (or the web library) does not start:
// the program says so and stops before any profile is opened.
TEST_F(TarvoAppTest, ANetworkCoreThatCannotStartStopsTheProgramWithAMessage) {
    seams_.failing.insert("StartNetCore");
    auto app = MakeApp();
    EXPECT_FALSE(app->InitInstance(""));
    ASSERT_EQ(seams_.errors.size(), 1u);
    EXPECT_NE(seams_.errors[0].find("XML"), std::string::npos) << seams_.errors[0];
    EXPECT_FALSE(seams_.Called("ChooseUserProfile"));
    EXPECT_FALSE(seams_.Called("OpenDatabase"));
    EXPECT_FALSE(seams_.Called("CreateMainFrame"));
    app->ExitInstance();
    // The stop is called even though the start of the core reported failure, since part of it may
    // have come up before the failing library.
    EXPECT_TRUE(seams_.Called("StopNetCore")) << "what did start is stopped";
}

// The machine identifier is held twice, in the global store and in the profile's own. When the
// global file is lost, the profile's copy is the one to restore from, and it must not be
// overwritten by another value.
TEST_F(TarvoAppTest, ADamagedGlobalStoreTakesTheMachineIdentityBackFromTheProfile) {
    std::string machine;
    {
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance(""));
        ASSERT_TRUE(app->options().GetString("MachineGUID", &machine));
        app->ExitInstance();
    }
    const std::string global = home_.config() + "/Qarn/Tarvo/1.5/global.reg";
    testsupport::WriteFile(global, "damaged\n");
    platform::RegistryDropCache();
    seams_.profiles = {kId};
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance(""));
    std::string text;
    ASSERT_TRUE(g_userOptions.GetString("MachineGUID", &text));
    EXPECT_EQ(text, machine) << "the profile keeps its own";
    ASSERT_TRUE(app->options().GetString("MachineGUID", &text));
    EXPECT_EQ(text, machine);
    // Read before ExitInstance, so the file can hold the identifier only if it was written during
    // the start.
    EXPECT_NE(testsupport::ReadFile(global).find(machine), std::string::npos) << "written back at once";
    app->ExitInstance();
}

TEST_F(TarvoAppTest, MigrationRefusesAClientGuidThatIsNoIdentifier) {
    // The three values fail in different ways: one climbs out of the folder, one is too short, and
    // one has the right 32 characters but ends in a slash, so checking the length alone would let
    // it through. The identifier names folders and a registry key, hence the checks on both below.
    for (const char* bad : {"../../x", "ABCDEFABCDEFABCDEFABCDEFABCDEF1/", "short"}) {
        SCOPED_TRACE(bad);
        PutOld("Network", "ClientGUID", platform::RegValue::String(bad));
        platform::RegistryDropCache();
        RecordingSeams seams;
        seams.old_complete = true;
        CTarvoApp app(seams.Seams(), Env(), nullptr);
        std::uint64_t from = 0;
        // Called only to move the mark past everything logged so far, so the message found below
        // comes from this pass.
        LogSince(&from);
        app.MigrateOldUserData();
        EXPECT_NE(LogSince(&from).find("not an identifier"), std::string::npos);
        EXPECT_FALSE(seams.Called("RunDBConvertDlg"));
        EXPECT_FALSE(platform::IsDirectory(home_.data() + "/Qarn")) << "no folder named by it";
        EXPECT_FALSE(platform::IsDirectory(home_.home() + "/x"));
        platform::RegKey root;
        ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser, "Software\\Qarn\\Tarvo\\1.5", true, &root));
        // Besides the folders, no profile key may have been made under 1.5 either: the refusal
        // comes before anything is copied.
        EXPECT_TRUE(root.SubKeyNames().empty());
        app.ExitInstance();
    }
}

TEST_F(TarvoAppTest, MigrationKeepsTheRememberedPasswordInTheSecretStore) {
    testsupport::FakeSecretStore secrets;
    const std::string id = "ABCDEFABCDEFABCDEFABCDEFABCDEF12";
    PutOld("Network", "ClientGUID", platform::RegValue::String(id));
    PutOld("Profile", "Password", platform::RegValue::String("old-pass"));
    PutOld("Profile", "Username", platform::RegValue::String("olduser"));
    platform::RegistryDropCache();
    CTarvoApp app(seams_.Seams(), Env(), &secrets);
    app.MigrateOldUserData();
    // The password is kept under the profile's identifier in upper case. The user name from the
    // same old section goes to the settings file, which shows that the profile was copied and only
    // the password took the other way.
    EXPECT_EQ(secrets.kept[id], "old-pass");
    const std::string text = testsupport::ReadFile(home_.config() + "/Qarn/Tarvo/1.5/abcdefabcdefabcdefabcdefabcdef12.reg");
    EXPECT_NE(text.find("olduser"), std::string::npos) << text;
    EXPECT_EQ(text.find("old-pass"), std::string::npos) << "never in the settings file: " << text;
    app.ExitInstance();
}

// Uses the real network core, so the keys differ from run to run and the derived public key is
// compared with the one generated beside it. The start depends on this when the settings have lost
// the public key but the key file remains. The last call shows that text which is not a private
// key is answered with false.
TEST(NetCoreSeam, DerivesThePublicKeyOfItsOwnPrivateKey) {
    NetCoreSeam net;
    std::string private_key, public_key, derived;
    ASSERT_TRUE(net.GenerateKeyPair(1024, &private_key, &public_key));
    ASSERT_TRUE(net.DerivePublicKey(private_key, &derived));
    EXPECT_EQ(derived, public_key);
    EXPECT_FALSE(net.DerivePublicKey("bm90IGEga2V5", &derived));
}
