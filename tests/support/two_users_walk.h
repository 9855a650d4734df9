// Two people's programs walked through the main roads of sharing, from outside: alice and bob
// each get a throw-away home, make their accounts and sign in through the real windows, add each
// other, bob files a folder of pictures into the public album "Trip" and shares it with alice,
// alice opens it from bob's program and finds the invitation in her inbox; where broadcasts
// come back, each program offers the other found on the local network once the service
// confirmed his id (declined for good at the sign-in, offered again after alice deleted bob and
// both restarted); both end on a close request. Keys and clicks go through xdotool; every check is made from outside the
// programs: window titles, screenshots (text read with tesseract where a text is the point),
// each profile's database opened read-only, the settings files, and the service's records.
//
// One walk serves the process test (tests/app/two_users_process_test.cpp, on the service double
// in its own process) and scripts/demo-two-users (which runs that test program with --demo on
// tarvo-local-service), so the two cannot drift apart.
//
// Threading: one thread. The display is $DISPLAY; nothing else may type on it meanwhile.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/walk_person.h"

namespace two_users {

struct WalkSetup {
    std::string program;      // the tarvo program, copied or linked beside the CA into each home
    std::string ca_file;      // the service's CA, which the programs then trust
    std::string service_url;  // the service's base address, such as "https://127.0.0.1:8443"
    std::string work_dir;     // the homes and the pictures go below it (it must exist)
    std::string out_dir;      // a screenshot per step is kept here ("" for none)
    // The service's records, one line each (testsupport::ServiceDouble::Records).
    std::function<std::vector<std::string>()> records;
    // Holds or lets go of the actions the service keeps for a user (by name), so that a step
    // decides when that user's program hears of them (nothing when empty: they come at the
    // program's next ping).
    std::function<void(const std::string& user, bool hold)> hold_actions;
    // Progress, one line at a time (nothing when empty).
    std::function<void(const std::string&)> say;
    // How long one wait of a step (for a window, a row, a record, a text on screen) may take
    // before the step fails, in milliseconds.
    int step_ms = 60000;
};

using StepOutcome = walk::StepOutcome;

class Walk {
  public:
    explicit Walk(WalkSetup setup);
    ~Walk();  // kills whatever program of the walk still runs, unless left
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // The steps in order. Run stops at the first step that fails (its outcome is the last).
    static std::vector<std::string> StepNames();
    std::vector<StepOutcome> Run();
    // Runs the steps up to (and without) "end" and leaves both programs running.
    std::vector<StepOutcome> RunAndKeep();
    // The process ids of the programs still running.
    std::vector<pid_t> Running() const;
    // Leaves the programs running when the walk ends.
    void Leave();

  private:
    struct Step;
    StepOutcome RunStep(const std::string& name, int index, const std::function<bool(std::string*)>& body);
    bool Accounts(std::string* why);
    bool SignIn(std::string* why);
    bool Contacts(std::string* why);
    bool Album(std::string* why);
    bool Share(std::string* why);
    bool Road1(std::string* why);
    bool Road2(std::string* why);
    bool Discovery(std::string* why, bool* skipped);
    bool End(std::string* why);

    // Waits for `p`'s discovery dialog to list `other` once the service was asked about him
    // (`asked_before` such questions earlier), then closes it with No, first ticking "Don't ask
    // me again" when `dont_ask`.
    bool AnswerDiscovery(walk::Person* p, walk::Person* other, int asked_before, bool dont_ask, std::string* why);
    bool Wait(const std::function<bool()>& cond);
    int Count(const std::string& record);
    void Say(const std::string& line);
    void Shoot(const std::string& name);

    WalkSetup setup_;
    std::unique_ptr<walk::Person> alice_, bob_;
    walk::StepDriver driver_;
    std::vector<std::string> outside_before_;
    // Whether this machine's broadcasts reach its own sockets (local discovery can work), and
    // why not; found in the sign-in step.
    bool broadcasts_ = false;
    std::string broadcasts_why_;
};

// What a person's first start leaves outside their home, listed to compare before and after.
std::vector<std::string> OutsideTraces();

}  // namespace two_users
