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

    // A road of its own, walked after the steps up to and with "road 1" (both made their
    // accounts, added each other, bob shared "Trip" and alice viewed it and one of its pictures,
    // her window back on its thumbnails): its steps in order, then "end". Stops at the first
    // step that fails.
    struct RoadStep {
        std::string name;
        std::function<bool(Walk& walk, std::string* why)> body;
    };
    std::vector<StepOutcome> RunRoad(const std::vector<RoadStep>& road);

    // For a road's steps: the two people, and the walk's waits, records and screenshots.
    walk::Person& alice() { return *alice_; }
    walk::Person& bob() { return *bob_; }
    // Polls `cond` until it holds (true) or a step's wait ran out (false).
    bool Wait(const std::function<bool()>& cond);
    // How many records of the service read exactly `record`.
    int Count(const std::string& record);
    void Say(const std::string& line);
    void Shoot(const std::string& name);
    // The process ids of the programs still running.
    std::vector<pid_t> Running() const;
    // Leaves the programs running when the walk ends.
    void Leave();

  private:
    struct Step;
    StepOutcome RunStep(const std::string& name, int index, const std::function<bool(std::string*)>& body);
    // The steps up to and with "road 1"; false when one failed (its outcome is the last).
    bool RunSharingSteps(std::vector<StepOutcome>* outcomes);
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

    WalkSetup setup_;
    std::unique_ptr<walk::Person> alice_, bob_;
    walk::StepDriver driver_;
    std::vector<std::string> outside_before_;
    // Whether this machine's broadcasts reach its own sockets (local discovery can work), and
    // why not; found in the sign-in step.
    bool broadcasts_ = false;
    std::string broadcasts_why_;
};

// Places in a main window at its default size: the contact pane and its inbox link, the other
// person's row in the contact tree (first under Online) and the row of his first album below
// it, the first thumbnail cell, the content area and the title strip over it.
constexpr int kContactPaneX = 675, kContactPaneY = 65, kContactPaneW = 215, kContactPaneH = 420;
constexpr int kInboxLinkX = 742, kInboxLinkY = 147;
// The texts right of the inbox icon: "Inbox", and its link below.
constexpr int kInboxTextX = 714, kInboxTextY = 118, kInboxTextW = 165;
constexpr int kBobRowX = 741, kBobRowY = 200, kFirstAlbumX = 770, kFirstAlbumY = 222;
constexpr int kFirstCellX = 303, kFirstCellY = 178;
constexpr int kContentX = 245, kContentY = 102, kContentW = 410, kContentH = 352;
constexpr int kTitleStripY = 68, kTitleStripH = 20;

// What OCR reads of a main window's inbox header, in lower case: the line "Inbox", then its
// link ("2 Unread").
std::string ReadInboxHeader(const std::string& window);
// Whether that text counts `count` unread items under "Inbox".
bool CountsUnread(const std::string& text, int count);

// What a person's first start leaves outside their home, listed to compare before and after.
std::vector<std::string> OutsideTraces();

}  // namespace two_users
