// The roads between two members that the two-users walk does not take, each walked through the
// real windows of real programs and checked on the screen and in the records (databases, files,
// the service double's records): albums that change after the contact exists, a contact who
// signs out and in or vanishes, downloads across a restart, invitations by e-mail and opened
// from the inbox, public searches by a stranger.
//
// To keep each road short the members do not make their accounts through the windows (the
// two-users walk does): each person's profile is seeded before the first start (the service
// double gives the seeded ids at the sign-in), alice and bob already list each other, and the
// settings that would only add reminders to a road (profile and private-album warnings, the
// download and upload notes) are off. Every person is a walk::Person, every check a screen::
// check (tests/support/walk_person.h, screen_checks.h).
//
// Threading: one thread. The display is $DISPLAY; nothing else may type on it meanwhile.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/seeded_profile.h"
#include "support/service_double.h"
#include "support/walk_person.h"

namespace roads {

struct RoadsSetup {
    std::string program;   // the tarvo program
    std::string work_dir;  // the homes and the pictures go below it (it must exist)
    std::string out_dir;   // a screenshot per step is kept here ("" for none)
    std::function<void(const std::string&)> say;
    int step_ms = 60000;  // how long one wait may take
    // How long news between two contacts online may take to reach the other (an album, a
    // rename, a sign-off): it is sent at once, so a generous bound well below the 30 s in which
    // the periodic look-ups would bring what was never sent.
    int news_ms = 20000;
};

class Roads {
  public:
    Roads(testsupport::ServiceDouble& service, RoadsSetup setup);
    ~Roads();
    Roads(const Roads&) = delete;
    Roads& operator=(const Roads&) = delete;

    // Seeds a member's profile: its account id is preset at the double; `album_names` (with
    // `album_types`, "0002" public) hold `pictures` pictures each, with files and thumbnails.
    void AddMember(const std::string& name, std::vector<std::string> album_names = {},
                   std::vector<std::string> album_types = {}, int pictures = 0);
    // The seed of a member added, to change before it starts (watched folders, settings).
    testsupport::ProfileSeed& Seed(const std::string& name);
    // The two members list each other (both ways active).
    void Befriend(const std::string& a, const std::string& b);
    // Starts the members in the order given and waits until each is signed in with its window
    // up, and each friend shows the other online.
    bool Start(const std::vector<std::string>& names, std::string* why);

    // Roads. Each leaves its members running for the next one of a test.
    // Bob's watched folder fills with pictures: a new public album, which alice's contact tree
    // (bob expanded) and her records list.
    bool NewAlbumReachesContact(std::string* why);
    // Bob renames an album and deletes another in Manage Albums: alice's tree and records follow.
    bool RenameAndDeleteReachContact(std::string* why);
    // After NewAlbumReachesContact: bob renames Trip to "Garden", the name of his other album, in
    // Manage Albums; both keep it, and alice's tree lists both, each showing its own pictures.
    bool RenameToANameInUse(std::string* why);
    // Bob closes and starts again: alice shows him "Not Online", then online again.
    bool SignOutAndInAgain(std::string* why);
    // Seeds what the two-users walk leaves behind: `a` removed `b` from her list while `b`
    // still lists her (and has not heard of it), before both programs closed.
    void SeedRemoved(const std::string& a, const std::string& b);
    // After SeedRemoved("alice", "bob") and both started (alice first): alice adds bob again through the
    // find-and-add dialog; both records and both contact panes then hold the other listed and
    // online.
    bool AddAgainAfterRestart(std::string* why);
    // Seeds where the two-users walk ends once both programs started again: `a` removed `b` and
    // holds no row for him; `b` still lists `a` (with her key, as the service gave it) and has
    // heard that she no longer lists him. Seeds `a` at once (false with why when it cannot).
    bool SeedWalkEnd(const std::string& a, const std::string& b, std::string* why);
    // After SeedWalkEnd("alice", "bob") and both started (either first): alice adds bob back
    // through the find-and-add dialog; both records and both contact panes then hold the other
    // listed and online.
    bool AddBackFromWalkEnd(std::string* why);
    // Alice downloads two of bob's pictures: the files land whole in "Tarvo Downloads", the
    // traffic monitor lists them "Complete"; then bob vanishes and two more asked for at once
    // fail, each said with why; after alice's restart the monitor still lists all four.
    bool DownloadsAcrossRestart(std::string* why);
    // Alice downloads two of bob's pictures; bob's program freezes, she asks for a third and her
    // program is killed (her records already hold all three); bob thaws and she starts again:
    // the monitor lists the two, the third arrives with a fourth an earlier run saved, a saved
    // row that names no sender is listed as not resumed, and bob's history holds one download of
    // each of the four.
    bool DownloadsAcrossACrash(std::string* why);
    // Alice selects every picture of bob's album "Trip" (a click on the first, Ctrl+A) and
    // downloads them in one command: her program stays up, each of the `pictures` files lands
    // whole in "Tarvo Downloads" (byte for byte bob's own), and bob's records hold one download
    // of each by her. Says how long it took and the most memory her program held.
    bool WholeAlbumDownloaded(int pictures, std::string* why);
    // Bob vanishes while alice looks at his album: the picture she opens says he is not online
    // and her tree shows him "Not Online".
    bool OwnerVanishesMidView(std::string* why);
    // After OwnerVanishesMidView: bob starts again and alice's view shows his album again
    // instead of saying he has gone.
    bool OwnerComesBack(std::string* why);
    // Bob shares an album with an e-mail address typed into the picker: the service hears of it.
    bool EmailInvitation(std::string* why);
    // Bob shares an album alice does not list yet (public, or private after granting her
    // private access): opened from her inbox it shows in her window; bob's Manage Private
    // Access lists her.
    bool InvitationFromInbox(bool private_album, std::string* why);
    // Carol, no contact of bob's, searches the public albums by a word and finds bob's
    // pictures; her FindAlike on one of them finds its near copies and nothing else.
    bool PublicSearchAndFindAlike(std::string* why);
    // Carol, no contact of bob's, finds his public album "Lighthouse" by its name: she opens one
    // of the results and downloads another, and her records keep no contact row for him.
    bool StrangerOpensAndDownloadsSearchResult(std::string* why);
    // Carol, no contact of bob's, finds his public pictures, then adds him through the
    // find-and-add dialog: at the first Add her records list him, her pane shows him online with
    // his album "Lighthouse", and his inbox says she added him (his records keep no row for her
    // until he adds her back).
    bool StrangerAddsTheOwner(std::string* why);
    // Bob then deletes that album: the result carol opens, and the one she downloads, say he no
    // longer shares it.
    bool ResultOfDeletedAlbumSaysWhy(std::string* why);
    // Bob withdraws alice's private access while she looks at his private album "Secret": the
    // album leaves her view, which says why, her tree and her records, pictures included.
    bool RevokedAlbumLeavesTheContact(std::string* why);
    // Bob's watched folder (the member's first, empty) gets a picture, which bob turns a quarter
    // turn: alice, opening his album after it, sees it so turned in her thumbnail and picture
    // view. Bob turns it again while her picture view shows it: her records follow, and her
    // thumbnail and picture view show it half turned; her download is bob's file, which her
    // downloads album shows as bob's album does (tests/support/roads_turns.cpp).
    bool TurnedPictureStandsAsTheOwnerSeesIt(std::string* why);

