#include "support/two_users_walk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/presence.h"
#include "support/database_file.h"
#include "support/program_process.h"
#include "support/screen_checks.h"
#include "support/test_support.h"
#include "support/walk_person.h"

namespace two_users {

using walk::Person;

namespace {

namespace fs = std::filesystem;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using screen::Click;
using screen::Focus;
using screen::Geometry;
using screen::GeometryOf;
using screen::Keys;
using screen::Lower;
using screen::Quote;
using screen::Shell;
using screen::Trimmed;
using screen::Type;
using walk::GuidIn;

// One text from a database the program may hold open ("" when unreadable or no row).
std::string Query(const std::string& file, const std::string& sql) {
    return file.empty() ? std::string() : testsupport::QueryFile(file, sql);
}

int QueryInt(const std::string& file, const std::string& sql) {
    const std::string text = Query(file, sql);
    return text.empty() ? -1 : std::atoi(text.c_str());
}

std::string ReadText(const std::string& window, int x, int y, int width, int height) {
    return screen::ReadText(window, {x, y, width, height});
}
std::string ReadLine(const std::string& window, int x, int y, int width, int height) {
    return screen::ReadLine(window, {x, y, width, height});
}
double Spread(const std::string& window, int x, int y, int width, int height) {
    return screen::Spread(window, {x, y, width, height});
}

}  // namespace

std::string ReadInboxHeader(const std::string& window) {
    // "Inbox" over its link "2 Unread", read apart: the icons beside them, and the link's thin
    // coloured strokes read with the rest, cost tesseract the link.
    return Lower(ReadLine(window, kInboxTextX, kInboxTextY, kInboxTextW, 20)) + "\n" +
           Lower(screen::ReadLinkLine(window, {kInboxTextX, kInboxTextY + 19, kInboxTextW, 22}));
}

bool CountsUnread(const std::string& text, int count) {
    // The link's underline can cost a letter or the space.
    const std::size_t inbox = text.find("inbox");
    const std::size_t n = inbox == std::string::npos ? inbox : text.find(std::to_string(count), inbox);
    return n != std::string::npos && text.find("un", n) != std::string::npos && text.find("un", n) <= n + 3;
}

std::vector<std::string> OutsideTraces() {
    std::vector<std::string> traces;
    auto add = [&traces](const char* var, const std::string& below) {
        const char* base = std::getenv(var);
        if (!base || !*base) return;
        std::error_code ec;
        const fs::path folder = fs::path(base) / below;
        if (!fs::exists(folder, ec)) return;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            traces.push_back(it->path().string());
        }
    };
    add("HOME", ".config/Qarn");
    add("HOME", ".local/share/Qarn");
    add("XDG_CONFIG_HOME", "Qarn");
    add("XDG_DATA_HOME", "Qarn");
    add("XDG_RUNTIME_DIR", "Tarvo2");
    std::sort(traces.begin(), traces.end());
    return traces;
}

Walk::Walk(WalkSetup setup)
    : setup_(std::move(setup)), driver_({setup_.out_dir, setup_.records, setup_.say, setup_.step_ms}) {
    outside_before_ = OutsideTraces();
    const walk::PersonSetup people{setup_.program, setup_.ca_file, setup_.service_url, setup_.work_dir};
    alice_ = std::make_unique<Person>("alice", people);
    bob_ = std::make_unique<Person>("bob", people);
}

Walk::~Walk() = default;

std::vector<std::string> Walk::StepNames() {
    return {"accounts", "sign-in", "contacts", "album", "sharing", "road 1", "road 2", "discovery", "end"};
}

std::vector<pid_t> Walk::Running() const {
    std::vector<pid_t> pids;
    for (Person* p : {alice_.get(), bob_.get()}) {
        if (p->Running()) pids.push_back(p->pid());
    }
    return pids;
}

void Walk::Leave() {
    alice_->Leave();
    bob_->Leave();
}

void Walk::Say(const std::string& line) {
    driver_.Say(line);
}
bool Walk::Wait(const std::function<bool()>& cond) {
    return driver_.Wait(cond);
}
int Walk::Count(const std::string& record) {
    return driver_.Count(record);
}
void Walk::Shoot(const std::string& name) {
    driver_.Shoot(name);
}

StepOutcome Walk::RunStep(const std::string& name, int index, const std::function<bool(std::string*)>& body) {
    return driver_.RunStep(name, index, body, {alice_.get(), bob_.get()});
}

std::vector<StepOutcome> Walk::Run() {
    std::vector<StepOutcome> outcomes = RunAndKeep();
    if (!outcomes.empty() && !outcomes.back().ok && !outcomes.back().skipped) return outcomes;
    outcomes.push_back(RunStep("end", 9, [this](std::string* why) { return End(why); }));
    return outcomes;
}

