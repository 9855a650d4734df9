/*
 * Drives the programs of several members on one screen as their users would, with xdotool clicks
 * and keys, and judges each step from outside: by the pixels and text of their windows, by the
 * rows of their SQLite databases and by the lines the service double records. A road is built in
 * order: AddMember, then links and other changes to the seeds, then Start, because a member's
 * profile is written once, before the first start. The road methods then act on those running
 * programs, share their state and stop at the first check that fails, with the reason in *why.
 * Several continue from another's end: OwnerComesBack needs the state OwnerVanishesMidView leaves,
 * and ResultOfDeletedAlbumSaysWhy needs carol's results and her one download.
 */
#include "support/roads_walk.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include <sqlite3.h>

#include "platform/registry.h"
#include "support/database_file.h"
#include "support/screen_checks.h"
#include "support/test_support.h"

namespace roads {
namespace {

namespace fs = std::filesystem;
using screen::Rect;

// Taken from the steady clock, so a change of the system time neither cuts a wait short nor
// stretches it. Only the difference of two readings means something.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An empty path gives an empty answer without touching a file, so a poll made before there is a
// database counts as "not yet" and is tried again.
std::string Query(const std::string& file, const std::string& sql) {
    return file.empty() ? std::string() : testsupport::QueryFile(file, sql);
}
// Runs one statement that writes on a database no program holds open; false when it failed.
bool ExecFile(const std::string& file, const std::string& sql) {
    // Opened without the create flag, a path with no file is a failure and leaves no empty
    // database behind.
    sqlite3* db = nullptr;
    // The statement runs only when the open succeeded, as && stops at the first failure.
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // SQLite usually hands out a handle even when the open fails, so the close is made on both
    // outcomes; closing a null handle does nothing.
    sqlite3_close(db);
    return ok;
}
// No answer gives -1, which keeps a failed query apart from a count of 0: a check for "== 0" does
// not pass because the database could not be read. Text that is no number gives 0.
int QueryInt(const std::string& file, const std::string& sql) {
    const std::string text = Query(file, sql);
    return text.empty() ? -1 : std::atoi(text.c_str());
}

// The main window at its default size (no window manager: it stands at the screen's corner).
const Rect kContactPane{675, 65, 215, 420};
const Rect kAlbumPane{5, 65, 230, 420};
// The view spans x 245 to 655 and y 102 to 454 of the window. Boxes found in a shot of it are
// relative to its corner, so 245 and 102 are added before a click.
const Rect kContent{245, 102, 410, 352};
// The strip ends at y 88, above the content view, so reading it gives the title without the labels
// of the pictures below.
const Rect kTitleStrip{245, 68, 410, 20};
constexpr int kFirstContactX = 741, kFirstContactY = 200;  // the first contact under Online
constexpr int kFirstAlbumX = 770, kFirstAlbumY = 222;      // its first album
// With the first album at y 222, the one listed under it is clicked at 222 + 21 = 243.
constexpr int kTreeRowStep = 21;                           // from a tree row to the next
constexpr int kInboxLinkX = 742, kInboxLinkY = 147;
constexpr int kSearchButtonX = 283, kSearchButtonY = 47;
constexpr int kFindAlikeX = 300, kFindAlikeY = 471, kDownloadX = 550, kDownloadY = 471;
// Thumbnail cells (medium style): three to a row.
constexpr int kCellX[] = {303, 423, 543};
// Two rows stand in the view without scrolling, which makes six cells: a road that clicks the
// first cell of the second row needs an album of at least four pictures.
constexpr int kCellY[] = {178, 315};
// The menu bar and its menus.
constexpr int kAlbumsMenuX = 118, kContactsMenuX = 180, kMenuBarY = 12;
// Offsets from the main window's corner. They are added to its place on the screen, because an
// open menu is not part of the main window.
constexpr int kMenuItemX = 176, kManageAlbumsY = 112, kManagePrivateAccessY = 64;
// Dialogs at the default font: the inbox's first row; the share dialog's contact picker (its
// first contact and "Add >"); the Manage Albums cards.
constexpr int kInboxFirstX = 419, kInboxFirstY = 84;
// Measured from the inbox dialog's corner, like the other dialog places here, and not from the
// main window's.
const Rect kInboxFirstRow{390, 75, 420, 20};
constexpr int kPickerFirstX = 79, kPickerFirstY = 83, kPickerAddX = 299, kPickerAddY = 201;
constexpr int kCardX = 172, kFirstCardY = 125, kSecondCardY = 239;
// The part of the share dialog that is read to see whether an added recipient is listed.
const Rect kShareRecipients{30, 92, 520, 150};
constexpr int kPickerEditX = 250, kPickerEditY = 108;  // the e-mail picker's address edit

// How many thumbnail cells of the content view show a picture. The seed's gradient turns grey
// in its middle, so a seeded thumbnail is two colourful bands, each lower than a picture box's
// usual least side: a cell counts when a band of at least 16 pixels lies in it.
int SeededPicturesShown(const std::string& window) {
    // 16 is the least side a box may have here, low enough for one band of a seeded thumbnail to
    // be found by itself.
    const std::vector<Rect> boxes = screen::PictureBoxes(screen::Shot::Of(window, kContent), 16);
    int n = 0;
    for (const int y : kCellY) {
        for (const int x : kCellX) {
            // any_of adds one for a cell however many boxes lie in it, so the two bands of one
            // thumbnail do not count as two pictures.
            n += std::any_of(boxes.begin(), boxes.end(), [&](const Rect& b) {
                // The box's middle in window coordinates: a box at x 10 that is 96 wide has its
                // middle at 245 + 10 + 48 = 303, the first column.
                const int cx = kContent.x + b.x + b.width / 2, cy = kContent.y + b.y + b.height / 2;
                // 55 is less than half of the 120 pixels between columns and of the 137 between
                // rows, so a box can belong to one cell only. Boxes narrower than 48 pixels are
                // passed over as no thumbnail.
                return b.width >= 48 && std::abs(cx - x) < 55 && std::abs(cy - y) < 55;
            });
        }
    }
    // At most 6, however many pictures the album holds, so callers ask for "at least 3" and take
    // exact numbers from the database.
    return n;
}

// The fixed account ids, so that each member's sign-in gets the id its seed and its friends'
// seeds name.
std::string IdOf(const std::string& name) {
    if (name == "alice") return "A11CE000000000000000000000000001";
    if (name == "bob") return "B0B00000000000000000000000000001";
    if (name == "carol") return "CA401000000000000000000000000001";
    // Depends on the length of the name alone: "dave" ends in 104. Members outside the three fixed
    // names need names of different lengths to have different ids.
    return "5EED0000000000000000000000000" + std::to_string(100 + name.size());
}

std::string Capitalized(std::string name) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

// A picture made with ImageMagick; false when convert is missing.
bool MakePicture(const std::string& path, int seed, const std::string& extra = "") {
    // `extra` goes into the command unquoted so that it can hold several options of convert, while
    // the path is quoted. The seed number makes the fractal differ from picture to picture.
    screen::Shell("convert -size 320x240 -seed " + std::to_string(seed) + " plasma:fractal " + extra + " " +
                  screen::Quote(path) + " 2>/dev/null");
    // With an error code, a folder that cannot be read gives false instead of an exception.
    std::error_code ec;
    return fs::exists(path, ec);
}

// Seeding writes below the person's home: the environment and the registry point there while
// it runs, and back afterwards.
class HomeSwitch {
  public:
    // The registry paths are saved before the body changes anything. The object has to live as
    // long as the seeding and no longer, as the variables it sets hold for the whole test process.
    explicit HomeSwitch(const std::string& home) : paths_(platform::GetRegistryPaths()) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The value is copied into a string, since the pointer from getenv may not outlive the
            // setenv calls below. An unset variable is kept as nullopt, apart from one set to "".
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        // The registry has paths of its own and is moved explicitly along with the variables.
        platform::SetRegistryPaths({home + "/.config/Qarn/Tarvo", home + "/etc/machine.reg"});
    }
    // Runs on every way out of the block, so a seeding that fails and returns early also leaves
    // the test's own environment in place.
    ~HomeSwitch() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                // A variable that was unset before is removed again; setting it to "" would leave
                // a different environment.
                unsetenv(name);
            }
        }
        platform::SetRegistryPaths(paths_);
    }

  private:
    static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
    platform::RegistryPaths paths_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

// The setup that every member's program is made from is filled in once, here. The service's
// addresses and its certificate file are read at this moment, so the service has to be up before
// the roads are built.
Roads::Roads(testsupport::ServiceDouble& service, RoadsSetup setup) : service_(service), setup_(std::move(setup)) {
    person_setup_.program = setup_.program;
    person_setup_.ca_file = service_.CaFile();
    person_setup_.service_url = service_.server().BaseUrl();
    person_setup_.work_dir = setup_.work_dir;
}

Roads::~Roads() = default;

// Only prepares the member: nothing is written or started until StartOne. `pictures` is the number
// for each album, not for the member.
void Roads::AddMember(const std::string& name, std::vector<std::string> album_names,
                      std::vector<std::string> album_types, int pictures) {
    auto member = std::make_unique<Member>(name, person_setup_);
    testsupport::ProfileSeed& seed = member->seed;
    seed.profile_id = IdOf(name);
    seed.user_name = name;
    seed.password = member->person.password();
    // Signed in by the program itself at its start, which StartOne counts on: it waits for a
    // ClientLogin that no key or click asks for.
    seed.auto_login = true;
    seed.global_texts["NetworkDirectoryURL"] = service_.DirectoryUrl();
    seed.global_texts["ServerURL"] = service_.ServerUrl();
    seed.texts["ScreenName"] = Capitalized(name);
    // The number is taken before the names are moved away on the next line; afterwards album_names
    // may be empty.
    seed.albums = static_cast<int>(album_names.size());
    seed.album_names = std::move(album_names);
    seed.album_types = std::move(album_types);
    seed.album_type = "0002";
    // The seed holds the total: 2 albums of 3 pictures give 6. The roads divide by seed.albums to
    // get back to the number in one album.
    seed.pictures = pictures * seed.albums;
    // With 0 pictures neither thumbnails nor files are seeded, which suits a member who only looks
    // at others' albums.
    seed.thumbnails = pictures > 0;
    seed.picture_files = pictures > 0;
    // Reminders and offers that would only add windows to a road.
    for (const char* off : {"SearchLocalNetwork", "UploadProfileCheck", "UploadPrivateCheck", "ShowHostedUploadHelper",
                            "ShowDownloadHelper"})
        seed.numbers[off] = 0;
    // Ties the name to the seeded id before the first sign-in, so the service answers with the id
    // that the friends' seeds already hold.
    service_.PresetGuid(name, seed.profile_id);
    members_[name] = std::move(member);
}

// Changes made through this reference count only until the member's profile is seeded, which
// StartOne does on the first start and SeedWalkEnd may do earlier.
testsupport::ProfileSeed& Roads::Seed(const std::string& name) { return M(name).seed; }

// at() throws for a name that was never added, so a misspelt member ends the test at once instead
// of making an empty one.
Roads::Member& Roads::M(const std::string& name) { return *members_.at(name); }

// Both members must have been added and both seeds must be in their final form as far as the
// machine id depends on them, since the ids are copied into the other's contact list here.
void Roads::Befriend(const std::string& a, const std::string& b) {
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        Member& mx = M(x);
        const Member& my = M(y);
        // The two codes land in CB_MeToThe and CB_ThemToM, in that order: whether the other lists
        // this member, and whether this member lists the other. "0003" twice means that each lists
        // the other.
        mx.seed.contacts.push_back({my.seed.profile_id, testsupport::SeededMachineGuid(my.seed), y, "0003", "0003"});
        // Start waits for the people in `friends` to show online. SeedRemoved and SeedWalkEnd seed
        // contacts without adding to it, so Start does not wait for those.
        mx.friends.push_back(y);
    }
}

