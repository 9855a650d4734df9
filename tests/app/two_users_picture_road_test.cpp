// A road of the two-users walk: once alice has viewed bob's shared album, a comment written
// from a picture she shows and a chat started from a picture's menu reach bob's program. Every
// step is checked from outside: the windows each program shows (titles, text read with
// tesseract) and each profile's database.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/two_users_walk_rig.h"
#include "support/database_file.h"
#include "support/screen_checks.h"
#include "support/two_users_walk.h"
#include "support/walk_person.h"

namespace two_users_picture_road {

using namespace two_users;
using namespace screen;
using walk::Person;

int QueryInt(const std::string& db, const std::string& sql) {
    const std::string text = db.empty() ? std::string() : testsupport::QueryFile(db, sql);
    return text.empty() ? -1 : std::atoi(text.c_str());
}

constexpr char kComment[] = "Lovely light in this one";
constexpr char kChatLine[] = "hello from your picture";

// Whether `window` is stacked above `other` (the display runs no window manager: the
// programs' windows are the root's children, which xwininfo lists from the top down).
bool Above(const std::string& window, const std::string& other) {
    auto hex = [](const std::string& id) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx ", std::strtoul(id.c_str(), nullptr, 10));
        return std::string(text);
    };
    const std::string stack = Shell("xwininfo -root -children 2>/dev/null");
    const std::size_t a = stack.find(hex(window)), b = stack.find(hex(other));
    return a != std::string::npos && b != std::string::npos && a < b;
}

// The first picture of the album shown in alice's browser; a right click on it opens the
// browser's menu, whose "Com&ment on Picture..." writes to bob's inbox.
bool CommentFromThePicture(Walk& walk, std::string* why) {
    Person& alice = walk.alice();
    Person& bob = walk.bob();
    const std::string w = alice.MainWindow();
    const std::string bob_db = bob.Database();
    const std::string comments = "SELECT COUNT(*) FROM InBox WHERE INType = '0013'";
    const int unread_before = QueryInt(bob_db, "SELECT COUNT(*) FROM InBox WHERE INRStat = '0002'");
    Focus(w);
    Click(w, kFirstCellX, kFirstCellY);
    Keys("Return");
    if (!walk.Wait([&] { return Spread(w, {kContentX, kContentY, kContentW, kContentH}) > 0.1; }))
        return *why = "alice's window shows no picture", false;
    std::string dialog;
    // The menu comes up under the pointer; its "m" chooses the comment.
    Click(w, kContentX + kContentW / 2, kContentY + kContentH / 2, 1, 3);
    if (!walk.Wait([&] {
            if (!(dialog = alice.Window("Comment")).empty()) return true;
            Keys("m");
            return false;
        }))
        return *why = "the picture's menu opened no comment dialog", false;
    Focus(dialog);
    const Geometry g = GeometryOf(dialog);
    std::string text;
    // The picture's texts stand right of the picture, the owner's name last.
    if (!walk.Wait([&] {
            text = Lower(ReadText(dialog, {g.width * 2 / 5, 0, g.width * 3 / 5, g.height * 2 / 5}));
            return text.find("bob") != std::string::npos;
        }))
        return *why = "the comment dialog does not name bob as the owner: " + text, false;
    Keys("ctrl+a");  // (a menu key that came late would stand in the text)
    Type(kComment);
    walk.Shoot("comment-dialog");
    Keys("alt+o");  // OK
    if (!walk.Wait([&] { return alice.Window("Comment").empty(); })) return *why = "the comment dialog stays open", false;
    // Bob's program stores the comment, unread, in his inbox, and his inbox header counts it.
    const std::string stored = std::string("SELECT COUNT(*) FROM InBox WHERE INType = '0013' AND INRStat = '0002' AND "
                                           "CAST(INText AS TEXT) = '") + kComment + "'";
    if (!walk.Wait([&] { return QueryInt(bob_db, stored) == 1; }))
        return *why = "bob's inbox holds no unread comment with the text (" + std::to_string(QueryInt(bob_db, comments)) +
                      " comments)", false;
    // (Both main windows lie at the same place: the header names whose window is read.)
    const std::string bw = bob.MainWindow();
    if (!walk.Wait([&] {
            Focus(bw);
            if (!Above(bw, w)) return false;
            return CountsUnread(text = ReadInboxHeader(bw), unread_before + 1);
        }))
        return *why = "bob's inbox header does not count " + std::to_string(unread_before + 1) + " unread items: " + text, false;
    walk.Shoot("comment-at-bob");
    // Back to the thumbnails.
    Focus(w);
    Keys("Escape");
    if (!walk.Wait([&] { return Trimmed(Lower(ReadLine(w, {kContentX, kTitleStripY, kContentW, kTitleStripH}))) == "trip"; }))
        return *why = "alice's window did not return to the album", false;
    return true;
}

// The chat window of `p` with the other person, found by its title.
std::string ChatWith(Person& p, const std::string& other) { return p.Window(other + " - Tarvo Chat"); }

// The first picture's thumbnail menu in alice's window: "&Chat with Picture Owner..." opens her
// chat window with bob, and a line typed there opens bob's window with her and shows there.
bool ChatFromThePicture(Walk& walk, std::string* why) {
    Person& alice = walk.alice();
    Person& bob = walk.bob();
    const std::string w = alice.MainWindow();
    Focus(w);
    Click(w, kFirstCellX, kFirstCellY);
    Click(w, kFirstCellX, kFirstCellY, 1, 3);
    std::string mine;
    if (!walk.Wait([&] {
            if (!(mine = ChatWith(alice, "bob")).empty()) return true;
            Keys("c");
            return false;
        }))
        return *why = "the picture's menu opened no chat window with bob", false;
    Focus(mine);
    Keys("ctrl+a BackSpace");
    Type(kChatLine);
    Keys("Return");
    std::string theirs;
    if (!walk.Wait([&] { return !(theirs = ChatWith(bob, "alice")).empty(); }))
        return *why = "bob's program opened no chat window with alice", false;
    const Geometry g = GeometryOf(theirs);
    std::string text;
    if (!walk.Wait([&] {
            Shell("xdotool windowraise " + theirs + " 2>/dev/null");
            text = Lower(ReadText(theirs, {0, 0, g.width, g.height / 2}));
            return text.find("alice says") != std::string::npos && text.find("from your picture") != std::string::npos;
        }))
        return *why = "bob's chat window does not show alice's line: " + text, false;
    walk.Shoot("chat-at-bob");
    // Both windows close with Escape.
    for (auto [p, window] : {std::pair{&alice, mine}, std::pair{&bob, theirs}}) {
        Focus(window);
        Keys("Escape");
        if (!walk.Wait([&, p = p] { return ChatWith(*p, p == &alice ? "bob" : "alice").empty(); }))
            return *why = p->name() + "'s chat window stays open", false;
    }
    return true;
}

}  // namespace two_users_picture_road

using namespace two_users_picture_road;

TEST(TwoUsersPictureRoad, ACommentAndAChatStartedFromAPictureReachTheOwner) {
    WalkRig rig("tarvo-picture-road", "picture-road");
    ASSERT_TRUE(rig.ok());
    Walk walk(rig.setup);
    ExpectEveryStepHeld(walk.RunRoad({{"comment from a picture", CommentFromThePicture},
                                                 {"chat from a picture", ChatFromThePicture}}));
}