bool Walk::RunSharingSteps(std::vector<StepOutcome>* outcomes) {
    const std::vector<std::pair<std::string, std::function<bool(std::string*)>>> steps = {
        {"accounts", [this](std::string* why) { return Accounts(why); }},
        {"sign-in", [this](std::string* why) { return SignIn(why); }},
        {"contacts", [this](std::string* why) { return Contacts(why); }},
        {"album", [this](std::string* why) { return Album(why); }},
        {"sharing", [this](std::string* why) { return Share(why); }},
        {"road 1", [this](std::string* why) { return Road1(why); }},
    };
    int index = 0;
    for (const auto& [name, body] : steps) {
        outcomes->push_back(RunStep(name, ++index, body));
        if (!outcomes->back().ok) return false;
    }
    return true;
}

std::vector<StepOutcome> Walk::RunRoad(const std::vector<RoadStep>& road) {
    std::vector<StepOutcome> outcomes;
    if (!RunSharingSteps(&outcomes)) return outcomes;
    int index = static_cast<int>(outcomes.size());
    for (const RoadStep& step : road) {
        outcomes.push_back(RunStep(step.name, ++index, [this, &step](std::string* why) { return step.body(*this, why); }));
        if (!outcomes.back().ok) return outcomes;
    }
    outcomes.push_back(RunStep("end", ++index, [this](std::string* why) { return End(why); }));
    return outcomes;
}

std::vector<StepOutcome> Walk::RunAndKeep() {
    std::vector<StepOutcome> outcomes;
    if (!RunSharingSteps(&outcomes)) return outcomes;
    outcomes.push_back(RunStep("road 2", 7, [this](std::string* why) { return Road2(why); }));
    if (!outcomes.back().ok) return outcomes;
    bool skipped = false;
    outcomes.push_back(RunStep("discovery", 8, [&](std::string* why) { return Discovery(why, &skipped); }));
    if (skipped) {
        outcomes.back().ok = true;
        outcomes.back().skipped = true;
    }
    return outcomes;
}