void Roads::Say(const std::string& line) {
    if (setup_.say) setup_.say(line);
}

void Roads::Shoot(const std::string& name) {
    // Without an output folder nothing is saved and the number does not move on.
    if (setup_.out_dir.empty()) return;
    char prefix[8];
    // The running number puts the pictures in the order of the road when they are sorted by name:
    // "01-started.png", then "02-bob-expanded.png".
    std::snprintf(prefix, sizeof prefix, "%02d-", ++shot_);
    screen::SaveScreen(setup_.out_dir + "/" + prefix + name + ".png");
}

// For effects in the same program or an answer expected directly. What has to travel from one
// member's program to another's mostly goes through News, with its own bound.
bool Roads::Wait(const std::function<bool()>& cond) { return WaitShort(cond, setup_.step_ms); }

bool Roads::News(const std::function<bool()>& cond) { return WaitShort(cond, setup_.news_ms); }

// The condition is tried at least once, even with 0 ms, and many callers let it do work: it raises
// windows, clicks and keeps the last text read for the message of a failure. It may therefore run
// any number of times and must bear repeating.
bool Roads::WaitShort(const std::function<bool()>& cond, int ms) {
    const long long deadline = NowMs() + ms;
    while (true) {
        if (cond()) return true;
        // Looked at after the condition, so there is one more try after the time is up: with 400
        // ms and an instant condition the tries fall at about 0, 150, 300 and 450 ms. A slow
        // condition, such as reading text off the screen, can overrun by its own length.
        if (NowMs() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

// Compares whole lines: "PublicSearch carol 1" is not counted for a record "PublicSearch carol
// 10". The records pile up over the life of the service, so callers compare with a number taken
// before their step.
int Roads::Count(const std::string& record) {
    const std::vector<std::string> lines = service_.Records();
    return static_cast<int>(std::count(lines.begin(), lines.end(), record));
}

int Roads::CountPrefix(const std::string& prefix) {
    int n = 0;
    // rfind from position 0 can match only at the start of the line, which makes it a test for a
    // prefix; the result adds as 0 or 1.
    for (const std::string& line : service_.Records()) n += line.rfind(prefix, 0) == 0;
    return n;
}

// Used for the first start and for every restart. Only the first one seeds, so a restarted program
// finds the database and files its last run left.
bool Roads::StartOne(Member& m, std::string* why) {
    if (!m.seeded) {
        // The switch ends with this block, before the program is started, so the program does not
        // inherit its home from the test's changed environment.
        HomeSwitch home(m.person.home());
        std::string error;
        // The comma operator stores the reason and makes the whole expression false. The other
        // failing returns of these roads have the same form.
        if (!testsupport::SeedProfile(m.seed, &m.profile, &error)) return *why = "seeding: " + error, false;
        m.seeded = true;
    }
    // Counted before the start: a sign-in recorded in an earlier run would otherwise pass for this
    // one.
    const int logins = Count("ClientLogin " + m.person.name());
    if (m.person.Start() <= 0) return *why = "cannot start " + m.person.name() + "'s program", false;
    // A start under the sanitizers on a busy machine takes longer than any later step.
    if (!WaitShort([&] { return !m.person.MainWindow().empty() && Count("ClientLogin " + m.person.name()) > logins; },
                   2 * setup_.step_ms))
        return *why = m.person.name() + "'s program did not sign in\n" + m.person.Printed(), false;
    return true;
}

// Closes in order: the request, the end of the process, its exit code, then the sign-off at the
// service. Each failure has its own message, so a hang, a crash and a missing sign-off can be told
// apart.
bool Roads::CloseOne(Member& m, std::string* why) {
    const int logoffs = Count("ClientLogoff " + m.person.name());
    if (!m.person.RequestClose()) return *why = m.person.name() + "'s program took no close request", false;
    if (!Wait([&] { return !m.person.Running(); })) return *why = m.person.name() + "'s program did not end", false;
    // Checked once the process is known to have ended, since there is no exit code before that.
    if (m.person.exit_code() != 0)
        return *why = m.person.name() + "'s program ended with " + std::to_string(m.person.exit_code()) + "\n" +
                      m.person.Printed(),
               false;
    // Exactly one more: a program that signs off twice fails this as well as one that never does.
    if (!Wait([&] { return Count("ClientLogoff " + m.person.name()) == logoffs + 1; }))
        return *why = m.person.name() + "'s program did not sign off", false;
    return true;
}

// The programs start one after the other, each signed in before the next begins. Only when all are
// up is presence checked, because the first one cannot show friends who have not started yet.
bool Roads::Start(const std::vector<std::string>& names, std::string* why) {
    const long long started = NowMs();
    for (const std::string& name : names) {
        if (!StartOne(M(name), why)) return false;
    }
    // Each shows each friend online: in its records and in its contact pane.
    for (const std::string& name : names) {
        Member& m = M(name);
        for (const std::string& other : m.friends) {
            // A friend left out of this start is offline and is not waited for.
            if (std::find(names.begin(), names.end(), other) == names.end()) continue;
            const std::string online = "SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '" + IdOf(other) +
                                       "' AND CB_StatusF <> '0000'";
            std::string text;
            if (!Wait([&] {
                    // The record is asked first: it costs little, and the slow reading of the
                    // screen is spared while the record is not there yet.
                    if (QueryInt(m.Database(), online) != 1) return false;
                    text = ContactPaneText(m);
                    // The pane lists the online contacts above the heading "Not Online", so a name
                    // that is read before the heading is online: in "online bob not online" bob
                    // stands at 7 and the heading at 11. A heading that was not read proves
                    // nothing and the wait goes on.
                    const std::size_t at = text.find(other), offline = text.find("not online");
                    return at != std::string::npos && offline != std::string::npos && at < offline;
                }))
                return *why = name + " does not show " + other + " online: " + text, false;
        }
    }
    Say("  signed in and online for each other after " + std::to_string((NowMs() - started) / 1000) + " s");
    Shoot("started");
    return true;
}

// The programs share one screen without a window manager, so the window is raised first; otherwise
// whatever covers it would be read.
std::string Roads::ContactPaneText(Member& m) {
    const std::string w = m.person.MainWindow();
    screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
    // Everything is lowered, so callers must search for lower-case words: "garden", not "Garden".
    return screen::Lower(screen::ReadText(w, kContactPane));
}

// Opens the first contact of the tree, so the contact whose album is wanted has to be the first
// one under Online. `album` is given in lower case and serves as the sign that the branch is open.
bool Roads::ExpandContact(Member& viewer, const std::string& album, std::string* why) {
    const std::string w = viewer.person.MainWindow();
    screen::Focus(w);
    std::string text = ContactPaneText(viewer);
    if (text.find(album) != std::string::npos) return true;  // expanded already
    // The click selects the contact and gives the tree the keyboard, which the Right key needs to
    // open the branch.
    screen::Click(w, kFirstContactX, kFirstContactY);
    screen::Keys("Right");
    if (!Wait([&] { return (text = ContactPaneText(viewer)).find(album) != std::string::npos; }))
        return *why = viewer.person.name() + "'s contact tree does not list " + album + ": " + text, false;
    return true;
}

// Programs that were killed or never started are passed over. The first one that does not close
// well ends the loop, and those after it stay running.
bool Roads::CloseAll(std::string* why) {
    for (auto& [name, m] : members_) {
        if (m->person.Running() && !CloseOne(*m, why)) return false;
    }
    return true;
}

// ------------------------------------------------------------------------------------------
// Albums that change at bob's reach alice.

bool Roads::NewAlbumReachesContact(std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    // The tree is opened before the album is made, so the new album has to appear in a branch
    // already on show, not in one filled when it opens.
    if (!ExpandContact(alice, "trip", why)) return false;
    Shoot("bob-expanded");
    // The seed needs at least one watched folder, otherwise at() throws. The album checked below
    // takes the name Garden from the folder.
    const std::string folder = bob.seed.watched_folders.at(0);
    for (int i = 1; i <= 3; ++i) {
        if (!MakePicture(folder + "/garden-" + std::to_string(i) + ".jpg", 40 + i))
            return *why = "cannot make the pictures (ImageMagick's convert)", false;
    }
    // While there is no such album the subquery is NULL, which equals nothing, so the count below
    // is 0 and the poll goes on.
    const std::string garden = "(SELECT AI_AlbumGU FROM AlbumInfo WHERE AI_AlbumNa = 'Garden')";
    if (!Wait([&] { return QueryInt(bob.Database(), "SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = " + garden) == 3; }))
        return *why = "bob's watched folder did not become the album Garden", false;
    // Bob's album has to be in his own records first, so a failure here is one of the way to alice
    // and not of the folder scan.
    if (!News([&] {
            return QueryInt(alice.Database(), "SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumNa = 'Garden' AND "
                                              "AI_UserGUI = '" + IdOf("bob") + "'") == 1;
        }))
        return *why = "alice's records do not list bob's new album Garden soon after it was made", false;
    std::string text;
    // The records come before the tree: when this fails, the news arrived and only the window did
    // not follow.
    if (!News([&] { return (text = ContactPaneText(alice)).find("garden") != std::string::npos; }))
        return *why = "alice's contact tree does not show bob's new album: " + text, false;
    Shoot("new-album-at-alice");
    return true;
}

// Leaves the dialog open and its window id in *dialog. Callers end with CloseManageAlbums before
// they read the main window, which the dialog may cover.
bool Roads::OpenManageAlbums(Member& m, std::string* dialog, std::string* why) {
    const std::string w = m.person.MainWindow();
    screen::Focus(w);
    // The menu item is clicked in screen coordinates, so the window's own place is needed: at the
    // corner 0,0 the item is at 176,112.
    const screen::Geometry g = screen::GeometryOf(w);
    screen::Click(w, kAlbumsMenuX, kMenuBarY);
    // The open menu is not waited for by a title, as the dialogs are, so it gets a fixed time to
    // appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen::Shell("xdotool mousemove " + std::to_string(g.x + kMenuItemX) + " " + std::to_string(g.y + kManageAlbumsY) +
                  " click 1 2>/dev/null");
    // The id is stored by the condition itself, so after the wait *dialog holds the window that
    // ended it.
    if (!Wait([&] { return !(*dialog = m.person.Window("Albums")).empty(); }))
        return *why = "no Manage Albums dialog", false;
    return true;
}

// Returns once the question is answered, without waiting for the album to go; the caller watches
// the records for that. `card_y` picks the card, and the cards move up when one above them is
// deleted.
bool Roads::DeleteAlbumCard(Member& m, const std::string& dialog, int card_y, std::string* why) {
    screen::Focus(dialog);
    screen::Click(dialog, kCardX, card_y);
    screen::Keys("alt+e");
    std::string confirm;
    if (!Wait([&] { return !(confirm = m.person.Window("Confirm")).empty(); })) return *why = "no delete question", false;
    screen::Focus(confirm);
    screen::Keys("alt+y");
    return true;
}

bool Roads::CloseManageAlbums(Member& m, std::string* why) {
    // Looked up by title again, so the caller need not keep the id from OpenManageAlbums.
    screen::Focus(m.person.Window("Albums"));
    screen::Keys("alt+d");
    if (!Wait([&] { return m.person.Window("Albums").empty(); })) return *why = "Manage Albums stays open", false;
    return true;
}

// Needs the album Garden that NewAlbumReachesContact makes, as the second card. It leaves bob with
// Voyage in place of Trip, so roads that look for "trip" have to run before it.
bool Roads::RenameAndDeleteReachContact(std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    std::string dialog;
    if (!OpenManageAlbums(bob, &dialog, why)) return false;
    // The first card is Trip: renamed in its properties.
    screen::Focus(dialog);
    // The click selects the card, because the key that follows opens the properties of the
    // selected album.
    screen::Click(dialog, kCardX, kFirstCardY);
    screen::Keys("alt+p");
    std::string form;
    if (!Wait([&] { return !(form = bob.person.Window("Properties")).empty(); }))
        return *why = "no album properties form", false;
    screen::Focus(form);
    screen::Type("Voyage");  // the name is selected when the form opens
    screen::Keys("Return");
    // Limits the counts to albums that bob owns, so an album of the same name belonging to anyone
    // else does not count.
    const std::string by_bob = " AND AI_UserGUI = '" + IdOf("bob") + "'";
    // The new name must be there and the old one gone. A rename that arrived as a second album
    // would pass the first half only.
    if (!News([&] {
            return QueryInt(alice.Database(), "SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumNa = 'Voyage'" + by_bob) == 1 &&
                   QueryInt(alice.Database(), "SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumNa = 'Trip'" + by_bob) == 0;
        }))
        return *why = "the rename did not reach alice's records soon", false;
    std::string text;
    if (!News([&] {
            text = ContactPaneText(alice);
            return text.find("voyage") != std::string::npos && text.find("trip") == std::string::npos;
        }))
        return *why = "alice's contact tree does not show the new name: " + text, false;
    Shoot("renamed-at-alice");
    // The second card is Garden: deleted.
    if (!DeleteAlbumCard(bob, dialog, kSecondCardY, why)) return false;
    // Waits with the bound of a step and not with the one for news: a delete is expected at the
    // contact within that time.
    if (!Wait([&] {
            return QueryInt(alice.Database(), "SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumNa = 'Garden'" + by_bob) == 0;
        }))
        return *why = "the delete did not reach alice's records", false;
    if (!Wait([&] { return (text = ContactPaneText(alice)).find("garden") == std::string::npos; }))
        return *why = "alice's contact tree still shows the deleted album: " + text, false;
    Shoot("deleted-at-alice");
    if (!CloseManageAlbums(bob, why)) return false;
    // Bob's own view does not keep the deleted album's pictures.
    const std::string bw = bob.person.MainWindow();
    // Asks only that the labels are gone, whatever the view shows instead. The window is raised
    // again on each try, because it may be covered by the other member's.
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + bw + " 2>/dev/null");
            text = screen::Lower(screen::ReadText(bw, kContent));
            return text.find("garden-") == std::string::npos;
        }))
        return *why = "bob's view still shows the deleted album's pictures: " + text, false;
    Shoot("deleted-at-bob");
    return true;
}

