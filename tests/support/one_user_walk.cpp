#include "support/one_user_walk.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/database_file.h"
#include "support/screen_checks.h"
#include "support/walk_person.h"

namespace one_user {

namespace {

namespace fs = std::filesystem;
using screen::Lower;
using screen::Rect;
using screen::Trimmed;

int QueryInt(const std::string& file, const std::string& sql) {
    const std::string text = file.empty() ? std::string() : testsupport::QueryFile(file, sql);
    return text.empty() ? -1 : std::atoi(text.c_str());
}

constexpr int kPictures = 12;

// The main window at its default size (900 x 640): the content area of the workspace, its
// title strip, the first thumbnail cell, the Settings button and the status bar.
constexpr Rect kContent{245, 102, 410, 352};
constexpr Rect kTitleStrip{245, 68, 410, 20};
constexpr int kFirstCellX = 303, kFirstCellY = 178;
constexpr int kSettingsX = 617, kSettingsY = 48;
// Where the Settings button's menu opens (below the button, reaching past the window).
constexpr Rect kSettingsMenu{560, 58, 330, 260};
// The Help menu's title in the menu bar, where it opens and its Technical Support item (Alt+H
// is the accelerator of View > Hide All, which wins over the menu's mnemonic).
constexpr int kHelpMenuX = 297, kHelpMenuY = 12;
constexpr Rect kHelpMenu{280, 20, 260, 110};
constexpr int kSupportItemX = 360, kSupportItemY = 62;

// The numbers 1..n in order, and n..1.
std::vector<int> Ascending(int from, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(from + i);
    return v;
}
std::vector<int> Descending(int from, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(from - i);
    return v;
}
std::string Listed(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers) text += (text.empty() ? "" : " ") + std::to_string(n);
    return "[" + text + "]";
}
// The first `n` numbers OCR read equal `want` (fewer read is no match).
bool Begins(const std::vector<int>& read, const std::vector<int>& want) {
    return read.size() >= want.size() && std::equal(want.begin(), want.end(), read.begin());
}

// Pixels of the selection frame the medium style draws around a selected thumbnail (blue 254).
bool FramedAsSelected(const screen::Shot& shot, const Rect& box) {
    int blue = 0;
    for (int y = box.y; y < box.y + box.height; ++y) {
        const std::uint8_t* p = shot.At(box.x, y);
        if (p[2] >= 230 && p[0] < 40 && p[1] < 40) ++blue;
    }
    return blue > box.height / 2;
}

}  // namespace