// Step 1 ---------------------------------------------------------------------------------------
// A first start opens account creation; the form is filled and sent with Enter (its default
// button), and the program then signs in with the new account.
bool Walk::Accounts(std::string* why) {
    // Both programs start at once: a first start is the heaviest part of the step, and the two
    // overlap while one form is filled. Each form is filled once both show, so that no window
    // coming up takes the keys meant for the other.
    for (Person* p : {bob_.get(), alice_.get()}) {
        if (p->Start() <= 0) return *why = "cannot start " + p->name() + "'s program", false;
    }
    const long long started = NowMs();
    for (Person* p : {bob_.get(), alice_.get()}) {
        if (!Wait([&] { return !p->Window("Tarvo Network").empty(); }))
            return *why = p->name() + ": no account creation form at the first start\n" + p->Printed(), false;
    }
    Say("  both account creation forms after " + std::to_string((NowMs() - started) / 1000) + " s");
    for (Person* p : {bob_.get(), alice_.get()}) {
        if (p == alice_.get()) {
            // Bob's window is left to finish its sign-in first: with no window manager, a window
            // still coming up could take the keys meant for alice's form.
            testsupport::WaitUntil([&] { return Count("ClientLogin bob") >= 1; }, 10000);
        }
        std::string form;
        if (!Wait([&] { return !(form = p->Window("Tarvo Network")).empty(); }))
            return *why = p->name() + ": the account creation form went\n" + p->Printed(), false;
        Focus(form);
        // The user name has the focus; Tab walks screen name, password, confirmation, e-mail.
        Type(p->name());
        Keys("Tab");
        Type(p->name() == "bob" ? "Bob" : "Alice");
        Keys("Tab");
        Type(p->password());
        Keys("Tab");
        Type(p->password());
        Keys("Tab");
        Type(p->name() + "@example.org");
        Keys("Return");
        if (!Wait([&] { return !p->MainWindow().empty(); })) {
            const Geometry g = GeometryOf(form);
            return *why = p->name() + ": no main window after the account creation (focus on " +
                          screen::FocusedWindow() + ", the form " + form + " showing: " +
                          Lower(screen::ReadText(form, {0, 0, g.width, g.height})) + ")\n" + p->Printed(),
                   false;
        }
        Say("  " + p->name() + "'s main window after " + std::to_string((NowMs() - started) / 1000) + " s");
    }
    Shoot("accounts");
    for (Person* p : {bob_.get(), alice_.get()}) {
        std::string guid;
        if (!Wait([&] {
                for (const std::string& line : setup_.records()) {
                    if (line.rfind("user " + p->name() + " ", 0) == 0) guid = line.substr(6 + p->name().size());
                }
                return !guid.empty() && Count("CreateAccount " + p->name()) == 1;
            }))
            return *why = "the service made no account for " + p->name(), false;
        std::string settings;
        if (!Wait([&] { return !(settings = p->SettingsFile()).empty(); }))
            return *why = p->name() + ": no settings file", false;
        struct stat st {};
        if (stat(settings.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600)
            return *why = p->name() + ": the settings file is not mode 0600", false;
        const std::string text = testsupport::ReadFile(settings);
        if (text.find("\"ClientGUID\"=\"" + guid + "\"") == std::string::npos)
            return *why = p->name() + ": the settings file lacks the ClientGUID " + guid, false;
        // No secret store runs for the programs (no session bus): the password stays in the
        // private settings file.
        if (text.find("\"Password\"=\"" + p->password() + "\"") == std::string::npos)
            return *why = p->name() + ": the password is not where README says", false;
    }
    return true;
}

// Local discovery ----------------------------------------------------------------------------
namespace {
// Whether a broadcast datagram sent on this machine reaches a socket of this machine (a
// sandbox or a network without a broadcast route keeps it in); otherwise why not.
bool BroadcastsComeBack(std::string* why) {
    const int in = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool back = false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof addr;
    const int on = 1;
    if (in < 0 || out < 0 || bind(in, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(in, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        setsockopt(out, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        *why = std::string("no datagram socket: ") + std::strerror(errno);
    } else {
        addr.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        const char probe[] = "two-users walk";
        if (sendto(out, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
            *why = std::string("a broadcast cannot be sent: ") + std::strerror(errno);
        } else {
            pollfd wait{in, POLLIN, 0};
            char got[sizeof probe] = {};
            back = poll(&wait, 1, 2000) == 1 && recv(in, got, sizeof got, 0) == static_cast<ssize_t>(sizeof probe) &&
                   std::memcmp(got, probe, sizeof probe) == 0;
            if (!back) *why = "a broadcast sent on this machine did not reach its own socket within 2 s";
        }
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return back;
}
}  // namespace

// Step 2 ---------------------------------------------------------------------------------------
bool Walk::SignIn(std::string* why) {
    for (Person* p : {bob_.get(), alice_.get()}) {
        // The sign-in itself gives the service the user's network identity (an update of it is
        // sent only when the profile changes).
        if (!Wait([&] {
                if (Count("session " + p->name()) != 1) return false;
                for (const std::string& line : setup_.records()) {
                    if (line.rfind("identity " + p->name() + " ", 0) == 0) return true;
                }
                return false;
            }))
            return *why = "the service holds no session with a network identity for " + p->name(), false;
        // The screen name typed at the account creation stays the user's: the service keeps it
        // and answers it back at the sign-in.
        const std::string screen_name = p->name() == "bob" ? "Bob" : "Alice";
        if (!Wait([&] {
                return testsupport::ReadFile(p->SettingsFile()).find("\"ScreenName\"=\"" + screen_name + "\"") !=
                       std::string::npos;
            }))
            return *why = p->name() + "'s settings lost the screen name " + screen_name, false;
    }
    for (Person* p : {bob_.get(), alice_.get()}) {
        const std::string w = p->MainWindow();
        const Geometry g = GeometryOf(w);
        // The status bar, the window's last rows.
        if (!Wait([&] {
                Shell("xdotool windowraise " + w);
                return ReadText(w, 0, g.height - 30, g.width, 30).find("You are online") != std::string::npos;
            }))
            return *why = p->name() + "'s status bar does not say \"You are online\"", false;
        Shoot("signed-in-" + p->name());
    }
    // Where broadcasts come back, each program heard the other announce itself at the sign-in,
    // had the service confirm that id and offers to add him; each user declines for good
    // ("Don't ask me again"), which keeps the offer away until the discovery step.
    broadcasts_ = BroadcastsComeBack(&broadcasts_why_);
    if (!broadcasts_) {
        Say("  no discovery offers expected: " + broadcasts_why_);
        return true;
    }
    for (auto [p, other] : {std::pair{bob_.get(), alice_.get()}, std::pair{alice_.get(), bob_.get()}}) {
        if (!AnswerDiscovery(p, other, 0, true, why)) return false;
    }
    return true;
}

namespace {
// The discovery dialog of a program: its "Tarvo" window that is not the main window.
std::string DiscoveryWindow(Person* p) {
    const std::string main = p->MainWindow();
    for (const std::string& w : p->Windows("Tarvo")) {
        if (w != main && GeometryOf(w).width < 800) return w;
    }
    return {};
}
}  // namespace

bool Walk::AnswerDiscovery(Person* p, Person* other, int asked_before, bool dont_ask, std::string* why) {
    const std::string question = "GetPeerNetworkIdentity " + p->name() + " " + other->name();
    std::string dialog;
    if (!Wait([&] {
            dialog = DiscoveryWindow(p);
            return !dialog.empty();
        }))
        return *why = p->name() + "'s program offers nobody found on the local network", false;
    // In front of its own program's window (both programs' windows lie at the same place).
    Shell("xdotool windowraise " + p->MainWindow() + " 2>/dev/null");
    Focus(dialog);
    const Geometry g = GeometryOf(dialog);
    std::string text;
    if (!Wait([&] {
            text = Lower(ReadText(dialog, 0, 0, g.width, g.height));
            return text.find(other->name() + " (" + other->name() + ")") != std::string::npos;
        }))
        return *why = p->name() + "'s discovery dialog does not list " + other->name() + ": " + text, false;
    // The offer may only follow the service's word on the announced id, and the dialog asks the
    // service once more before it lists anybody: once the member is listed, both questions are in
    // the records, and one alone means the offer came unasked. (Reading the records before
    // looking for the window raced: question, answer and window could all come while the
    // window search ran.)
    if (Count(question) < asked_before + 2)
        return *why = p->name() + "'s program offered " + other->name() + " before asking the service", false;
    Shoot("discovery-" + p->name());
    Focus(dialog);
    if (dont_ask) Keys("alt+d");
    Keys("alt+n");
    if (!Wait([&] { return DiscoveryWindow(p).empty(); }))
        return *why = p->name() + "'s discovery dialog stays open after No", false;
    return true;
}


// Step 3 ---------------------------------------------------------------------------------------
namespace {
// Places in the find-and-add dialog (its template at the default font): the first row of the
// results.
constexpr int kFirstFoundX = 60, kFirstFoundY = 279;
constexpr int kAddContactX = 822, kAddContactY = 48;
}  // namespace

bool Walk::Contacts(std::string* why) {
    const std::string alice_db = alice_->Database(), bob_db = bob_->Database();
    std::string bob_guid, alice_guid;
    for (const std::string& line : setup_.records()) {
        if (line.rfind("user bob ", 0) == 0) bob_guid = line.substr(9);
        if (line.rfind("user alice ", 0) == 0) alice_guid = line.substr(11);
    }
    // Each finds the other by name ("Screen name or bio information" is the first choice) and
    // adds the one found: alice first; bob hears of it and adds her back.
    auto add = [&](Person* p, Person* other, const std::string& db, const std::string& other_guid) {
        Focus(p->MainWindow());
        Click(p->MainWindow(), kAddContactX, kAddContactY);  // the contact pane's Add
        std::string dialog;
        if (!Wait([&] { return !(dialog = p->Window("Contacts")).empty(); }))
            return *why = p->name() + ": no find-and-add dialog", false;
        Focus(dialog);
        const int searches = Count("FindPeer " + p->name());
        Type(other->name());  // the search text has the focus
        Keys("Return");       // Find
        if (!Wait([&] { return Count("FindPeer " + p->name()) > searches; }))
            return *why = p->name() + ": the search never reached the service", false;
        const std::string listed = "SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '" + other_guid +
                                   "' AND CB_ThemToM = '0003'";
        if (!Wait([&] {
                Click(dialog, kFirstFoundX, kFirstFoundY);
                Keys("alt+a");  // Add Selected Contact
                return QueryInt(db, listed) == 1;
            }))
            return *why = p->name() + " could not add " + other->name(), false;
        Shoot("added-" + other->name());
        Keys("Escape");
        if (!Wait([&] { return p->Window("Contacts").empty(); })) return *why = "the dialog stays open", false;
        return true;
    };
    if (!add(alice_.get(), bob_.get(), alice_db, bob_guid)) return false;
    // Bob's program heard alice's notice: it keeps a row for her and tells him in his inbox.
    if (!Wait([&] {
            return QueryInt(bob_db, "SELECT COUNT(*) FROM InBox WHERE INType = '1501' AND INCLGuid = '" + alice_guid +
                                        "'") == 1;
        }))
        return *why = "bob's program never heard that alice added him", false;
    if (!add(bob_.get(), alice_.get(), bob_db, alice_guid)) return false;
    // Both list the other, and both show the other online.
    for (auto [p, other, db, guid] : {std::tuple{alice_.get(), bob_.get(), alice_db, bob_guid},
                                      std::tuple{bob_.get(), alice_.get(), bob_db, alice_guid}}) {
        const std::string w = p->MainWindow();
        std::string text;
        const bool shown = Wait([&] {
            Shell("xdotool windowraise " + w);
            text = Lower(ReadText(w, kContactPaneX, kContactPaneY, kContactPaneW, kContactPaneH));
            // The pane reads: the user and their state, the inbox, then the roots "Online" and
            // "Not Online" with their contacts (icons beside the names read as stray letters).
            const std::size_t name = text.find(other->name());
            const std::size_t offline = text.find("not online");
            return name != std::string::npos && offline != std::string::npos && text.find("online") < name &&
                   name < offline;
        });
        if (!shown) return *why = p->name() + "'s contact tree does not show " + other->name() + " online: " + text, false;
        // Listed, online, and under the screen name the other chose.
        const std::string alias = other == bob_.get() ? "Bob" : "Alice";
        if (QueryInt(db, "SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '" + guid +
                             "' AND CB_ThemToM = '0003' AND CB_StatusF <> '0000' AND CB_Alias = '" + alias + "'") != 1)
            return *why = p->name() + "'s database does not hold " + other->name() + " listed, online and named " +
                          alias, false;
        Shoot("contacts-" + p->name());
    }
    return true;
}

// Step 4 ---------------------------------------------------------------------------------------
namespace {

// The pictures drawn in a main window's content area, and whether a placeholder waits there.
int CellsDrawn(const std::string& window, bool* placeholder) {
    const screen::Shot shot = screen::Shot::Of(window, {kContentX, kContentY, kContentW, kContentH});
    *placeholder = screen::ShowsPlaceholder(shot);
    return static_cast<int>(screen::PictureBoxes(shot).size());
}
std::string TitleStrip(const std::string& window) {
    return Trimmed(Lower(ReadLine(window, kContentX, kTitleStripY, kContentW, kTitleStripH)));
}
}  // namespace

bool Walk::Album(std::string* why) {
    const std::string folder = setup_.work_dir + "/pictures/Trip";
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (int i = 1; i <= 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i);
        // Twelve different pictures (the folder scan files a picture once by its content).
        Shell("convert -size 640x480 -seed " + std::to_string(i) + " plasma:fractal " + Quote(folder + name) +
              " 2>/dev/null");
        if (!fs::exists(folder + name, ec)) return *why = "cannot make the pictures (ImageMagick's convert)", false;
    }
    // A second start given the folder opens the folder scan in bob's running program.
    const pid_t second = bob_->Start({folder});
    int status = 0;
    const bool reaped = second > 0 && Wait([&] { return waitpid(second, &status, WNOHANG) == second; });
    if (!reaped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string end = testsupport::ReadFile(bob_->home() + "/second-start.txt");
        if (end.size() > 2000) end = end.substr(end.size() - 2000);
        const std::string how = !reaped               ? "still running"
                                : WIFEXITED(status)   ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                      : "signal " + std::to_string(WTERMSIG(status));
        return *why = "the second start did not hand the folder over (" + how + "): " + end, false;
    }
    std::string dialog;
    if (!Wait([&] { return !(dialog = bob_->Window("Albums")).empty(); })) return *why = "no folder scan dialog", false;
    Focus(dialog);
    Click(dialog, 72, 229);  // "Keep albums private" off: the album is public
    Shoot("folder-scan");
    Keys("alt+t");  // Start Scan!
    const std::string db = bob_->Database();
    const std::string album = "(SELECT AI_AlbumGU FROM AlbumInfo WHERE AI_AlbumNa = 'Trip' AND AI_AlbumTy = '0002')";
    if (!Wait([&] {
            return QueryInt(db, "SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = " + album) == 12 &&
                   QueryInt(db, "SELECT COUNT(*) FROM FILETOTHMB WHERE FT_FILEGUI IN (SELECT AF_FileGUI FROM "
                                "AlbToFile WHERE AF_AlbumGU = " + album + ")") == 12;
        }))
        return *why = "bob's database does not hold the public album Trip with 12 pictures and thumbnails", false;
    Focus(bob_->Window("Albums"));
    Keys("alt+c");  // Close
    if (!Wait([&] { return bob_->Window("Albums").empty(); })) return *why = "the folder scan stays open", false;
    // Bob's window shows the new album: named in the title strip, its pictures drawn (two whole
    // rows of the medium style and a third in part), not a word that it is empty.
    const std::string w = bob_->MainWindow();
    Shell("xdotool windowraise " + w + " 2>/dev/null");
    std::string title;
    if (!Wait([&] { return (title = TitleStrip(w)) == "trip"; }))
        return *why = "bob's title strip does not name the album: \"" + title + "\"", false;
    int cells = 0;
    bool placeholder = true;
    if (!Wait([&] { return (cells = CellsDrawn(w, &placeholder)) >= 6 && !placeholder; }))
        return *why = "bob's album shows " + std::to_string(cells) + " pictures" +
                      (placeholder ? " and placeholders" : "") + " while his database holds 12",
               false;
    Shoot("album");
    return true;
}

// Step 5 ---------------------------------------------------------------------------------------
namespace {
// Places at the default font: the picker's first contact and its "Add >" button.
constexpr int kPickerFirstX = 79, kPickerFirstY = 83, kPickerAddX = 299, kPickerAddY = 201;
}  // namespace

bool Walk::Share(std::string* why) {
    const std::string alice_guid = GuidIn(setup_.records(), "alice");
    Focus(bob_->MainWindow());
    Keys("ctrl+s");  // Albums > Share an Album...
    std::string dialog;
    if (!Wait([&] { return !(dialog = bob_->Window("Share")).empty(); })) return *why = "no share dialog", false;
    Focus(dialog);
    Keys("alt+t");  // Add Tarvo Contacts...
    std::string picker;
    if (!Wait([&] {
            const auto all = bob_->Windows("Share");
            return all.size() == 2 && !(picker = all.back() == dialog ? all.front() : all.back()).empty();
        }))
        return *why = "no contact picker", false;
    Focus(picker);
    Click(picker, kPickerFirstX, kPickerFirstY);  // alice (contacts in name order)
    Click(picker, kPickerAddX, kPickerAddY);
    Keys("alt+o");
    if (!Wait([&] { return bob_->Windows("Share").size() == 1; })) return *why = "the picker stays open", false;
    Focus(dialog);
    Keys("alt+b");  // Browse for Album...: the only public album is chosen
    std::string albums;
    if (!Wait([&] { return !(albums = bob_->Window("Album")).empty(); })) return *why = "no album chooser", false;
    Focus(albums);
    Keys("alt+o");
    if (!Wait([&] { return bob_->Window("Album").empty(); })) return *why = "the album chooser stays open", false;
    Shoot("share-dialog");
    Focus(dialog);
    // Alice's program hears of the invitation only once her window is in front again (below),
    // where the note over her inbox header is expected, instead of at whichever ping comes
    // first, perhaps while bob's dialogs are still in front.
    if (setup_.hold_actions) setup_.hold_actions("alice", true);
    Keys("alt+s");  // Share!
    // A new account has no profile yet: the reminder is answered with Continue.
    std::string reminder;
    if (!Wait([&] { return !(reminder = bob_->Window("Profile")).empty(); })) return *why = "no profile reminder", false;
    Focus(reminder);
    Keys("alt+c");
    // Then a note that the invitation is being sent.
    std::string note;
    if (!Wait([&] {
            for (const std::string& w : bob_->Windows("Tarvo")) {
                if (w != bob_->MainWindow()) note = w;
            }
            return !note.empty();
        }))
        return *why = "no note that the invitation is sent", false;
    Focus(note);
    Keys("Return");
    const std::string db = bob_->Database();
    if (!Wait([&] {
            return QueryInt(db, "SELECT COUNT(*) FROM InvBatch") == 1 &&
                   QueryInt(db, "SELECT COUNT(*) FROM InvRecord WHERE IRUGUID = '" + alice_guid + "'") == 1;
        }))
        return *why = "bob's database does not hold one batch and one invitation for alice", false;
    if (!Wait([&] {
            return Count("InviteUpload bob") == 1 && Count("UploadSessionStart bob") == 1 &&
                   Count("PeerInvite alice") == 1;
        }))
        return *why = "the service did not see the invitation, its upload session and alice's PeerInvite", false;
    Shoot("shared");
    // Alice's program, in front, hears of it at one of its next pings (every five seconds): an
    // unread invitation row and the note over her inbox header.
    // (Checked here, as it happens: road 1 is walked before the inbox is opened.)
    const std::string w = alice_->MainWindow();
    const std::string invitation = "SELECT COUNT(*) FROM InBox WHERE INType IN ('0000', '0001') AND INCoName = "
                                   "'Trip' AND INRStat = '0002'";
    // When it came while bob's dialogs were in front, alice's program notes it in the tray
    // instead, which this display has not; with the service holding it, it comes only now.
    const bool early = QueryInt(alice_->Database(), invitation) == 1;
    Focus(w);
    if (setup_.hold_actions) {
        const bool focused = Wait([&] { return Trimmed(Shell("xdotool getwindowfocus 2>/dev/null")) == w; });
        setup_.hold_actions("alice", false);
        if (!focused) return *why = "alice's window does not take the focus", false;
    }
    const long long shared_at = NowMs();
    if (!Wait([&] { return QueryInt(alice_->Database(), invitation) == 1; }))
        return *why = "no unread invitation in alice's database", false;
    if (early) {
        Say("  the invitation came while bob's window was in front: no note over alice's inbox expected");
        return true;
    }
    Say("  alice's program had the invitation after " + std::to_string((NowMs() - shared_at) / 1000) + " s");
    std::string text;
    if (!Wait([&] {
            text = Lower(ReadText(w, kContactPaneX - 10, 25, 270, 100));
            return text.find("new item in your inbox") != std::string::npos;
        }))
        return *why = "alice's contact pane shows no note of the new item: " + text, false;
    Shoot("road2-note");
    return true;
}

// Step 6 ---------------------------------------------------------------------------------------

bool Walk::Road1(std::string* why) {
    std::string bob_guid;
    for (const std::string& line : setup_.records()) {
        if (line.rfind("user bob ", 0) == 0) bob_guid = line.substr(9);
    }
    const std::string w = alice_->MainWindow();
    const std::string db = alice_->Database();
    Focus(w);
    Click(w, kBobRowX, kBobRowY);
    Keys("Right");
    // The album list comes from bob's program; between two programs on one machine the
    // "Fetching albums..." row is usually gone before a screenshot can be read.
    bool fetching = false;
    std::string text;
    if (!Wait([&] {
            text = Lower(ReadText(w, kContactPaneX, kContactPaneY, kContactPaneW, kContactPaneH));
            fetching = fetching || text.find("fetching") != std::string::npos;
            return text.find("trip") != std::string::npos;
        }))
        return *why = "bob's album never showed under him: " + text, false;
    Say(fetching ? "  \"Fetching albums...\" was seen" : "  the list came before \"Fetching albums...\" could be read");
    const std::string album = "(SELECT AI_AlbumGU FROM AlbumInfo WHERE AI_AlbumNa = 'Trip' AND AI_UserGUI = '" +
                              bob_guid + "')";
    Click(w, kFirstAlbumX, kFirstAlbumY);
    if (!Wait([&] {
            return QueryInt(db, "SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = " + album) == 12 &&
                   QueryInt(db, "SELECT COUNT(*) FROM FILETOTHMB WHERE FT_FILEGUI IN (SELECT AF_FileGUI FROM "
                                "AlbToFile WHERE AF_AlbumGU = " + album + ")") == 12;
        }))
        return *why = "alice's database does not hold bob's album with 12 pictures and their thumbnails", false;
    int cells = 0;
    bool placeholder = true;
    if (!Wait([&] { return (cells = CellsDrawn(w, &placeholder)) >= 6 && !placeholder; }))
        return *why = "alice's window shows " + std::to_string(cells) + " of bob's pictures" +
                      (placeholder ? " and placeholders" : "") + " while her database holds 12",
               false;
    Shoot("road1-thumbnails");
    // Alice's window alone, browsing bob's album: the main window the README shows.
    if (!setup_.out_dir.empty())
        Shell("import -window " + w + " " + Quote(setup_.out_dir + "/main-window.png") + " 2>/dev/null");
    const double thumbnails = Spread(w, kContentX, kContentY, kContentW, kContentH);
    // The first picture opened: it comes from bob, fills the content area, and bob's program
    // records that alice viewed the album and the picture.
    Click(w, kFirstCellX, kFirstCellY);
    Keys("Return");
    const std::string bob_db = bob_->Database();
    // (The viewer's notice for a picture travels as an album view naming the picture.)
    const std::string bob_album = "(SELECT AI_AlbumGU FROM AlbumInfo WHERE AI_AlbumNa = 'Trip')";
    auto viewed = [&](const std::string& object) {
        return QueryInt(bob_db, "SELECT COUNT(*) FROM ShrActive WHERE ACAct = '0001' AND ACCGuid = (SELECT "
                                "CB_UserGUI FROM ContctBas WHERE CB_Usernam = 'alice') AND ACOGuid " + object) >= 1;
    };
    if (!Wait([&] {
            return viewed("= " + bob_album) &&
                   viewed("IN (SELECT AF_FileGUI FROM AlbToFile WHERE AF_AlbumGU = " + bob_album + ")");
        }))
        return *why = "bob's database does not record alice's album view and picture view", false;
    // The picture, not "Please Wait...", and its name in the title strip.
    std::string title;
    if (!Wait([&] {
            text = Lower(ReadText(w, kContentX, kContentY, kContentW, kContentH));
            title = TitleStrip(w);
            return Spread(w, kContentX, kContentY, kContentW, kContentH) > 0.1 &&
                   text.find("please wait") == std::string::npos && title.rfind("img_", 0) == 0;
        }))
        return *why = "no picture shows in alice's window (title \"" + title + "\", reads \"" + text + "\")",
               false;
    Shoot("road1-picture");
    Keys("Escape");
    if (!Wait([&] {
            const double now = Spread(w, kContentX, kContentY, kContentW, kContentH);
            return now > 0 && std::abs(now - thumbnails) < 0.01 &&
                   Trimmed(Lower(ReadLine(w, kContentX, kTitleStripY, kContentW, kTitleStripH))) == "trip";
        }))
        return *why = "Escape did not return to the thumbnails", false;
    Shoot("road1-back");
    return true;
}

// Step 7 ---------------------------------------------------------------------------------------
namespace {
// The inbox dialog's first row (the newest item).
constexpr int kInboxFirstX = 419, kInboxFirstY = 84, kInboxFirstTextX = 390, kInboxFirstTextY = 75;
}  // namespace

bool Walk::Road2(std::string* why) {
    const std::string alice_guid = GuidIn(setup_.records(), "alice");
    const std::string w = alice_->MainWindow();
    Focus(w);
    // The inbox header counts the invitation and bob's notice that he added alice.
    std::string text;
    if (!Wait([&] { return CountsUnread(text = ReadInboxHeader(w), 2); }))
        return *why = "alice's inbox header does not count 2 unread items: " + text, false;
    Click(w, kInboxLinkX, kInboxLinkY);  // the header's "2 Unread" opens the inbox
    std::string inbox;
    if (!Wait([&] { return !(inbox = alice_->Window("Inbox")).empty(); })) return *why = "no inbox dialog", false;
    Focus(inbox);
    if (!Wait([&] {
            text = Lower(ReadLine(inbox, kInboxFirstTextX, kInboxFirstTextY, 420, 20));
            return text.find("album invite: trip") != std::string::npos;
        }))
        return *why = "the inbox does not list the invitation: " + text, false;
    Shoot("road2-inbox");
    // A double click claims the coupon with bob's program, marks the row read and browses the
    // album in the main window.
    Click(inbox, kInboxFirstX, kInboxFirstY, 2);
    const std::string db = alice_->Database();
    if (!Wait([&] {
            return QueryInt(db, "SELECT COUNT(*) FROM InBox WHERE INCoName = 'Trip' AND INRStat = '0003'") == 1;
        }))
        return *why = "the invitation was not marked read", false;
    if (!Wait([&] {
            return QueryInt(bob_->Database(), "SELECT COUNT(*) FROM InvRecord WHERE IRStatCG = '" + alice_guid + "'") == 1;
        }))
        return *why = "bob's program saw no claim of the coupon", false;
    if (!Wait([&] {
            Shell("xdotool windowraise " + w);
            text = Lower(ReadLine(w, kContentX, kTitleStripY, kContentW, kTitleStripH));
            return Trimmed(text) == "trip" && Spread(w, kContentX, kContentY, kContentW, kContentH) > 0.1;
        }))
        return *why = "the main window does not browse Trip: " + text, false;
    Shoot("road2-album");
    Focus(alice_->Window("Inbox"));
    Keys("alt+c");  // Close
    if (!Wait([&] { return alice_->Window("Inbox").empty(); })) return *why = "the inbox stays open", false;
    return true;
}
namespace {
// One line of a settings file ("" when absent), and a DWORD value changed in the file of a
// program that is not running.
std::string SettingLine(const std::string& file, const std::string& name) {
    std::istringstream in(testsupport::ReadFile(file));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("\"" + name + "\"=", 0) == 0) return Trimmed(line);
    }
    return {};
}
bool SetDword(const std::string& file, const std::string& name, unsigned value) {
    const std::string old_line = SettingLine(file, name);
    char new_line[96];
    std::snprintf(new_line, sizeof new_line, "\"%s\"=dword:%08x", name.c_str(), value);
    std::string text = testsupport::ReadFile(file);
    const std::size_t at = old_line.empty() ? std::string::npos : text.find(old_line);
    if (at == std::string::npos) return false;
    text.replace(at, old_line.size(), new_line);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;  // the file keeps its mode
    return SettingLine(file, name) == new_line;
}
}  // namespace

// Step 8 ---------------------------------------------------------------------------------------
// Bob, no longer in alice's list, comes up again on the local network: alice's program asks the
// service about the id he announces and only then offers him. The offer is on again in both
// profiles (each user turned it off at the sign-in) and a program reads it at its start, so both
// are restarted.
bool Walk::Discovery(std::string* why, bool* skipped) {
    *skipped = !broadcasts_;
    if (!broadcasts_) return *why = broadcasts_why_, true;
    std::string bob_guid;
    for (const std::string& line : setup_.records()) {
        if (line.rfind("user bob ", 0) == 0) bob_guid = line.substr(9);
    }
    // Alice deletes bob from her list (his menu in the contact pane, "Delete").
    const std::string w = alice_->MainWindow();
    Focus(w);
    Shell("xdotool mousemove --window " + w + " " + std::to_string(kBobRowX) + " " + std::to_string(kBobRowY) +
          " click 3 2>/dev/null");
    const std::string active = "SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '" + bob_guid +
                               "' AND CB_ThemToM IN ('0002', '0003', '0004')";
    if (!Wait([&] {
            if (QueryInt(alice_->Database(), active) == 0) return true;
            Keys("d");  // the menu's "&Delete", once the menu is up
            return false;
        }))
        return *why = "alice could not delete bob from her contacts", false;
    Shoot("discovery-bob-deleted");
    for (Person* p : {alice_.get(), bob_.get()}) {
        const int logoffs = Count("ClientLogoff " + p->name());
        if (!p->RequestClose()) return *why = p->name() + "'s program took no close request", false;
        if (!Wait([&] { return !p->Running() && Count("ClientLogoff " + p->name()) == logoffs + 1; }))
            return *why = p->name() + "'s program did not end with a sign-off", false;
        if (p->exit_code() != 0)
            return *why = p->name() + "'s program ended with " + std::to_string(p->exit_code()), false;
        const std::string settings = p->SettingsFile();
        if (SettingLine(settings, "SearchLocalNetwork") != "\"SearchLocalNetwork\"=dword:00000000")
            return *why = p->name() + "'s settings do not hold the offer turned off", false;
        if (!SetDword(settings, "SearchLocalNetwork", 1))
            return *why = "cannot turn the offer on in " + p->name() + "'s settings", false;
    }
    const int asked_before = Count("GetPeerNetworkIdentity alice bob");
    // Bob first: alice's program, coming up, asks who is there, and bob's answers.
    for (Person* p : {bob_.get(), alice_.get()}) {
        // (A sign-off leaves the double's record of the session it was not sent on.)
        const int logins = Count("ClientLogin " + p->name());
        if (p->Start() <= 0) return *why = "cannot start " + p->name() + "'s program again", false;
        if (!Wait([&] { return !p->MainWindow().empty() && Count("ClientLogin " + p->name()) > logins; }))
            return *why = p->name() + "'s program did not sign in again\n" + p->Printed(), false;
    }
    return AnswerDiscovery(alice_.get(), bob_.get(), asked_before, false, why);
}

// Step 9 ---------------------------------------------------------------------------------------
bool Walk::End(std::string* why) {
    // (The discovery step signed both off once already.)
    const int logoffs[2] = {Count("ClientLogoff alice"), Count("ClientLogoff bob")};
    for (Person* p : {alice_.get(), bob_.get()}) {
        if (!p->RequestClose()) return *why = p->name() + "'s program took no close request", false;
    }
    for (Person* p : {alice_.get(), bob_.get()}) {
        if (!Wait([&] { return !p->Running(); })) return *why = p->name() + "'s program did not end", false;
        if (p->exit_code() != 0)
            return *why = p->name() + "'s program ended with " + std::to_string(p->exit_code()) + "\n" + p->Printed(),
                   false;
        const int before = logoffs[p == bob_.get() ? 1 : 0];
        if (!Wait([&] { return Count("ClientLogoff " + p->name()) == before + 1; }))
            return *why = "the service saw no sign-off of " + p->name(), false;
    }
    // Nothing of either program is left, not even a helper process started from the homes.
    const std::string left = Trimmed(Shell("ps -eo args= 2>/dev/null | grep -F " + Quote(setup_.work_dir + "/") +
                                           " | grep -v grep"));
    if (!left.empty()) return *why = "processes left: " + left, false;
    if (OutsideTraces() != outside_before_) return *why = "the programs wrote outside their homes", false;
    return true;
}

}  // namespace two_users