// Starts with Trip seeded with six pictures and a folder album Garden of three. Renaming Trip to
// Garden gives two albums that only their ids tell apart, and each later check looks for a place
// where the name was taken for the id.
bool Roads::RenameToANameInUse(std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    std::string dialog;
    if (!OpenManageAlbums(bob, &dialog, why)) return false;
    // The first card is Trip: renamed to the name of his album Garden, which it keeps.
    screen::Focus(dialog);
    screen::Click(dialog, kCardX, kFirstCardY);
    screen::Keys("alt+p");
    std::string form;
    if (!Wait([&] { return !(form = bob.person.Window("Properties")).empty(); }))
        return *why = "no album properties form", false;
    screen::Focus(form);
    screen::Type("Garden");
    screen::Keys("Return");
    // Counts different ids under one name, so the same album held in two rows is still one.
    const std::string gardens = "SELECT COUNT(DISTINCT AI_AlbumGU) FROM AlbumInfo WHERE AI_AlbumNa = 'Garden' AND AI_UserGUI = '" +
                                IdOf("bob") + "'";
    // Bob's own records come first: if his program refused the name or merged the albums, the
    // cause lies with him and not with what reached alice.
    if (!Wait([&] { return QueryInt(bob.Database(), gardens) == 2; }))
        return *why = "bob's records do not hold two albums named Garden", false;
    if (!CloseManageAlbums(bob, why)) return false;
    if (!News([&] { return QueryInt(alice.Database(), gardens) == 2; }))
        return *why = "alice's records do not hold bob's two albums named Garden apart", false;
    // Her tree lists both; each shows its own pictures (Trip's seeded ones, the folder's three).
    std::string text;
    // The second search starts one place after the first hit, so one entry cannot be found twice.
    // "trip" must be gone too, or the old name would still be listed beside the new one.
    if (!News([&] {
            text = ContactPaneText(alice);
            const std::size_t first = text.find("garden");
            return first != std::string::npos && text.find("garden", first + 1) != std::string::npos &&
                   text.find("trip") == std::string::npos;
        }))
        return *why = "alice's contact tree does not list two albums named Garden: " + text, false;
    const std::string w = alice.person.MainWindow();
    std::vector<std::string> shown;
    for (int row = 0; row < 2; ++row) {
        screen::Focus(w);
        // The rows are at y 222 and 243. The order of the two is not assumed; the pictures shown
        // decide which album is which.
        screen::Click(w, kFirstAlbumX, kFirstAlbumY + row * kTreeRowStep);
        // Told apart by the pictures' names: Trip's "IMG_0000n.JPG", the folder's "garden-n.jpg".
        std::string view;
        if (!Wait([&] {
                screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
                view = screen::Lower(screen::ReadText(w, kContent));
                const bool trip = view.find("img_") != std::string::npos;
                const bool folder = view.find("garden-") != std::string::npos;
                // True when exactly one kind of label is read. Neither means the view is not drawn
                // yet, and both means it is mixed, so in either case the wait goes on.
                return trip != folder;
            }))
            return *why = "the album named Garden in row " + std::to_string(row + 1) + " shows: " + view, false;
        shown.push_back(view.find("img_") != std::string::npos ? "trip" : "folder");
        Shoot("garden-" + std::to_string(row + 1));
    }
    // Each row alone showed a valid album; only the comparison shows whether both rows opened the
    // same one.
    if (shown[0] == shown[1]) return *why = "both albums named Garden show the " + shown[0] + "'s pictures", false;

    // A new picture in the watched folder goes to the folder's album, not to the other one of
    // its name.
    if (!MakePicture(bob.seed.watched_folders.at(0) + "/garden-4.jpg", 44))
        return *why = "cannot make the picture (ImageMagick's convert)", false;
    // The renamed album keeps its seeded id, so this id still finds Trip under its new name, and
    // the other Garden is the one with a different id.
    const std::string trip = testsupport::SeededAlbumGuid(0);
    const std::string folder_album = "(SELECT AI_AlbumGU FROM AlbumInfo WHERE AI_AlbumNa = 'Garden' AND AI_AlbumGU <> '" +
                                     trip + "')";
    auto links = [&](const std::string& album) {
        return QueryInt(bob.Database(), "SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = " + album);
    };
    // Waits for the sum, 6 + 3 + 1 = 10, whichever album took the picture. A picture filed wrongly
    // thus ends the wait at once and the next check can say where it went.
    if (!Wait([&] { return links(folder_album) + links("'" + trip + "'") == 10; }))
        return *why = "bob's watched folder did not take the new picture", false;
    if (links(folder_album) != 4 || links("'" + trip + "'") != 6)
        return *why = "the new picture went to the wrong album Garden: the folder's holds " +
                      std::to_string(links(folder_album)) + ", the renamed Trip " + std::to_string(links("'" + trip + "'")),
               false;
    return true;
}

// ------------------------------------------------------------------------------------------
// Presence

bool Roads::SignOutAndInAgain(std::string* why) {
    // Leaves both programs running and alice's tree as it was at the start, so other roads can
    // follow.
    Member& alice = M("alice");
    Member& bob = M("bob");
    const std::string bob_row = "SELECT CB_StatusF FROM ContctBas WHERE CB_UserGUI = '" + IdOf("bob") + "'";
    if (!CloseOne(bob, why)) return false;
    std::string text;
    if (!News([&] {
            text = ContactPaneText(alice);
            // The last mention of bob is compared with the heading here and the first one below,
            // after his return. Offline he must stand under the heading, online above it.
            const std::size_t offline = text.find("not online"), at = text.rfind("bob");
            // The stored status and the tree are asked in one condition, so they have to agree at
            // the same moment.
            return Query(alice.Database(), bob_row) == "0000" && offline != std::string::npos &&
                   at != std::string::npos && at > offline;
        }))
        return *why = "alice does not show bob \"Not Online\" after he closed: " + text, false;
    Shoot("bob-closed");
    if (!StartOne(bob, why)) return false;
    if (!News([&] {
            text = ContactPaneText(alice);
            const std::size_t offline = text.find("not online"), at = text.find("bob");
            return Query(alice.Database(), bob_row) == "0001" && offline != std::string::npos &&
                   at != std::string::npos && at < offline;
        }))
        return *why = "alice does not show bob online after he started again: " + text, false;
    Shoot("bob-back");
    return true;
}

// Seeds an unequal pair: a still has a row for b but no longer lists him ("0001" in CB_ThemToM),
// while b's row says that each lists the other. Neither program has told the other yet, which is
// what the start then has to do.
void Roads::SeedRemoved(const std::string& a, const std::string& b) {
    Member& ma = M(a);
    Member& mb = M(b);
    ma.seed.contacts.push_back({mb.seed.profile_id, testsupport::SeededMachineGuid(mb.seed), b, "0003", "0001"});
    mb.seed.contacts.push_back({ma.seed.profile_id, testsupport::SeededMachineGuid(ma.seed), a, "0003", "0003"});
}

bool Roads::AddAgainAfterRestart(std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    // SQLite's || joins the two codes into one text of 8 characters: "00010001" is CB_ThemToM 0001
    // followed by the status 0001.
    const std::string bob_at_alice = "SELECT CB_ThemToM || CB_StatusF FROM ContctBas WHERE CB_UserGUI = '" + IdOf("bob") + "'";
    const std::string alice_at_bob =
        "SELECT CB_MeToThe || CB_ThemToM || CB_StatusF FROM ContctBas WHERE CB_UserGUI = '" + IdOf("alice") + "'";
    // Started again, alice's program sees bob online and tells him she no longer lists him.
    if (!Wait([&] {
            const std::string at_alice = Query(alice.Database(), bob_at_alice);
            // The length is tested first because substr(4) throws on an empty answer. Bob's row
            // was seeded as 0003 and 0003, so "00010003" proves that alice's program told him she
            // no longer lists him.
            return at_alice.size() == 8 && at_alice.substr(4) != "0000" &&
                   Query(bob.Database(), alice_at_bob).substr(0, 8) == "00010003";
        }))
        return *why = "the restarted programs do not hold the removal: alice has bob as " +
                      Query(alice.Database(), bob_at_alice) + ", bob has alice as " +
                      Query(bob.Database(), alice_at_bob),
               false;
    Shoot("removed-and-restarted");
    // The add starts from records that are known to be settled, so the changes it waits for cannot
    // come from the restart.
    if (!AddBobThroughFindDialog(why)) return false;
    Shoot("added-again");
    return true;
}

// Has to run before either member starts. The profile of a is written here already, ahead of
// StartOne, because b's contact row needs the public key that the seeding makes.
bool Roads::SeedWalkEnd(const std::string& a, const std::string& b, std::string* why) {
    Member& ma = M(a);
    Member& mb = M(b);
    if (!ma.seeded) {
        HomeSwitch home(ma.person.home());
        std::string error;
        if (!testsupport::SeedProfile(ma.seed, &ma.profile, &error)) return *why = "seeding: " + error, false;
        // Keeps StartOne from seeding again. Changes to a's seed after this point have no effect.
        ma.seeded = true;
    }
    // Only b gets a row: he lists a ("0003") and she does not list him ("0001"), while a's records
    // know nothing of b.
    mb.seed.contacts.push_back({ma.seed.profile_id, testsupport::SeededMachineGuid(ma.seed), a, "0001", "0003",
                                ma.profile.public_key});
    return true;
}