Walk::Walk(two_users::WalkSetup setup)
    : setup_(std::move(setup)), driver_({setup_.out_dir, setup_.records, setup_.say, setup_.step_ms}) {
    const walk::PersonSetup people{setup_.program, setup_.ca_file, setup_.service_url, setup_.work_dir};
    carol_ = std::make_unique<walk::Person>("carol", people);
    // No browser on this desktop: xdg-open fails as it does where none is installed.
    const std::string bin = carol_->home() + "/bin";
    fs::create_directories(bin);
    std::ofstream(bin + "/xdg-open")
        << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const char* path = std::getenv("PATH");
    carol_->SetEnvironment("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
}

Walk::~Walk() = default;

std::vector<std::string> Walk::StepNames() {
    return {"account", "scan", "sizes", "order", "picture", "restart", "help", "exit"};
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

int Walk::CellsDrawn(bool* placeholder) {
    const screen::Shot shot = screen::Shot::Of(main_, kContent);
    if (placeholder) *placeholder = screen::ShowsPlaceholder(shot);
    return static_cast<int>(screen::PictureBoxes(shot).size());
}

std::vector<int> Walk::NamesShown() {
    return screen::NumbersAfter(screen::ReadText(main_, kContent), "img");
}

std::string Walk::TitleStrip() {
    return Trimmed(Lower(screen::ReadLine(main_, kTitleStrip)));
}

std::vector<two_users::StepOutcome> Walk::Run() {
    const std::vector<std::pair<std::string, std::function<bool(std::string*)>>> steps = {
        {"account", [this](std::string* why) { return Account(why); }},
        {"scan", [this](std::string* why) { return Scan(why); }},
        {"sizes", [this](std::string* why) { return Sizes(why); }},
        {"order", [this](std::string* why) { return Order(why); }},
        {"picture", [this](std::string* why) { return Picture(why); }},
        {"restart", [this](std::string* why) { return Restart(why); }},
        {"help", [this](std::string* why) { return Help(why); }},
        {"exit", [this](std::string* why) { return Exit(why); }},
    };
    std::vector<two_users::StepOutcome> outcomes;
    int index = 0;
    for (const auto& [name, body] : steps) {
        outcomes.push_back(driver_.RunStep(name, ++index, body, {carol_.get()}));
        if (!outcomes.back().ok) break;
    }
    return outcomes;
}

// Step 1: a first start opens account creation; the program signs in with the new account.
bool Walk::Account(std::string* why) {
    walk::Person& p = *carol_;
    if (p.Start() <= 0) return *why = "cannot start the program", false;
    std::string form;
    if (!Wait([&] { return !(form = p.Window("Tarvo Network")).empty(); }))
        return *why = "no account creation form at the first start\n" + p.Printed(), false;
    screen::Focus(form);
    screen::Type(p.name());
    screen::Keys("Tab");
    screen::Type("Carol");
    screen::Keys("Tab");
    screen::Type(p.password());
    screen::Keys("Tab");
    screen::Type(p.password());
    screen::Keys("Tab");
    screen::Type(p.name() + "@example.org");
    screen::Keys("Return");
    if (!Wait([&] { return !(main_ = p.MainWindow()).empty(); }))
        return *why = "no main window after the account creation\n" + p.Printed(), false;
    if (!Wait([&] { return Count("CreateAccount carol") == 1 && Count("session carol") == 1; }))
        return *why = "the service made no account and no session for carol", false;
    if (screen::TitleOf(main_) != "Tarvo")
        return *why = "the main window is titled " + screen::TitleOf(main_), false;
    const screen::Geometry g = screen::GeometryOf(main_);
    std::string status;
    if (!Wait([&] {
            status = screen::ReadText(main_, {0, g.height - 30, g.width, 30});
            return status.find("You are online") != std::string::npos;
        }))
        return *why = "the status bar does not say \"You are online\": " + status, false;
    Shoot("account");
    return true;
}

// Step 2: a second start given a folder opens the folder scan; the scan files twelve pictures
// into the private album "Trip", the builder says so, and the album the main window shows
// draws them.
bool Walk::Scan(std::string* why) {
    walk::Person& p = *carol_;
    const std::string folder = setup_.work_dir + "/pictures/Trip";
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (int i = 1; i <= kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i);
        // Twelve different pictures; the later the name, the older the file, so that the order
        // by date is the reverse of the order by name.
        char date[32];
        std::snprintf(date, sizeof date, "2020-01-%02d 12:00:00", kPictures + 1 - i);
        screen::Shell("convert -size 640x480 -seed " + std::to_string(i) + " plasma:fractal " +
                      screen::Quote(folder + name) + " 2>/dev/null && touch -d '" + date + "' " +
                      screen::Quote(folder + name));
        if (!fs::exists(folder + name, ec))
            return *why = "cannot make the pictures (ImageMagick's convert)", false;
    }
    const pid_t second = p.Start({folder});
    int status = 0;
    if (second <= 0 || !Wait([&] { return waitpid(second, &status, WNOHANG) == second; }) ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return *why = "the second start did not hand the folder over", false;
    std::string builder;
    if (!Wait([&] { return !(builder = p.Window("Albums")).empty(); }))
        return *why = "no folder scan dialog", false;
    screen::Focus(builder);
    Shoot("scan-builder");
    screen::Keys("alt+t");  // Start Scan!
    const std::string db = p.Database();
    const std::string album = "(SELECT AI_AlbumGU FROM AlbumInfo WHERE AI_AlbumNa = 'Trip')";
    if (!Wait([&] {
            return QueryInt(db, "SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = " + album) == kPictures &&
                   QueryInt(db,
                            "SELECT COUNT(*) FROM FILETOTHMB WHERE FT_FILEGUI IN (SELECT AF_FileGUI FROM "
                            "AlbToFile WHERE AF_AlbumGU = " +
                                album + ")") == kPictures;
        }))
        return *why = "the database does not hold the album Trip with 12 pictures and their thumbnails",
               false;
    // Back at its start, the builder says what the scan filed.
    const screen::Geometry g = screen::GeometryOf(builder);
    std::string said;
    if (!Wait([&] {
            said = Lower(screen::ReadText(builder, {0, 0, g.width, g.height / 2}));
            return said.find("12 pictures filed") != std::string::npos &&
                   said.find("trip") != std::string::npos;
        }))
        return *why = "the folder scan does not say what it filed: " + said, false;
    Shoot("scan-summary");
    screen::Focus(builder);
    screen::Keys("alt+c");  // Close
    if (!Wait([&] { return p.Window("Albums").empty(); })) return *why = "the folder scan stays open", false;
    // The album shown is the new one: its name in the title strip, its pictures drawn (two whole
    // rows of the medium style, and a third in part), their names in name order.
    std::string title;
    if (!Wait([&] { return (title = TitleStrip()) == "trip"; }))
        return *why = "the title strip does not name the album: \"" + title + "\"", false;
    int cells = 0;
    bool placeholder = true;
    if (!Wait([&] { return (cells = CellsDrawn(&placeholder)) >= 6 && !placeholder; }))
        return *why = "the album shows " + std::to_string(cells) + " pictures" +
                      (placeholder ? " and placeholders" : "") + " while the database holds 12",
               false;
    std::vector<int> names;
    if (!Wait([&] { return Begins(names = NamesShown(), Ascending(1, 6)); }))
        return *why = "the pictures are not in name order: " + Listed(names), false;
    Shoot("scan-album");
    return true;
}

// Step 3: View > Small, Large, Largest and Details change what is drawn; Medium again.
bool Walk::Sizes(std::string* why) {
    screen::Focus(main_);
    struct Size {
        const char* keys;
        const char* name;
        int min_width, max_width;
    };
    // A cell's box is its picture with the shadow's darker rings (a few pixels more).
    const Size sizes[] = {
        {"alt+1", "small", 40, 78}, {"alt+3", "large", 110, 146}, {"alt+4", "largest", 160, 210}};
    for (const Size& size : sizes) {
        screen::Keys(size.keys);
        std::vector<Rect> boxes;
        auto drawn = [&] {
            boxes = screen::PictureBoxes(screen::Shot::Of(main_, kContent));
            if (boxes.empty()) return false;
            for (const Rect& b : boxes)
                if (b.width < size.min_width || b.width > size.max_width) return false;
            return std::string(size.name) != "small" || boxes.size() == kPictures;
        };
        if (!Wait(drawn))
            return *why = std::string("View > ") + size.name + " draws " + std::to_string(boxes.size()) +
                          " pictures " + (boxes.empty() ? "" : std::to_string(boxes[0].width) + " wide"),
                   false;
        Shoot(std::string("size-") + size.name);
    }
    // Details: one picture a row, its name and size written beside it.
    screen::Keys("alt+0");
    std::vector<Rect> boxes;
    std::string text;
    if (!Wait([&] {
            boxes = screen::PictureBoxes(screen::Shot::Of(main_, kContent));
            if (boxes.size() < 2) return false;
            for (const Rect& b : boxes)
                if (std::abs(b.x - boxes[0].x) > 4) return false;  // one column
            text = Lower(screen::ReadText(main_, kContent));
            return text.find("640 by 480") != std::string::npos && !screen::NumbersAfter(text, "img").empty();
        }))
        return *why = "View > Details shows no list of pictures with their details (" +
                      std::to_string(boxes.size()) + " pictures): " + text,
               false;
    Shoot("size-details");
    screen::Keys("alt+2");
    int cells = 0;
    if (!Wait([&] { return (cells = CellsDrawn()) >= 6; }))
        return *why = "View > Medium draws " + std::to_string(cells) + " pictures", false;
    return true;
}

// Step 4: the Settings button's menu (no toolkit assertion may come of it) arranges the
// pictures by date: the oldest file, IMG_0012, comes first.
bool Walk::Order(std::string* why) {
    walk::Person& p = *carol_;
    screen::Focus(main_);
    screen::Click(main_, kSettingsX, kSettingsY);
    std::string menu;
    if (!Wait([&] {
            menu = Lower(screen::ReadText(main_, kSettingsMenu));
            return menu.find("arrange") != std::string::npos && menu.find("detail") != std::string::npos;
        }))
        return *why = "the Settings button shows no menu: " + menu + (p.Running() ? "" : "\n" + p.Printed()),
               false;
    Shoot("settings-menu");
    // Detail View, Small, Medium, Large, Largest, then Arrange Pictures: File Name, File Date.
    screen::Keys("Down Down Down Down Down Down Right");
    screen::Keys("Down Return");
    std::vector<int> names;
    if (!Wait([&] { return Begins(names = NamesShown(), Descending(12, 6)); }))
        return *why = "Arrange Pictures > File Date does not put the oldest first: " + Listed(names) +
                      (p.Running() ? "" : "\n" + p.Printed()),
               false;
    if (!p.Running()) return *why = "the program ended\n" + p.Printed(), false;
    Shoot("order-date");
    return true;
}

// Step 5: a double click opens the first picture in the browser (no "Please Wait..." left, one
// picture drawn where the thumbnails were), its name in the title strip; Page Down and Backspace
// walk the album, Escape goes back to the thumbnails with the picture one was on selected and the
// album's name in the strip.
bool Walk::Picture(std::string* why) {
    screen::Focus(main_);
    screen::Click(main_, kFirstCellX, kFirstCellY, 2);
    std::string title, text;
    auto shows = [&](const std::string& name) {
        title = TitleStrip();
        text = Lower(screen::ReadText(main_, kContent));
        const std::vector<Rect> drawn = screen::PictureBoxes(screen::Shot::Of(main_, kContent));
        return title == name && text.find("please wait") == std::string::npos &&
               text.find("error") == std::string::npos && drawn.size() == 1 && drawn[0].width >= 64 &&
               drawn[0].height >= 64;
    };
    if (!Wait([&] { return shows("img_0012.jpg"); }))
        return *why =
                   "the browser does not show IMG_0012.JPG (title \"" + title + "\", reads \"" + text + "\")",
               false;
    Shoot("picture-first");
    for (const auto& [key, name] : {std::pair{"Next", "img_0011.jpg"}, std::pair{"BackSpace", "img_0012.jpg"},
                                    std::pair{"Next", "img_0011.jpg"}}) {
        screen::Keys(key);
        if (!Wait([&] { return shows(name); }))
            return *why = std::string(key) + " in the browser does not show " + name + " (title \"" + title +
                          "\")",
                   false;
    }
    Shoot("picture-next");
    screen::Keys("Escape");
    std::vector<Rect> boxes;
    screen::Shot shot;
    if (!Wait([&] {
            title = TitleStrip();
            shot = screen::Shot::Of(main_, kContent);
            boxes = screen::PictureBoxes(shot);
            return title == "trip" && boxes.size() >= 6 && FramedAsSelected(shot, boxes[1]) &&
                   !FramedAsSelected(shot, boxes[0]);
        }))
        return *why = "Escape does not return to the thumbnails with IMG_0011 selected (title \"" + title +
                      "\", " + std::to_string(boxes.size()) + " pictures)",
               false;
    Shoot("picture-back");
    return true;
}

// Step 6: a close request ends the program with 0; started again it shows the album it showed,
// drawn, named in the strip and in the order chosen.
bool Walk::Restart(std::string* why) {
    walk::Person& p = *carol_;
    const int logoffs = Count("ClientLogoff carol");
    if (!p.RequestClose()) return *why = "the program took no close request", false;
    if (!Wait([&] { return !p.Running(); })) return *why = "the program did not end", false;
    if (p.exit_code() != 0) return *why = "the program ended with " + std::to_string(p.exit_code()), false;
    if (!Wait([&] { return Count("ClientLogoff carol") == logoffs + 1; })) return *why = "no sign-off", false;
    if (p.Start() <= 0) return *why = "cannot start the program again", false;
    if (!Wait([&] { return !(main_ = p.MainWindow()).empty(); }))
        return *why = "no main window at the second start\n" + p.Printed(), false;
    std::string title;
    if (!Wait([&] { return (title = TitleStrip()) == "trip"; }))
        return *why = "after the restart the title strip reads \"" + title + "\"", false;
    int cells = 0;
    bool placeholder = true;
    if (!Wait([&] { return (cells = CellsDrawn(&placeholder)) >= 6 && !placeholder; }))
        return *why = "after the restart the album shows " + std::to_string(cells) + " pictures", false;
    std::vector<int> names;
    if (!Wait([&] { return Begins(names = NamesShown(), Descending(12, 6)); }))
        return *why = "after the restart the pictures are not by date: " + Listed(names), false;
    Shoot("restart");
    return true;
}

// Step 7: Help > Technical Support where no browser opens says so, naming the address.
bool Walk::Help(std::string* why) {
    walk::Person& p = *carol_;
    screen::Focus(main_);
    screen::Click(main_, kHelpMenuX, kHelpMenuY);
    std::string menu;
    if (!Wait([&] {
            menu = Lower(screen::ReadText(main_, kHelpMenu));
            return menu.find("support") != std::string::npos;
        }))
        return *why = "the Help menu does not open: " + menu, false;
    screen::Click(main_, kSupportItemX, kSupportItemY);  // Technical Support...
    // The box that names the address (the menu, a window of the program's too, closes first).
    std::string box, text;
    if (!Wait([&] {
            box = p.BoxWindow();
            if (box.empty()) return false;
            const screen::Geometry g = screen::GeometryOf(box);
            text = Lower(screen::ReadText(box, {0, 0, g.width, g.height}));
            return text.find("could not open") != std::string::npos &&
                   text.find("action") != std::string::npos;
        }))
        return *why = box.empty() ? std::string("Help > Technical Support says nothing where no browser opens")
                                  : "the box does not name the address it could not open: " + text,
               false;
    Shoot("help-no-browser");
    screen::Focus(box);
    screen::Keys("Return");
    if (!Wait([&] { return p.BoxWindow().empty(); })) return *why = "the box stays open", false;
    return true;
}

// Step 8: File > Exit (Ctrl+Q) without a tray ends the program: the question about the shared
// album is answered Yes, the program signs off and ends with 0.
bool Walk::Exit(std::string* why) {
    walk::Person& p = *carol_;
    const int logoffs = Count("ClientLogoff carol");
    screen::Focus(main_);
    screen::Keys("ctrl+q");
    std::string question, text;
    if (!Wait([&] {
            for (const std::string& w : p.Windows(".*")) {
                if (w != main_ && screen::GeometryOf(w).width > 200) question = w;
            }
            return !question.empty() || !p.Running();
        }))
        return *why = "File > Exit did nothing: the window stays and no question comes", false;
    if (!question.empty()) {
        const screen::Geometry g = screen::GeometryOf(question);
        text = Lower(screen::ReadText(question, {0, 0, g.width, g.height}));
        if (text.find("sharing") == std::string::npos)
            return *why = "File > Exit asks something else than the sharing question: " + text, false;
        Shoot("exit-question");
        screen::Focus(question);
        screen::Keys("Return");  // Yes
    }
    if (!Wait([&] { return !p.Running(); })) return *why = "the program did not end after File > Exit", false;
    if (p.exit_code() != 0)
        return *why = "the program ended with " + std::to_string(p.exit_code()) + "\n" + p.Printed(), false;
    if (!Wait([&] { return Count("ClientLogoff carol") == logoffs + 1; }))
        return *why = "the service saw no sign-off", false;
    return true;
}

}  // namespace one_user