    // Closes every running member's program; false (with why) when one does not end cleanly.
    bool CloseAll(std::string* why);
    // The service's records (for messages).
    std::vector<std::string> Records() { return service_.Records(); }

  private:
    struct Member {
        Member(const std::string& name, const walk::PersonSetup& setup) : person(name, setup) {}
        walk::Person person;
        testsupport::ProfileSeed seed;
        testsupport::SeededProfile profile;
        bool seeded = false;
        std::vector<std::string> friends;
        std::string Database() const { return profile.database_file; }
    };
    Member& M(const std::string& name);
    bool Wait(const std::function<bool()>& cond);
    bool WaitShort(const std::function<bool()>& cond, int ms);
    // Waits for news from one contact online to the other (RoadsSetup::news_ms).
    bool News(const std::function<bool()>& cond);
    int Count(const std::string& record);
    int CountPrefix(const std::string& prefix);
    void Say(const std::string& line);
    void Shoot(const std::string& name);
    bool StartOne(Member& m, std::string* why);
    bool CloseOne(Member& m, std::string* why);
    // Expands `owner` (first under Online) in `viewer`'s contact tree and waits until its album
    // `album` is listed there; false with why.
    bool ExpandContact(Member& viewer, const std::string& album, std::string* why);
    // The text of a member's contact pane.
    std::string ContactPaneText(Member& m);
    // Opens the first result in the member's picture view and its menu (a shot named `shot`),
    // then goes back to the results.
    bool ShootResultMenu(Member& m, const std::string& shot, std::string* why);
    // Once bob's `pictures` public pictures are offered to the service, carol searches the
    // public albums for `words` and the service finds them all.
    bool SearchBobsPublicPictures(const std::string& words, int pictures, std::string* why);
    // Alice adds bob through the contact pane's Add (the find-and-add dialog, the first member
    // found); then both records and both panes hold the other listed and online.
    bool AddBobThroughFindDialog(std::string* why);
    // `adder` adds `added` through the contact pane's Add (the find-and-add dialog, the first
    // member found); then her records and her pane hold him listed and online. With
    // `listed_back` (he lists her) his record and his pane hold her so too; without, he keeps no
    // row for her.
    bool AddThroughFindDialog(Member& adder, Member& added, bool listed_back, std::string* why);
    // Opens the member's traffic monitor (Ctrl+M) and waits until, for each (state, n), n of
    // its rows read that state; then closes it. False with why.
    bool MonitorLists(Member& m, const std::vector<std::pair<std::string, int>>& states, const std::string& shot,
                      std::string* why);
    // Manage Albums from the member's Albums menu (`dialog` gets its window); the card at
    // `card_y` deleted there, the question answered Yes; the dialog closed.
    bool OpenManageAlbums(Member& m, std::string* dialog, std::string* why);
    bool DeleteAlbumCard(Member& m, const std::string& dialog, int card_y, std::string* why);
    bool CloseManageAlbums(Member& m, std::string* why);
    // The share dialog from the main window, with the album named, up to Share!; `recipients`
    // adds the recipients (in the share dialog, which has the focus).
    bool Share(Member& sharer, const std::function<bool(const std::string& dialog)>& recipients, std::string* why);

    testsupport::ServiceDouble& service_;
    RoadsSetup setup_;
    walk::PersonSetup person_setup_;
    std::map<std::string, std::unique_ptr<Member>> members_;
    int shot_ = 0;
};

}  // namespace roads