bool Roads::AddBackFromWalkEnd(std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    const std::string bob_rows = "SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '" + IdOf("bob") + "'";
    const std::string alice_at_bob =
        "SELECT CB_MeToThe || CB_ThemToM FROM ContctBas WHERE CB_UserGUI = '" + IdOf("alice") + "'";
    // Checked once, without waiting: this is the state the seed put there, and the programs must
    // not have changed it by starting. A query that fails gives -1 and is refused as well.
    if (QueryInt(alice.Database(), bob_rows) != 0 || Query(bob.Database(), alice_at_bob) != "00010003")
        return *why = "the programs did not start where the walk ends: alice holds " +
                      std::to_string(QueryInt(alice.Database(), bob_rows)) + " rows for bob, bob has alice as " +
                      Query(bob.Database(), alice_at_bob),
               false;
    Shoot("walk-end");
    if (!AddBobThroughFindDialog(why)) return false;
    Shoot("added-back");
    return true;
}

bool Roads::AddBobThroughFindDialog(std::string* why) {
    return AddThroughFindDialog(M("alice"), M("bob"), true, why);
}

// `listed_back` says whether the added member already lists the adder. With true both records and
// both panes must end up showing the other; with false the added member must be left without any
// row for the adder.
bool Roads::AddThroughFindDialog(Member& adder, Member& added, bool listed_back, std::string* why) {
    const std::string& a = adder.person.name();
    const std::string& b = added.person.name();
    const std::string added_at_adder =
        "SELECT CB_MeToThe || CB_ThemToM || CB_StatusF FROM ContctBas WHERE CB_UserGUI = '" + IdOf(b) + "'";
    const std::string adder_at_added =
        "SELECT CB_MeToThe || CB_ThemToM || CB_StatusF FROM ContctBas WHERE CB_UserGUI = '" + IdOf(a) + "'";
    // The contact pane's Add, and in the find-and-add dialog the first member found.
    constexpr int kAddContactX = 822, kAddContactY = 48, kFirstFoundX = 60, kFirstFoundY = 279;
    const std::string w = adder.person.MainWindow();
    screen::Focus(w);
    screen::Click(w, kAddContactX, kAddContactY);
    std::string dialog;
    if (!Wait([&] { return !(dialog = adder.person.Window("Contacts")).empty(); }))
        return *why = a + ": no find-and-add dialog", false;
    screen::Focus(dialog);
    // Taken before the name is typed, so the search this dialog makes is the one waited for and
    // not an older one.
    const int searches = Count("FindPeer " + a);
    screen::Type(b);
    screen::Keys("Return");
    if (!Wait([&] { return Count("FindPeer " + a) > searches; }))
        return *why = a + "'s search never reached the service", false;
    // Added once the adder's records list him: a dialog that only says he is listed already adds
    // nothing.
    if (!Wait([&] {
            // The click and the key are repeated on each try, since the member found may not be in
            // the list yet when the service has just been asked.
            screen::Click(dialog, kFirstFoundX, kFirstFoundY);
            screen::Keys("alt+a");  // Add Selected Contact
            const std::string row = Query(adder.Database(), added_at_adder);
            // Characters 4 to 7 are CB_ThemToM, and "0003" there means the adder lists him. The
            // length is tested first so that an empty answer is no match.
            return row.size() >= 8 && row.substr(4, 4) == "0003";
        }))
        return *why = a + " could not add " + b + " (her records hold him as " +
                      Query(adder.Database(), added_at_adder) + ")",
               false;
    // Closed by its key whatever the dialog says after the add, as the records have already shown
    // that it worked.
    screen::Keys("Escape");
    if (!Wait([&] { return adder.person.Window("Contacts").empty(); }))
        return *why = "the dialog stays open", false;
    // The adder's record follows at once: she lists him and holds him online; so does his of her
    // when he listed her (listed by, listed, status), and otherwise he keeps none.
    std::vector<std::tuple<Member*, std::string, std::string, std::string>> records = {
        {&adder, added_at_adder, listed_back ? "00030003" : "00010003", a + "'s record of " + b}};
    // The other side's record is looked at only when it existed before; its first code then goes
    // to "0003", as he hears that he is listed.
    if (listed_back) records.emplace_back(&added, adder_at_added, "00030003", b + "'s record of " + a);
    for (const auto& [record, query, codes, whose] : records) {
        std::string row;
        if (!WaitShort(
                [&] {
                    row = Query(record->Database(), query);
                    // A full row has 12 characters: "000300030001" is the two codes 00030003 and
                    // the status 0001. Any status but 0000 counts as online.
                    return row.size() == 12 && row.substr(0, 8) == codes && row.substr(8) != "0000";
                },
                setup_.news_ms))
            return *why = whose + " does not follow the add (listed by, listed, status): " + row, false;
    }
    // Comes after the adder's own record has settled, so the added member's program had time to
    // write a row it should not. The -1 of a failed query is refused too.
    if (!listed_back && QueryInt(added.Database(),
                                 "SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '" + IdOf(a) + "'") != 0)
        return *why = b + "'s records hold a row for " + a + ", who is no contact of his", false;
    // Each pane that lists the other shows the other online.
    std::vector<std::pair<Member*, std::string>> panes = {{&adder, b}};
    // Without a listing back the added member's pane is left alone, since the adder has no place
    // in it.
    if (listed_back) panes.emplace_back(&added, a);
    for (const auto& [viewer, other] : panes) {
        std::string text;
        if (!WaitShort(
                [&] {
                    text = ContactPaneText(*viewer);
                    // Member names are lower case here, as the pane's text is; the first mention
                    // has to stand above the "Not Online" heading.
                    const std::size_t at = text.find(other), offline = text.find("not online");
                    return at != std::string::npos && offline != std::string::npos && at < offline;
                },
                setup_.news_ms))
            return *why = viewer->person.name() + " does not show " + other + " online: " + text, false;
    }
    return true;
}

bool Roads::OwnerVanishesMidView(std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    if (!ExpandContact(alice, "trip", why)) return false;
    const std::string w = alice.person.MainWindow();
    screen::Focus(w);
    screen::Click(w, kFirstAlbumX, kFirstAlbumY);
    // The album has to be on show before bob goes: thumbnails are then in the window, and the full
    // picture still has to be fetched from him.
    if (!Wait([&] { return SeededPicturesShown(w) >= 3; }))
        return *why = "bob's album shows no pictures in alice's window", false;
    Shoot("album-before-bob-vanishes");
    // Killed and not closed, so no sign-off is sent and alice's records still hold him online. Her
    // program has to find out from the call that fails.
    bob.person.Kill();
    // A double click asks for the full picture, and with that makes the call to the owner who is
    // gone.
    screen::Click(w, kCellX[0], kCellY[0], 2);
    // The picture says its owner is not online; the failed call shows him offline, and the
    // album then gives way to the page that says he has gone.
    std::string text;
    // Two texts are accepted because the message on the picture may already have given way to the
    // page about the owner when the screen is read.
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            text = screen::Lower(screen::ReadText(w, kContent));
            return text.find("not online") != std::string::npos || text.find("gone offline") != std::string::npos;
        }))
        return *why = "alice's window does not say bob is not online: " + text, false;
    // A reason of its own: a file that never came must not be reported as one that cannot be
    // decoded.
    if (text.find("decoding") != std::string::npos) return *why = "the view blames the picture: " + text, false;
    Shoot("picture-of-vanished-owner");
    if (!Wait([&] {
            return Query(alice.Database(), "SELECT CB_StatusF FROM ContctBas WHERE CB_UserGUI = '" + IdOf("bob") + "'") ==
                   "0000";
        }))
        return *why = "alice's records still hold bob online", false;
    // The last mention is used, so a name left above the heading does not hide the one that now
    // stands below it.
    if (!Wait([&] {
            text = ContactPaneText(alice);
            const std::size_t offline = text.find("not online"), at = text.rfind("bob");
            return offline != std::string::npos && at != std::string::npos && at > offline;
        }))
        return *why = "alice's contact tree does not show bob \"Not Online\": " + text, false;
    return true;
}

// Continues where OwnerVanishesMidView ends: bob is dead and his album is still the one selected
// at alice's. Nothing is clicked here, so the view has to recover by itself.
bool Roads::OwnerComesBack(std::string* why) {
    Member& bob = M("bob");
    const std::string w = M("alice").person.MainWindow();
    std::string text;
    // He starts again: the view does not keep saying he has gone, his album is back.
    if (!StartOne(bob, why)) return false;
    // Both are needed: the page about his absence gone, and the thumbnails there again. A view
    // that is merely empty passes the first half only.
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            text = screen::Lower(screen::ReadText(w, kContent));
            return text.find("gone offline") == std::string::npos && SeededPicturesShown(w) >= 3;
        }))
        return *why = "alice's view does not show bob's album again once he is back: " + text, false;
    Shoot("album-after-bob-is-back");
    return true;
}

// ------------------------------------------------------------------------------------------
// Downloads

namespace {

// The traffic monitor's Status cells: the first row's, and the step to the next.
const Rect kMonitorFirstState{236, 79, 215, 20};
// The cells read are at y 79, 102, 125 and so on; the sixth and last is at 194.
constexpr int kMonitorRowStep = 23;

// How many rows of the traffic monitor read `state` ("complete", "error", ...); each row's
// cell is read alone (a whole list with its grid lines reads badly).
int MonitorRows(const std::string& window, const std::string& state, std::string* text) {
    // Emptied on each call, so after a wait with many tries the text holds only the last reading,
    // as one entry for each row.
    text->clear();
    int n = 0;
    for (int row = 0; row < 6; ++row) {
        Rect cell = kMonitorFirstState;
        cell.y += row * kMonitorRowStep;
        const std::string read = screen::Trimmed(screen::Lower(screen::ReadLine(window, cell)));
        // The list has no gaps, so the first cell that reads empty ends it.
        if (read.empty()) break;
        *text += read + "; ";
        // A row counts when the state occurs anywhere in the cell, since the reading may add stray
        // characters around it.
        n += read.find(state) != std::string::npos;
    }
    return n;
}

}  // namespace

