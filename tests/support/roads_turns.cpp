// The road of a picture its owner turns (tests/support/roads_walk.h): bob turns a picture of his
// in his window, alice sees it turned as he does in her thumbnails and picture view, and the
// download she keeps is his file, turned by her views as his turn it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/database_file.h"
#include "support/roads_walk.h"
#include "support/screen_checks.h"

namespace roads {
namespace {

namespace fs = std::filesystem;
using screen::Rect;

// The main window's places (it stands at the screen's corner): the content view, the first
// album under "Public albums" in the album pane, the first contact's first album in the contact
// pane, the first thumbnail cell and the Download button.
const Rect kContent{245, 102, 410, 352};
constexpr int kOwnFirstPublicX = 110, kOwnFirstPublicY = 144;
constexpr int kFirstAlbumX = 770, kFirstAlbumY = 222;
constexpr int kCellX = 303, kCellY = 178;
constexpr int kDownloadX = 550, kDownloadY = 471;
// A thumbnail's box at the most (96 pixels and the shadow); the picture view draws larger.
constexpr int kLargestCell = 110;
// Alice's downloads album "Public Pictures" under Recent Downloads.
constexpr int kPublicDownloadsX = 105, kPublicDownloadsY = 298;

// The picture: four quarters of four colours, so that a few samples tell how it stands; red and
// green above, blue and yellow below, wider than high.
constexpr int kQuarterRgb[4][3] = {{230, 20, 20}, {20, 200, 20}, {20, 20, 230}, {240, 230, 20}};

bool MakeQuarters(const std::string& path) {
    auto colour = [](int i) {
        return "xc:'rgb(" + std::to_string(kQuarterRgb[i][0]) + "," + std::to_string(kQuarterRgb[i][1]) +
               "," + std::to_string(kQuarterRgb[i][2]) + ")'";
    };
    screen::Shell("convert -size 160x100 " + colour(0) + " " + colour(1) + " +append \\( -size 160x100 " +
                  colour(2) + " " + colour(3) + " +append \\) -append -quality 92 " + screen::Quote(path) +
                  " 2>/dev/null");
    std::error_code ec;
    return fs::exists(path, ec);
}

int NearestQuarter(const std::uint8_t* rgb) {
    int best = -1, least = 1 << 30;
    for (int i = 0; i < 4; ++i) {
        const int dr = rgb[0] - kQuarterRgb[i][0], dg = rgb[1] - kQuarterRgb[i][1],
                  db = rgb[2] - kQuarterRgb[i][2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < least) least = d, best = i;
    }
    return least < 60 * 60 ? best : -1;
}

// How many quarter turns clockwise the picture drawn in `box` of the shot stands turned (0 to
// 3), from the colours at the middles of its four quarters; -1 when they are no turn of it.
int QuarterTurnsDrawn(const screen::Shot& shot, const Rect& box) {
    const int x0 = box.x + box.width / 4, x1 = box.x + box.width * 3 / 4;
    const int y0 = box.y + box.height / 4, y1 = box.y + box.height * 3 / 4;
    const int seen[4] = {NearestQuarter(shot.At(x0, y0)), NearestQuarter(shot.At(x1, y0)),
                         NearestQuarter(shot.At(x0, y1)), NearestQuarter(shot.At(x1, y1))};
    constexpr int kTurned[4][4] = {{0, 1, 2, 3}, {2, 0, 3, 1}, {3, 2, 1, 0}, {1, 3, 0, 2}};
    for (int turns = 0; turns < 4; ++turns)
        if (std::equal(seen, seen + 4, kTurned[turns])) return turns;
    return -1;
}

// The one picture drawn in the window's content view and how it stands: a thumbnail, or the
// picture view's picture. -2 while the view holds no picture or more than one.
int TurnsShown(const std::string& window, Rect* drawn = nullptr) {
    screen::Shell("xdotool windowraise " + window + " 2>/dev/null");
    const screen::Shot shot = screen::Shot::Of(window, kContent);
    if (!shot.ok()) return -2;
    const std::vector<Rect> boxes = screen::PictureBoxes(shot, 32);
    if (boxes.size() != 1) return -2;
    if (drawn) *drawn = boxes[0];
    return QuarterTurnsDrawn(shot, boxes[0]);
}

// The same for a thumbnail: -2 while the view shows anything larger (the picture view).
int ThumbnailTurnsShown(const std::string& window) {
    Rect drawn;
    const int turns = TurnsShown(window, &drawn);
    return drawn.width <= kLargestCell && drawn.height <= kLargestCell ? turns : -2;
}

// The same for the picture view's picture: -2 while the view shows a thumbnail.
int PictureTurnsShown(const std::string& window) {
    Rect drawn;
    const int turns = TurnsShown(window, &drawn);
    return drawn.width > kLargestCell || drawn.height > kLargestCell ? turns : -2;
}

std::string TurnsText(int turns) {
    switch (turns) {
        case -2:
            return "no one picture";
        case -1:
            return "no turn of the picture";
        case 0:
            return "unturned";
        case 1:
            return "a quarter turn";
        case 2:
            return "a half turn";
        default:
            return "three quarter turns";
    }
}

std::string Query(const std::string& database, const std::string& sql) {
    return testsupport::QueryFile(database, sql);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool Roads::TurnedPictureStandsAsTheOwnerSeesIt(std::string* why) {
    Member& alice = M("alice");
    Member& bob = M("bob");
    const std::string bob_id = bob.seed.profile_id;
    const std::string folder = bob.seed.watched_folders.at(0);
    const std::string original = folder + "/quarters.jpg";
    if (!MakeQuarters(original)) return *why = "cannot make the picture (ImageMagick's convert)", false;
    const std::string picture = "(SELECT FI_FileGUI FROM FileInfo WHERE FI_Name = 'quarters.jpg')";
    if (!Wait([&] {
            return Query(bob.Database(), "SELECT COUNT(*) FROM AlbToFile WHERE AF_FileGUI = " + picture) ==
                   "1";
        }))
        return *why = "bob's watched folder did not file the picture", false;
    if (!News([&] {
            return Query(alice.Database(),
                         "SELECT COUNT(*) FROM AlbumInfo WHERE AI_UserGUI = '" + bob_id + "'") == "1";
        }))
        return *why = "alice's records do not list bob's album", false;

    // Bob turns it a quarter turn (the R key on the selected thumbnail); his view turns it.
    const std::string wb = bob.person.MainWindow();
    auto bob_turns = [&](int rotation) {
        screen::Focus(wb);
        if (TurnsShown(wb) == -2) {
            screen::Click(wb, kOwnFirstPublicX, kOwnFirstPublicY);
            if (!Wait([&] { return TurnsShown(wb) != -2; }))
                return *why = "bob's album shows no picture", false;
        }
        screen::Click(wb, kCellX, kCellY);
        screen::Keys("r");
        const std::string stored = "SELECT FI_Rotate FROM FileInfo WHERE FI_FileGUI = " + picture;
        if (!Wait([&] { return Query(bob.Database(), stored) == std::to_string(rotation); }))
            return *why = "bob's turn was not stored (" + Query(bob.Database(), stored) + ")", false;
        int turns = -2;
        if (!Wait([&] { return (turns = ThumbnailTurnsShown(wb)) == rotation / 90; }))
            return *why = "bob's own thumbnail shows " + TurnsText(turns) + " after his turn", false;
        Shoot("bob-turned-" + std::to_string(rotation));
        return true;
    };
    if (!bob_turns(90)) return false;

    // Alice opens the album after the turn: its thumbnail and the picture view stand as bob's.
    const std::string wa = alice.person.MainWindow();
    const std::string listed = "SELECT FI_Rotate FROM FileInfo WHERE FI_OwnCGui = '" + bob_id + "'";
    if (!ExpandContact(alice, "arrows", why)) return false;
    screen::Focus(wa);
    screen::Click(wa, kFirstAlbumX, kFirstAlbumY);
    int turns = -2;
    if (!News([&] {
            return Query(alice.Database(), listed) == "90" && (turns = ThumbnailTurnsShown(wa)) == 1;
        }))
        return *why = "alice's thumbnail of the quarter-turned picture shows " + TurnsText(turns) +
                      " (her record's rotation " + Query(alice.Database(), listed) + ")",
               false;
    Shoot("alice-thumbnail-quarter");
    auto picture_view_shows = [&](int want, const std::string& shot) {
        screen::Focus(wa);
        screen::Click(wa, kCellX, kCellY, 2);
        if (!Wait([&] { return (turns = PictureTurnsShown(wa)) == want; }))
            return *why = "alice's picture view shows " + TurnsText(turns) + " where bob's shows " +
                          TurnsText(want),
                   false;
        Shoot(shot);
        return true;
    };
    if (!picture_view_shows(1, "alice-picture-quarter")) return false;

    // Bob turns it again while alice looks at it: her records follow, and so does her view.
    if (!bob_turns(180)) return false;
    if (!News([&] { return Query(alice.Database(), listed) == "180"; }))
        return *why = "bob's second turn did not reach alice's records (rotation " +
                      Query(alice.Database(), listed) + ")",
               false;
    if (!Wait([&] { return (turns = PictureTurnsShown(wa)) == 2; }))
        return *why = "alice's picture view, open as bob turned the picture again, shows " + TurnsText(turns),
               false;
    Shoot("alice-picture-half");
    screen::Focus(wa);
    screen::Keys("Escape");
    if (!Wait([&] { return (turns = ThumbnailTurnsShown(wa)) == 2; }))
        return *why = "alice's thumbnail of the half-turned picture shows " + TurnsText(turns), false;
    Shoot("alice-thumbnail-half");

    // Her download is his file as it is; her downloads album shows it as he does.
    screen::Click(wa, kCellX, kCellY);
    screen::Click(wa, kDownloadX, kDownloadY);
    const std::string kept = alice.person.home() + "/Documents/Tarvo Downloads/quarters.jpg";
    const std::string bytes = ReadBytes(original);
    if (!Wait([&] { return ReadBytes(kept) == bytes; }))
        return *why = "the download did not land as bob's file", false;
    const std::string own =
        "SELECT FI_Rotate FROM FileInfo WHERE FI_IsLocal = 1 AND FI_Name = 'quarters.jpg'";
    if (!Wait([&] { return Query(alice.Database(), own) == "180"; }))
        return *why = "alice's record of her download does not keep bob's turn (" +
                      Query(alice.Database(), own) + ")",
               false;
    screen::Focus(wa);
    screen::Click(wa, kPublicDownloadsX, kPublicDownloadsY);
    if (!Wait([&] { return (turns = ThumbnailTurnsShown(wa)) == 2; }))
        return *why = "alice's downloads album shows the picture " + TurnsText(turns), false;
    Shoot("alice-download-half");
    return true;
}

}  // namespace roads