// Needs an album of at least four pictures: the first two are fetched while bob is there, the
// third and fourth after he is gone. Bob stays dead at the end.
bool Roads::DownloadsAcrossRestart(std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    if (!ExpandContact(alice, "trip", why)) return false;
    std::string w = alice.person.MainWindow();
    screen::Focus(w);
    screen::Click(w, kFirstAlbumX, kFirstAlbumY);
    if (!Wait([&] { return SeededPicturesShown(w) >= 3; }))
        return *why = "bob's album shows no pictures in alice's window", false;
    // The first two pictures, selected with a click and a Ctrl+click, then Download.
    screen::Click(w, kCellX[0], kCellY[0]);
    // Press, click and release are one xdotool command, so the Ctrl key is not left down for the
    // steps that follow.
    screen::Shell("xdotool keydown ctrl mousemove --window " + w + " " + std::to_string(kCellX[1]) + " " +
                  std::to_string(kCellY[0]) + " click 1 keyup ctrl 2>/dev/null");
    screen::Click(w, kDownloadX, kDownloadY);
    const std::string downloads = alice.person.home() + "/Documents/Tarvo Downloads";
    // The seeded files share this size, so a file of another size is one still being written or
    // cut short.
    const std::uintmax_t size = testsupport::SeededJpeg().size();
    auto landed = [&] {
        int whole = 0;
        std::error_code ec;
        // While the downloads folder does not exist the iterator reports an error and the count
        // stays 0, without an exception; increment with the error code keeps the same rule inside
        // the loop.
        for (auto it = fs::directory_iterator(downloads, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            whole += it->is_regular_file() && it->file_size() == size;
        return whole;
    };
    if (!Wait([&] { return landed() == 2; })) return *why = "the two pictures did not land whole in Tarvo Downloads", false;
    auto monitor = [&](int complete, int error, const std::string& shot) {
        return MonitorLists(alice, {{"complete", complete}, {"error", error}}, shot, why);
    };
    if (!monitor(2, 0, "monitor-two-complete")) return false;

    // Bob vanishes; two more pictures asked for at once cannot come, and alice is told why for
    // each (in one box or one after the other).
    bob.person.Kill();
    w = alice.person.MainWindow();
    screen::Focus(w);
    // The third cell of the first row and, with Ctrl, the first of the second row: the two
    // pictures not fetched yet.
    screen::Click(w, kCellX[2], kCellY[0]);
    screen::Shell("xdotool keydown ctrl mousemove --window " + w + " " + std::to_string(kCellX[0]) + " " +
                  std::to_string(kCellY[1]) + " click 1 keyup ctrl 2>/dev/null");
    screen::Click(w, kDownloadX, kDownloadY);
    // The pictures named so far ("img_00002", ...), each with why.
    std::set<std::string> named;
    std::string said, last_box;
    // Ends when two different pictures have been named, so one box that names both is as good as
    // two boxes in turn.
    for (int boxes = 0; named.size() < 2; ++boxes) {
        std::string box, text;
        // The box must differ from the last one, so the message just closed is not taken for a new
        // one while it is still going away.
        if (!Wait([&] { return !(box = alice.person.BoxWindow()).empty() && box != last_box; }))
            return *why = "not every failure was said; said: " + said + "\n" + alice.person.Printed(), false;
        last_box = box;
        screen::Focus(box);
        const screen::Geometry g = screen::GeometryOf(box);
        // Read until it names a picture not said before (a box shown where the last one was
        // may read as the last one until it is painted).
        auto names = [&text] {
            std::set<std::string> in;
            // Takes 9 characters from each "img_": from "img_00002.jpg" that is "img_00002". The
            // set keeps a name once even when the box says it twice.
            for (std::size_t at = text.find("img_"); at != std::string::npos; at = text.find("img_", at + 1))
                in.insert(text.substr(at, 9));
            return in;
        };
        // A message has to say that the download failed, that the owner is not online and which
        // picture it was, all in one reading.
        if (!Wait([&] {
                text = screen::Lower(screen::ReadText(box, {0, 0, g.width, g.height}));
                const std::set<std::string> in = names();
                return text.find("could not be downloaded") != std::string::npos &&
                       text.find("not online") != std::string::npos &&
                       std::any_of(in.begin(), in.end(), [&](const std::string& n) { return !named.count(n); });
            }))
            return *why = "the failure does not say why, or says one said before: " + text + "; said before: " + said, false;
        for (const std::string& n : names()) named.insert(n);
        said += text + " | ";
        Shoot("download-failed-" + std::to_string(boxes + 1));
        screen::Keys("Return");
        // Waits until this box is gone, not until there is none: the message about the other
        // picture may already have taken its place.
        if (!Wait([&] { return alice.person.BoxWindow() != box; })) return *why = "the message stays open", false;
    }
    // The two failures join the two complete transfers; they do not replace them.
    if (!monitor(2, 2, "monitor-with-failures")) return false;

    // After a restart the monitor lists the same transfers, and the folder still holds the two.
    if (!CloseOne(alice, why) || !StartOne(alice, why)) return false;
    if (!monitor(2, 2, "monitor-after-restart")) return false;
    // Bob is still gone, so nothing new can have come, and the restart must not have removed or
    // cut the two files.
    if (landed() != 2) return *why = "the downloads folder changed across the restart", false;
    return true;
}

// `states` pairs the word in the Status cell with the exact number of rows that must show it. The
// method opens the monitor and closes it again, so it can be used between any two steps of a road.
bool Roads::MonitorLists(Member& m, const std::vector<std::pair<std::string, int>>& states, const std::string& shot,
                         std::string* why) {
    const std::string main = m.person.MainWindow();
    screen::Focus(main);
    screen::Keys("ctrl+m");
    std::string dialog, text;
    if (!Wait([&] { return !(dialog = m.person.Window("Manage Transfers")).empty(); }))
        return *why = "no traffic monitor", false;
    screen::Focus(dialog);
    // The result is kept and reported after the dialog is shut, so the picture is taken and the
    // dialog closed for a failing list too.
    const bool listed = Wait([&] {
        // Each state reads the rows anew, and a list that changes in between simply fails this try
        // and is read again.
        return std::all_of(states.begin(), states.end(),
                           [&](const auto& state) { return MonitorRows(dialog, state.first, &text) == state.second; });
    });
    Shoot(shot);
    screen::Keys("Return");
    if (!Wait([&] { return m.person.Window("Manage Transfers").empty(); }))
        return *why = "the traffic monitor stays open", false;
    if (!listed) {
        std::string wanted;
        for (const auto& [state, n] : states) wanted += (wanted.empty() ? "" : ", ") + std::to_string(n) + " " + state;
        return *why = "the traffic monitor does not list " + wanted + ": " + text, false;
    }
    return true;
}

// Has alice's program die with one download unfinished, adds two rows to her saved queue while it
// is down, and checks what the next start makes of all five. It needs at least four pictures in
// bob's album.
bool Roads::DownloadsAcrossACrash(std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    if (!ExpandContact(alice, "trip", why)) return false;
    std::string w = alice.person.MainWindow();
    screen::Focus(w);
    screen::Click(w, kFirstAlbumX, kFirstAlbumY);
    if (!Wait([&] { return SeededPicturesShown(w) >= 3; }))
        return *why = "bob's album shows no pictures in alice's window", false;
    screen::Click(w, kCellX[0], kCellY[0]);
    screen::Shell("xdotool keydown ctrl mousemove --window " + w + " " + std::to_string(kCellX[1]) + " " +
                  std::to_string(kCellY[0]) + " click 1 keyup ctrl 2>/dev/null");
    screen::Click(w, kDownloadX, kDownloadY);
    const std::string downloads = alice.person.home() + "/Documents/Tarvo Downloads";
    const std::uintmax_t size = testsupport::SeededJpeg().size();
    auto landed = [&] {
        int whole = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(downloads, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            whole += it->is_regular_file() && it->file_size() == size;
        return whole;
    };
    // The first two have to be complete before bob is stopped, so exactly one transfer is open
    // when alice's program dies.
    if (!Wait([&] { return landed() == 2; })) return *why = "the two pictures did not land whole in Tarvo Downloads", false;

    // Bob's program freezes: the third picture alice asks for is on its way when her program dies.
    ::kill(bob.person.pid(), SIGSTOP);
    screen::Focus(w);
    screen::Click(w, kCellX[2], kCellY[0]);
    screen::Click(w, kDownloadX, kDownloadY);
    // The queue keeps finished transfers as well, so three rows means the two complete ones and
    // the one still waiting for bob.
    const std::string rows = "SELECT COUNT(*) FROM TrafficQ WHERE TP_ToFromU = '" + IdOf("bob") + "'";
    // Only noted here and reported two steps later: alice has to be dead and bob running again
    // before the method may return, or a failure would leave him stopped.
    const bool saved = Wait([&] { return QueryInt(alice.Database(), rows) == 3; });
    alice.person.Kill();
    ::kill(bob.person.pid(), SIGCONT);
    if (!saved) return *why = "alice's records do not hold the three downloads before her program dies", false;
    // The rows below are written from outside, which needs her program to have let go of the
    // database.
    if (!Wait([&] { return !alice.person.Running(); })) return *why = "alice's program does not die", false;
    // A saved download that names no sender (a row damaged by hand) cannot be asked for again.
    if (!ExecFile(alice.Database(), "INSERT INTO TrafficQ (TP_Traffic, TP_DnUploa, TP_ToFromU, TP_FileNam, TP_FileSiz) "
                                    "VALUES ('0002', 'DAC0DE00000000000000000000000001', '', 'lost.jpg', 0)"))
        return *why = "cannot add a damaged row to alice's records", false;
    // A download of bob's fourth picture that an earlier run queued and saved, and that bob has
    // not heard of.
    if (!ExecFile(alice.Database(), "INSERT INTO TrafficQ (TP_Traffic, TP_DnUploa, TP_ToFromU, TP_FileNam, TP_FileSiz) "
                                    "VALUES ('0002', '" + testsupport::SeededPictureGuid(3) + "', '" + IdOf("bob") +
                                        "', 'IMG_00003.JPG', 0)"))
        return *why = "cannot add a saved download to alice's records", false;

    // Started again: the earlier downloads are listed, the third and the fourth come, the
    // damaged one is listed as not resumed.
    if (!StartOne(alice, why)) return false;
    // Four files: two from before the crash, the one that was on its way and the one added as a
    // saved row. None of them is asked for again by hand.
    if (!Wait([&] { return landed() == 4; })) return *why = "the downloads alice waited for did not come after her restart", false;
    // Five rows in all. The damaged row has to stay in the list with its own state and must not
    // hold up the others.
    if (!MonitorLists(alice, {{"complete", 4}, {"not resumed", 1}}, "monitor-after-crash", why)) return false;
    // Bob's history holds one download of each of the four by alice: those that landed after her
    // restart too.
    const std::string downloads_of_alice = "SELECT COUNT(DISTINCT ACOGuid) || ' ' || COUNT(*) FROM ShrActive WHERE "
                                           "ACType = '0001' AND ACAct = '0002' AND ACCGuid = '" + IdOf("alice") + "'";
    std::string held;
    // The answer is "pictures rows". "4 4" is one row for each of four pictures, while "4 5" would
    // be a download entered twice, for example once before and once after the restart.
    if (!News([&] { return (held = Query(bob.Database(), downloads_of_alice)) == "4 4"; }))
        return *why = "bob's history does not hold one download of each of the four pictures (pictures, rows: " +
                      held + ")",
               false;
    return true;
}

namespace {

// The most memory the process has held (VmHWM), in kB; -1 when it cannot be read.
long PeakKilobytes(pid_t pid) {
    // Taken from Linux's /proc, so the process must still be there; one that has ended and been
    // reaped has no such file, and the answer is -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // "VmHWM:" has 6 characters, and atol skips the blanks after it and stops at the unit:
        // "VmHWM:    51200 kB" gives 51200.
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Opened as binary and read byte by byte, so the comparison is exact. A file that cannot be opened
// reads as empty.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// `pictures` must be the number bob's album was seeded with, as it is compared with the rows
// listed, the files landed and the history.
bool Roads::WholeAlbumDownloaded(int pictures, std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    if (!ExpandContact(alice, "trip", why)) return false;
    const std::string w = alice.person.MainWindow();
    screen::Focus(w);
    screen::Click(w, kFirstAlbumX, kFirstAlbumY);
    // The whole album is listed at alice's before every picture is selected.
    const std::string listed = "SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = '" + testsupport::SeededAlbumGuid(0) + "'";
    // The thumbnails alone would be too early a sign, since the view shows at most six: Ctrl+A
    // takes what is listed at that moment, so all rows have to be there first.
    if (!Wait([&] { return QueryInt(alice.Database(), listed) == pictures && SeededPicturesShown(w) >= 3; }))
        return *why = "bob's album is not listed whole in alice's window (" +
                      std::to_string(QueryInt(alice.Database(), listed)) + " pictures)",
               false;
    Shoot("whole-album-listed");
    // The click puts the keyboard in the thumbnail view, so that Ctrl+A selects the pictures and
    // not something else.
    screen::Click(w, kCellX[0], kCellY[0]);
    screen::Keys("ctrl+a");
    // The figure is the highest so far and does not fall when memory is given back, so it is read
    // before the download for comparison with the one after it.
    const long before = PeakKilobytes(alice.person.pid());
    const long long asked = NowMs();
    screen::Click(w, kDownloadX, kDownloadY);

    // Every file lands whole under its own name; the road's bound only ends a failing run.
    const std::string downloads = alice.person.home() + "/Documents/Tarvo Downloads";
    // Size is only the quick test that a file is complete; the contents are compared with bob's
    // files once all have landed.
    const std::uintmax_t size = testsupport::SeededPictureBytes(0, true).size();
    auto landed = [&] {
        int whole = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(downloads, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            whole += it->is_regular_file() && it->file_size() == size;
        return whole;
    };
    int now_landed = 0;
    // The wait also ends when alice's program has ended, so a crash does not cost the whole bound.
    // `all` is then true as well, which is why the program is asked for first below.
    const bool all = WaitShort(
        [&] { return !alice.person.Running() || (now_landed = landed()) == pictures; }, 5 * setup_.step_ms);
    const long long took = NowMs() - asked;
    if (!alice.person.Running())
        return *why = "alice's program ended while it downloaded (" + std::to_string(now_landed) + " pictures had landed)\n" +
                      alice.person.Printed(),
               false;
    if (!all) return *why = "only " + std::to_string(now_landed) + " of the pictures landed whole", false;
    Shoot("whole-album-landed");
    for (int n = 0; n < pictures; ++n) {
        char name[32];
        // Builds the seeded names with their slash: picture 7 is "/IMG_00007.JPG", which can be
        // put after either folder.
        std::snprintf(name, sizeof name, "/IMG_%05d.JPG", n);
        if (ReadBytes(downloads + name) != ReadBytes(bob.profile.picture_folder + name))
            return *why = std::string("the file") + name + " that landed is not bob's", false;
    }
    // Bob's history: one download of each picture by alice.
    const std::string rows = "SELECT COUNT(DISTINCT ACOGuid) || ' ' || COUNT(*) FROM ShrActive WHERE ACType = '0001' "
                             "AND ACAct = '0002' AND ACCGuid = '" + IdOf("alice") + "'";
    // For 12 pictures this is "12 12": twelve different pictures in twelve rows, so none is
    // missing and none is entered twice.
    const std::string whole = std::to_string(pictures) + " " + std::to_string(pictures);
    std::string held;
    if (!Wait([&] { return (held = Query(bob.Database(), rows)) == whole; }))
        return *why = "bob's history does not hold one download of each picture (pictures, rows: " + held + ")", false;
    const long peak = PeakKilobytes(alice.person.pid());
    // Reported and not checked: the memory and the time depend on the machine. Kilobytes are
    // divided by 1024 in whole numbers, so the MB are rounded down.
    Say("  " + std::to_string(pictures) + " pictures landed in " + std::to_string(took) + " ms; alice's program held " +
        std::to_string(peak / 1024) + " MB at most (" + std::to_string(before / 1024) + " MB before the download)");
    return true;
}

// ------------------------------------------------------------------------------------------
// A stranger's search results, and albums that leave

namespace {

// The title strip while the browser shows a seeded picture: its name.
bool ShowsSeededPicture(const std::string& window, std::string* title, std::string* text) {
    *title = screen::Trimmed(screen::Lower(screen::ReadLine(window, kTitleStrip)));
    *text = screen::Lower(screen::ReadText(window, kContent));
    // The title alone may change before the picture does, so the view must also be free of its
    // waiting and error texts and show some variety of colour, not an even background.
    return title->rfind("img_", 0) == 0 && text->find("please wait") == std::string::npos &&
           text->find("error") == std::string::npos && text->find("no longer") == std::string::npos &&
           screen::Spread(window, kContent) > 0.1;
}

}  // namespace

// `pictures` is both the number bob must have offered and the number the search must find. Carol's
// search form is left open; the callers hide it.
bool Roads::SearchBobsPublicPictures(const std::string& words, int pictures, std::string* why) {
    // The offer has to have arrived first, otherwise the search would be answered without bob's
    // pictures.
    if (!Wait([&] { return Count("PublicShareFileNotify bob " + std::to_string(pictures)) >= 1; }))
        return *why = "bob's public pictures were not offered to the service", false;
    const std::string w = M("carol").person.MainWindow();
    screen::Focus(w);
    screen::Click(w, kSearchButtonX, kSearchButtonY);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen::Type(words);
    screen::Keys("Return");
    // Exactly one record of this search with this number. A second call with the same number
    // against the same service would find two, so each road that starts with this search needs a
    // service of its own.
    if (!Wait([&] { return Count("PublicSearch carol " + std::to_string(pictures)) == 1; }))
        return *why = "the service did not find bob's pictures for carol", false;
    return true;
}

// Leaves carol with the results on show and one download, the state from which
// ResultOfDeletedAlbumSaysWhy goes on.
bool Roads::StrangerOpensAndDownloadsSearchResult(std::string* why) {
    Member& bob = M("bob");
    Member& carol = M("carol");
    if (!SearchBobsPublicPictures("lighthouse", bob.seed.pictures, why)) return false;
    const std::string w = carol.person.MainWindow();
    screen::Click(w, kSearchButtonX, kSearchButtonY);  // "Hide": the results fill the view
    std::string title, text;
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            return SeededPicturesShown(w) >= 3;
        }))
        return *why = "carol's window does not show bob's pictures among the results", false;
    Shoot("stranger-results");

    // A double click opens a result: the owner sends it though carol is no contact of his.
    screen::Click(w, kCellX[0], kCellY[0], 2);
    if (!Wait([&] { return ShowsSeededPicture(w, &title, &text); }))
        return *why = "the result does not open (title "" + title + "", reads "" + text + "")", false;
    Shoot("stranger-opens-result");
    const std::string bob_rows = "SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '" + IdOf("bob") + "'";
    // Asking a stranger for a picture must not make him a contact. It is checked here after the
    // opening and once more at the end, after the download.
    if (QueryInt(carol.Database(), bob_rows) != 0) return *why = "carol's records hold a contact row for bob", false;
    screen::Keys("Escape");

    // Another result downloaded: it lands whole, in her records as her own, listed complete.
    screen::Click(w, kCellX[1], kCellY[0]);
    // The second result is downloaded, not the one just opened.
    screen::Click(w, kDownloadX, kDownloadY);
    const std::string downloads = carol.person.home() + "/Documents/Tarvo Downloads";
    const std::uintmax_t size = testsupport::SeededJpeg().size();
    if (!Wait([&] {
            std::error_code ec;
            int whole = 0;
            for (auto it = fs::directory_iterator(downloads, ec); !ec && it != fs::directory_iterator();
                 it.increment(ec))
                whole += it->is_regular_file() && it->file_size() == size;
            return whole == 1;
        }))
        return *why = "the result did not land whole in carol's Tarvo Downloads", false;
    // The joins follow the file through its album link to an album of type 0008, so a file that
    // landed but was filed in another album does not count. In LIKE the underscore stands for any
    // one character.
    if (!Wait([&] {
            return QueryInt(carol.Database(), "SELECT COUNT(*) FROM FileInfo, AlbToFile, AlbumInfo WHERE FI_IsLocal = 1 "
                                              "AND AF_FileGUI = FI_FileGUI AND AI_AlbumGU = AF_AlbumGU AND "
                                              "AI_AlbumTy = '0008' AND FI_Name LIKE 'IMG_%'") == 1;
        }))
        return *why = "carol's records do not hold the download in her Public Pictures", false;
    // Recent Downloads lists the album it landed in.
    if (!Wait([&] {
            text = screen::Lower(screen::ReadText(w, kAlbumPane));
            return text.find("public pictures") != std::string::npos;
        }))
        return *why = "carol's Recent Downloads does not list Public Pictures: " + text, false;
    screen::Focus(w);
    screen::Keys("ctrl+m");
    std::string dialog;
    if (!Wait([&] { return !(dialog = carol.person.Window("Manage Transfers")).empty(); }))
        return *why = "no traffic monitor", false;
    screen::Focus(dialog);
    // Kept until the dialog has been told to close, so that the picture is taken for a failure
    // too.
    const bool listed = Wait([&] { return MonitorRows(dialog, "complete", &text) == 1; });
    Shoot("stranger-download");
    screen::Keys("Return");
    if (!listed) return *why = "the traffic monitor does not list the download complete: " + text, false;
    if (!Wait([&] { return carol.person.Window("Manage Transfers").empty(); }))
        return *why = "the traffic monitor stays open", false;
    if (QueryInt(carol.Database(), bob_rows) != 0) return *why = "carol's records hold a contact row for bob", false;
    return true;
}

// Called with the results as thumbnails and returns to them, so that it can be used before and
// after the owner becomes a contact.
bool Roads::ShootResultMenu(Member& m, const std::string& shot, std::string* why) {
    const std::string w = m.person.MainWindow();
    screen::Focus(w);
    std::string title, text;
    screen::Click(w, kCellX[0], kCellY[0], 2);
    if (!Wait([&] { return ShowsSeededPicture(w, &title, &text); }))
        return *why = "the result does not open (title \"" + title + "\", reads \"" + text + "\")", false;
    // The middle of the content view, 245 + 205 = 450 and 102 + 176 = 278, lies on the opened
    // picture whatever its shape.
    const int x = kContent.x + kContent.width / 2, y = kContent.y + kContent.height / 2;
    // The menu opens at the pointer, so its text is read from that point to the right and down.
    const Rect menu{x, y, 320, 220};
    // One click of button 3, the right one.
    screen::Click(w, x, y, 1, 3);
    if (!Wait([&] {
            text = screen::Lower(screen::ReadText(w, menu));
            return text.find("chat with picture owner") != std::string::npos;
        }))
        return *why = "no menu on the picture: " + text, false;
    Shoot(shot);
    screen::Keys("Escape");  // the menu
    screen::Keys("Escape");  // back to the thumbnails
    // Without the return to the thumbnails a second call would double-click on a picture that is
    // already open.
    if (!Wait([&] { return SeededPicturesShown(w) >= 3; }))
        return *why = "the results do not come back", false;
    return true;
}

// Begins with its own search, so it needs a fresh service and not one that has seen
// StrangerOpensAndDownloadsSearchResult. Bob must be carol's only contact after the add, as
// ExpandContact opens the first one.
bool Roads::StrangerAddsTheOwner(std::string* why) {
    Member& bob = M("bob");
    Member& carol = M("carol");
    if (!SearchBobsPublicPictures("lighthouse", bob.seed.pictures, why)) return false;
    const std::string w = carol.person.MainWindow();
    screen::Click(w, kSearchButtonX, kSearchButtonY);  // "Hide": the results fill the view
    if (!Wait([&] { return SeededPicturesShown(w) >= 3; }))
        return *why = "carol's window does not show bob's pictures among the results", false;
    // The picture view's menu on his picture, while he is no contact of hers (its chat and
    // comment greyed: the picture view's GUI test checks that) and once he is.
    if (!ShootResultMenu(carol, "stranger-result-menu", why)) return false;
    const std::string bob_rows = "SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '" + IdOf("bob") + "'";
    // Shows that the first menu was taken while he really was a stranger to her.
    if (QueryInt(carol.Database(), bob_rows) != 0)
        return *why = "carol's records hold a contact row for bob", false;
    const std::string added_you =
        "SELECT COUNT(*) FROM InBox WHERE INType = '1501' AND INCLGuid = '" + IdOf("carol") + "'";
    // False, because bob does not list carol: he gets an inbox message and no contact row.
    if (!AddThroughFindDialog(carol, bob, false, why)) return false;
    if (!ExpandContact(carol, "lighthouse", why)) return false;
    Shoot("stranger-adds-owner");
    // He must be told exactly once; the inbox row names carol by her id.
    if (!News([&] { return QueryInt(bob.Database(), added_you) == 1; }))
        return *why = "bob's inbox does not say carol added him", false;
    return ShootResultMenu(carol, "contact-result-menu", why);
}

// Runs after StrangerOpensAndDownloadsSearchResult, with its results still in carol's window and
// its one download in her records.
bool Roads::ResultOfDeletedAlbumSaysWhy(std::string* why) {
    Member& bob = M("bob");
    Member& carol = M("carol");
    // Bob deletes Lighthouse in Manage Albums (its only card).
    std::string dialog;
    if (!OpenManageAlbums(bob, &dialog, why) || !DeleteAlbumCard(bob, dialog, kFirstCardY, why)) return false;
    const std::string lighthouse = "SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumNa = 'Lighthouse'";
    if (!Wait([&] { return QueryInt(bob.Database(), lighthouse) == 0; })) return *why = "bob's album was not deleted", false;
    if (!CloseManageAlbums(bob, why)) return false;

    // Carol's results still list the pictures: one opened says why it does not come.
    const std::string w = carol.person.MainWindow();
    screen::Focus(w);
    // The third result, since the first was opened and the second downloaded by the road before:
    // this one has to be asked of bob now.
    screen::Click(w, kCellX[2], kCellY[0], 2);
    std::string text;
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            text = screen::Lower(screen::ReadText(w, kContent));
            return text.find("no longer shares this picture") != std::string::npos;
        }))
        return *why = "the result of the deleted album does not say why: " + text, false;
    if (text.find("decoding") != std::string::npos) return *why = "the view blames the picture: " + text, false;
    Shoot("result-of-deleted-album");
    screen::Keys("Escape");
    // And one downloaded says so in its message; nothing lands.
    screen::Click(w, kCellX[0], kCellY[1]);
    screen::Click(w, kDownloadX, kDownloadY);
    std::string box;
    if (!Wait([&] { return !(box = carol.person.BoxWindow()).empty(); }))
        return *why = "no message about the download", false;
    screen::Focus(box);
    const screen::Geometry bg = screen::GeometryOf(box);
    // The message has to give the reason in words, so the text about sharing is required along
    // with the one about the failure.
    if (!Wait([&] {
            text = screen::Lower(screen::ReadText(box, {0, 0, bg.width, bg.height}));
            return text.find("could not be downloaded") != std::string::npos &&
                   text.find("no longer shares") != std::string::npos;
        }))
        return *why = "the failed download does not say why: " + text, false;
    // The library's result codes begin with TNC_; in the lowered text one of them would read
    // "tnc_".
    if (text.find("tnc_") != std::string::npos) return *why = "the message names a code: " + text, false;
    Shoot("download-of-deleted-album");
    screen::Keys("Return");
    if (!Wait([&] { return carol.person.BoxWindow().empty(); })) return *why = "the message stays open", false;
    // The one local file is the download of the road before. Another number means the failed
    // download left a record or removed the earlier one.
    if (QueryInt(carol.Database(), "SELECT COUNT(*) FROM FileInfo WHERE FI_IsLocal = 1") != 1)
        return *why = "carol's records changed for a download that failed", false;
    return true;
}

// Needs alice to have private access already and bob to have the two albums Secret and Trip with
// equally many pictures. Secret stays open in her window while the access is withdrawn.
bool Roads::RevokedAlbumLeavesTheContact(std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    if (!ExpandContact(alice, "secret", why)) return false;
    std::string text = ContactPaneText(alice);
    const std::string w = alice.person.MainWindow();
    screen::Focus(w);
    // The order of the two albums is read from the tree: with "trip" first, Secret is in the
    // second row, at y 243.
    const int secret_row = text.find("secret") < text.find("trip") ? 0 : 1;
    screen::Click(w, kFirstAlbumX, kFirstAlbumY + secret_row * kTreeRowStep);
    const std::string secret = "(SELECT AI_AlbumGU FROM AlbumInfo WHERE AI_AlbumNa = 'Secret')";
    const std::string files = "SELECT AF_FileGUI FROM AlbToFile WHERE AF_AlbumGU = " + secret;
    const int pictures = bob.seed.pictures / bob.seed.albums;
    if (!Wait([&] {
            return QueryInt(alice.Database(), "SELECT COUNT(*) FROM (" + files + ")") == pictures &&
                   SeededPicturesShown(w) >= 3;
        }))
        return *why = "bob's private album does not show in alice's window", false;
    const std::string held = "SELECT COUNT(*) FROM FileInfo WHERE FI_OwnCGui = '" + IdOf("bob") + "'";
    // Taken once all of Secret's pictures are listed, so that the number can be compared after the
    // revoke.
    const int before = QueryInt(alice.Database(), held);
    Shoot("private-album-before-revoke");

    // Bob withdraws her access (his menu on her in his contact tree, then Yes).
    const std::string b = bob.person.MainWindow();
    screen::Focus(b);
    screen::Click(b, kFirstContactX, kFirstContactY, 1, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    screen::Keys("v");  // "Re&voke Private Access..."
    std::string box;
    if (!Wait([&] { return !(box = bob.person.Window("Confirm")).empty(); })) return *why = "no revoke question", false;
    screen::Focus(box);
    screen::Keys("alt+y");
    // Bob's side has to be done first; only then does a view that still shows the album count
    // against alice's program.
    if (!Wait([&] {
            return QueryInt(bob.Database(), "SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '" + IdOf("alice") +
                                                "' AND CB_MeToThe = '0002'") == 0;
        }))
        return *why = "bob's records still grant alice private access", false;

    // Alice's view lets the pictures go and says why; her tree and records follow.
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            text = screen::Lower(screen::ReadText(w, kContent));
            // Both at once: the reason is shown and none of the thumbnails is left beside it.
            return text.find("no longer shares this album") != std::string::npos && SeededPicturesShown(w) == 0;
        }))
        return *why = "alice's view does not let the revoked album go and say why: " + text, false;
    Shoot("private-album-revoked");
    if (!Wait([&] {
            text = ContactPaneText(alice);
            // Trip must stay in the tree: the revoke takes away the private album only, not the
            // contact's public one.
            return text.find("secret") == std::string::npos && text.find("trip") != std::string::npos;
        }))
        return *why = "alice's contact tree still lists the revoked album: " + text, false;
    if (QueryInt(alice.Database(), "SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumNa = 'Secret'") != 0)
        return *why = "alice's records still hold the revoked album", false;
    const int after = QueryInt(alice.Database(), held);
    // With 3 pictures in each of two albums, 6 before must become 3 after. The first half refuses
    // a count that was too small to begin with, such as the -1 of a failed query.
    if (before < pictures || after != before - pictures)
        return *why = "alice's records keep the revoked album's pictures (" + std::to_string(before) + " before, " +
                      std::to_string(after) + " after)",
               false;
    // Looks for thumbnail links whose file record is gone, so removing the files alone is not
    // enough.
    if (QueryInt(alice.Database(), "SELECT COUNT(*) FROM FILETOTHMB WHERE FT_FILEGUI NOT IN (SELECT FI_FileGUI FROM "
                                   "FileInfo)") != 0)
        return *why = "alice's records keep thumbnails of pictures she no longer has", false;
    return true;
}

// ------------------------------------------------------------------------------------------
// Invitations

bool Roads::Share(Member& sharer, const std::function<bool(const std::string& dialog)>& recipients, std::string* why) {
    // `recipients` is called with the share dialog in front and has to fill in *why itself when it
    // gives false. The album sent is the one the chooser has preset, as nothing is picked there.
    screen::Focus(sharer.person.MainWindow());
    screen::Keys("ctrl+s");  // Albums > Share an Album...
    std::string dialog;
    if (!Wait([&] { return !(dialog = sharer.person.Window("Share")).empty(); })) return *why = "no share dialog", false;
    screen::Focus(dialog);
    if (!recipients(dialog)) return false;
    // The callback may have opened a picker that took the keyboard, so the dialog is brought
    // forward again before its next key.
    screen::Focus(dialog);
    screen::Keys("alt+b");  // Browse for Album...: the album last chosen is preset
    std::string albums;
    if (!Wait([&] { return !(albums = sharer.person.Window("Album")).empty(); })) return *why = "no album chooser", false;
    screen::Focus(albums);
    screen::Keys("alt+o");
    if (!Wait([&] { return sharer.person.Window("Album").empty(); })) return *why = "the album chooser stays open", false;
    Shoot("share-dialog");
    screen::Focus(dialog);
    // Counted just before the key that sends, so an invitation sent earlier in the road is not
    // taken for this one.
    const int uploads = Count("InviteUpload " + sharer.person.name());
    screen::Keys("alt+s");  // Share!
    if (!Wait([&] { return Count("InviteUpload " + sharer.person.name()) > uploads; }))
        return *why = "the service heard no invitation", false;
    if (!Wait([&] { return sharer.person.Window("Share").empty(); })) return *why = "the share dialog stays open", false;
    return true;
}

bool Roads::EmailInvitation(std::string* why) {
    Member& bob = M("bob");
    const std::string address = "carol@example.org";
    auto by_email = [&](const std::string& dialog) {
        screen::Keys("alt+e");  // Add Email Addresses...
        std::string picker;
        if (!Wait([&] {
                // The picker's title matches "Share" as well, so it is known by being the window
                // that is not the share dialog.
                for (const std::string& w : bob.person.Windows("Share")) {
                    if (w != dialog) picker = w;
                }
                return !picker.empty();
            }))
            return *why = "no e-mail picker", false;
        screen::Focus(picker);
        screen::Click(picker, kPickerEditX, kPickerEditY);  // the address edit
        screen::Type(address);
        Shoot("email-picker");
        screen::Keys("alt+o");  // OK takes the typed address
        // One window left under that title means that the picker has closed and the share dialog
        // has not.
        if (!Wait([&] { return bob.person.Windows("Share").size() == 1; })) return *why = "the picker stays open", false;
        std::string text;
        if (!Wait([&] {
                text = screen::Lower(screen::ReadText(dialog, kShareRecipients));
                return text.find(address) != std::string::npos;
            }))
            return *why = "the share dialog does not list the address: " + text, false;
        return true;
    };
    if (!Share(bob, by_email, why)) return false;
    // The record holds the sender and the address, so an invitation to a misread or cut address
    // does not count.
    if (!Wait([&] { return Count("EmailInvite bob " + address) == 1; }))
        return *why = "the service saw no invitation for " + address, false;
    return true;
}

// With `private_album` bob first grants alice access, then invites her to Secret, and at the end
// Trip must still open. Alice has to be bob's only contact, as the clicks take the first one in
// the tree and in the picker.
bool Roads::InvitationFromInbox(bool private_album, std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    const std::string album_name = private_album ? "secret" : "trip";
    if (private_album) {
        // Bob grants alice private access (her menu in his contact tree), and his Manage Private
        // Access lists her.
        const std::string w = bob.person.MainWindow();
        screen::Focus(w);
        const std::string granted = "SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '" + IdOf("alice") +
                                    "' AND CB_MeToThe = '0002'";
        if (!Wait([&] {
                // Tested before each try, so the menu is not opened again once the access is
                // granted.
                if (QueryInt(bob.Database(), granted) == 1) return true;
                screen::Click(w, kFirstContactX, kFirstContactY, 1, 3);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                screen::Keys("g");  // "&Grant Private Access..."
                // A short wait of its own inside the outer one: if the key missed the menu, the
                // right click is made again after 3 seconds instead of using up the whole step.
                return WaitShort([&] { return QueryInt(bob.Database(), granted) == 1; }, 3000);
            }))
            return *why = "bob could not grant alice private access", false;
        const screen::Geometry g = screen::GeometryOf(w);
        screen::Click(w, kContactsMenuX, kMenuBarY);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The Contacts menu begins 62 pixels to the right of the Albums menu, so the item is
        // clicked 60 further right: at 236 from the window's edge.
        screen::Shell("xdotool mousemove " + std::to_string(g.x + kMenuItemX + 60) + " " +
                      std::to_string(g.y + kManagePrivateAccessY) + " click 1 2>/dev/null");
        std::string dialog;
        if (!Wait([&] { return !(dialog = bob.person.Window("Contacts")).empty(); }))
            return *why = "no Manage Private Access dialog", false;
        screen::Focus(dialog);
        const screen::Geometry d = screen::GeometryOf(dialog);
        std::string text;
        if (!Wait([&] {
                text = screen::Lower(screen::ReadText(dialog, {0, 0, d.width, d.height}));
                return text.find("alice") != std::string::npos;
            }))
            return *why = "Manage Private Access does not list alice: " + text, false;
        Shoot("private-access");
        screen::Keys("alt+d");
        if (!Wait([&] { return bob.person.Window("Contacts").empty(); })) return *why = "the dialog stays open", false;
    }
    const int invites = Count("PeerInvite alice");
    auto to_alice = [&](const std::string& dialog) {
        screen::Keys("alt+t");  // Add Tarvo Contacts...
        std::string picker;
        if (!Wait([&] {
                for (const std::string& w : bob.person.Windows("Share")) {
                    if (w != dialog) picker = w;
                }
                return !picker.empty();
            }))
            return *why = "no contact picker", false;
        screen::Focus(picker);
        screen::Click(picker, kPickerFirstX, kPickerFirstY);  // alice, bob's only contact
        screen::Click(picker, kPickerAddX, kPickerAddY);
        screen::Keys("alt+o");
        if (!Wait([&] { return bob.person.Windows("Share").size() == 1; })) return *why = "the picker stays open", false;
        return true;
    };
    if (!Share(bob, to_alice, why)) return false;
    if (!Wait([&] { return Count("PeerInvite alice") > invites; })) return *why = "no invitation queued for alice", false;
    // Two types of row count as an invitation, and the state 0002 limits them to the unread ones,
    // so an invitation opened before is not taken for this one.
    const std::string invitation = "SELECT COUNT(*) FROM InBox WHERE INType IN ('0000', '0001') AND INRStat = '0002' "
                                   "AND lower(INCoName) = '" + album_name + "'";
    if (!Wait([&] { return QueryInt(alice.Database(), invitation) == 1; }))
        return *why = "no unread invitation in alice's inbox", false;
    // Alice opens it from her inbox: the album is not listed in her window yet.
    const std::string w = alice.person.MainWindow();
    screen::Focus(w);
    screen::Click(w, kInboxLinkX, kInboxLinkY);
    std::string inbox;
    if (!Wait([&] { return !(inbox = alice.person.Window("Inbox")).empty(); })) return *why = "no inbox dialog", false;
    screen::Focus(inbox);
    std::string text;
    // The row is selected (white on the selection's colour): read as it stands and made black on
    // white, one of which tesseract reads whole.
    if (!Wait([&] {
            const std::string wanted = "album invite: " + album_name;
            text = screen::Lower(screen::ReadLine(inbox, kInboxFirstRow));
            if (text.find(wanted) != std::string::npos) return true;
            // The same row read from 2 pixels higher, for a line that sits a little above its
            // usual place.
            const Rect higher{kInboxFirstRow.x, kInboxFirstRow.y - 2, kInboxFirstRow.width, kInboxFirstRow.height};
            for (const Rect& r : {kInboxFirstRow, higher}) {
                const std::string read = screen::Lower(screen::ReadLinkLine(inbox, r));
                if (read.find(wanted) != std::string::npos) return true;
                // Each failed reading is added to the text, so the message shows everything that
                // was read off the row.
                text += " | " + read;
            }
            return false;
        }))
        return *why = "the inbox does not list the invitation: " + text, false;
    screen::Click(inbox, kInboxFirstX, kInboxFirstY, 2);
    const std::string files = "SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = (SELECT AI_AlbumGU FROM AlbumInfo WHERE "
                              "lower(AI_AlbumNa) = '" + album_name + "' AND AI_UserGUI = '" + IdOf("bob") + "')";
    // The number in one album. The max keeps a member seeded without albums from dividing by 0.
    const int pictures = bob.seed.pictures / std::max(1, bob.seed.albums);
    if (!Wait([&] { return QueryInt(alice.Database(), files) == pictures; }))
        return *why = "alice's records do not hold the album's pictures", false;
    std::size_t shown = 0;
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            text = screen::Lower(screen::ReadLine(w, kTitleStrip));
            shown = SeededPicturesShown(w);
            // The title must be the album's name and nothing more, so an album whose name only
            // contains it does not pass.
            return screen::Trimmed(text) == album_name && shown >= 3;
        }))
        return *why = "alice's window does not show the album: " + text + ", " + std::to_string(shown) + " pictures", false;
    Shoot(private_album ? "private-invitation-opened" : "invitation-opened");
    screen::Focus(alice.person.Window("Inbox"));
    screen::Keys("alt+c");
    if (!Wait([&] { return alice.person.Window("Inbox").empty(); })) return *why = "the inbox stays open", false;
    if (!private_album) return true;
    // Bob's other album still shows after the invited one.
    if (!Wait([&] {
            text = ContactPaneText(alice);
            return text.find("secret") != std::string::npos && text.find("trip") != std::string::npos;
        }))
        return *why = "alice's contact tree does not list both of bob's albums: " + text, false;
    screen::Focus(w);
    // As the tree may list the two in either order, the row to click is taken from the text just
    // read.
    const int trip_row = text.find("trip") < text.find("secret") ? 0 : 1;
    screen::Click(w, kFirstAlbumX, kFirstAlbumY + trip_row * kTreeRowStep);
    if (!Wait([&] {
            text = screen::Lower(screen::ReadLine(w, kTitleStrip));
            return screen::Trimmed(text) == "trip" && SeededPicturesShown(w) >= 3;
        }))
        return *why = "bob's other album does not show after the invited one: " + text, false;
    Shoot("other-album");
    return true;
}

// ------------------------------------------------------------------------------------------
// Public search

bool Roads::PublicSearchAndFindAlike(std::string* why) {
    Member& bob = M("bob");
    Member& carol = M("carol");
    // Bob's watched folder was filled before his start; once scanned, a sign-in offers it.
    const std::string seaside = "(SELECT AI_AlbumGU FROM AlbumInfo WHERE AI_AlbumNa = 'Seaside')";
    // Counts the entries of the folder on disk, so it must hold only pictures; the number is
    // compared with the album, the offer and the search.
    const int pictures = static_cast<int>(
        std::distance(fs::directory_iterator(bob.seed.watched_folders.at(0)), fs::directory_iterator()));
    if (!Wait([&] {
            return QueryInt(bob.Database(), "SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = " + seaside) == pictures &&
                   QueryInt(bob.Database(), "SELECT COUNT(*) FROM FindAlike") >= pictures;
        }))
        return *why = "bob's watched folder did not become the public album Seaside", false;
    // The offer is made at sign-in with what the scan had found by then. A count of the whole
    // album in the records means that nothing needs to be repeated.
    if (Count("PublicShareFileNotify bob " + std::to_string(pictures)) == 0) {
        // The scan ended after the sign-in's offer: signed out and in again, it is offered.
        const std::string w = bob.person.MainWindow();
        screen::Focus(w);
        // Both are counted before the first key, so each wait sees only the sign-out and the
        // sign-in made here.
        const int logoffs = Count("ClientLogoff bob"), logins = Count("ClientLogin bob");
        screen::Keys("alt+o");
        if (!Wait([&] { return Count("ClientLogoff bob") > logoffs; })) return *why = "bob did not sign out", false;
        screen::Focus(w);
        screen::Keys("alt+i");
        if (!Wait([&] { return Count("ClientLogin bob") > logins; })) return *why = "bob did not sign in again", false;
    }
    // Carol searches the public albums for "seaside".
    if (!SearchBobsPublicPictures("seaside", pictures, why)) return false;
    const std::string w = carol.person.MainWindow();
    std::string text;
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            const screen::Shot shot = screen::Shot::Of(w, kContent);
            text = screen::Lower(screen::ReadText(w, kContent));
            // At least three pictures and no sign of a search still running; the whole number was
            // already checked in the service's record.
            return screen::PictureBoxes(shot).size() >= 3 && text.find("searching") == std::string::npos;
        }))
        return *why = "carol's window does not show the results: " + text, false;
    Shoot("search-results");
    // FindAlike on the original photo. The form hidden, the results fill the view; the photo's
    // cell is found by its label, the view scrolled down a row (a notch of the wheel) at a time
    // until it shows.
    screen::Click(w, kSearchButtonX, kSearchButtonY);  // "Hide"
    bool picked = false;
    for (int row = 0; row < 10 && !picked; ++row) {
        // Gives the view time to settle after the form was hidden or the last notch of the wheel,
        // so that the boxes and the text come from the same picture.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        text = screen::Lower(screen::ReadText(w, kContent));
        if (text.find("shell.jpg") != std::string::npos) {
            for (const Rect& box : screen::PictureBoxes(screen::Shot::Of(w, kContent))) {
                // The middle and the lower edge of the thumbnail in window coordinates: a box at y
                // 28 that is 96 high ends at 102 + 28 + 96 = 226, and its label is read from 228
                // to 248.
                const int x = kContent.x + box.x + box.width / 2, below = kContent.y + box.y + box.height;
                // A label that would reach below y 454 is cut off by the view's edge; the cell is
                // left for the next notch.
                if (below + 22 > kContent.y + kContent.height) continue;
                const std::string name = screen::Lower(screen::ReadLine(w, {x - 55, below + 2, 110, 20}));
                if (name.find("shell.jpg") == std::string::npos) continue;
                screen::Click(w, x, kContent.y + box.y + box.height / 2);
                picked = true;
                break;
            }
        }
        // Button 5 is one notch of the wheel downwards, made over the middle of the view so that
        // the view gets it.
        if (!picked) screen::Click(w, kContent.x + kContent.width / 2, kContent.y + kContent.height / 2, 1, 5);
    }
    if (!picked) return *why = "the original photo is not among the results: " + text, false;
    screen::Click(w, kFindAlikeX, kFindAlikeY);
    // The service finds the photo and its three near copies; the window shows them and nothing
    // else (the photo itself first).
    if (!Wait([&] { return Count("PublicSearch carol 4") == 1; }))
        return *why = "the likeness search did not find the photo and its three near copies", false;
    // Exactly four boxes, the three copies by name and no "rock": an unrelated photo among the
    // results fails even if the copies are all there.
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            text = screen::Lower(screen::ReadText(w, kContent));
            return screen::PictureBoxes(screen::Shot::Of(w, kContent)).size() == 4 &&
                   text.find("shell-b") != std::string::npos && text.find("shell-c") != std::string::npos &&
                   text.find("shell-d") != std::string::npos && text.find("rock") == std::string::npos;
        }))
        return *why = "carol's window does not show the near copies alone: " + text, false;
    Shoot("find-alike");

    // FindAlike on a photo with no near copy: the view holds it alone and says that nothing
    // alike was found.
    screen::Click(w, kSearchButtonX, kSearchButtonY);  // the search form again
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The form still holds the words of the last search, so they are selected and typed over.
    screen::Keys("ctrl+a");
    screen::Type("rock01");
    screen::Keys("Return");
    if (!Wait([&] { return Count("PublicSearch carol 1") == 1; }))
        return *why = "the service did not find the one photo rock01 for carol", false;
    screen::Click(w, kSearchButtonX, kSearchButtonY);  // "Hide"
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            text = screen::Lower(screen::ReadText(w, kContent));
            return screen::PictureBoxes(screen::Shot::Of(w, kContent)).size() == 1 && text.find("rock") != std::string::npos;
        }))
        return *why = "carol's window does not show the photo rock01 alone: " + text, false;
    screen::Click(w, kCellX[0], kCellY[0]);
    screen::Click(w, kFindAlikeX, kFindAlikeY);
    // The search by words was the first record with one result. The likeness search finds the
    // photo alone and adds the same line, so the number has to reach two.
    if (!Wait([&] { return Count("PublicSearch carol 1") == 2; }))
        return *why = "the likeness search for rock01 did not reach the service", false;
    if (!Wait([&] {
            screen::Shell("xdotool windowraise " + w + " 2>/dev/null");
            text = screen::Lower(screen::ReadText(w, kContent));
            return text.find("no pictures alike") != std::string::npos && text.find("rock") != std::string::npos;
        }))
        return *why = "carol's window does not say that nothing alike was found: " + text, false;
    Shoot("nothing-alike");
    return true;
}

}  // namespace roads
