/*
 * Checks the contact tree's decisions as plain calls: codes, names and facts go in; roots, icons,
 * menu states and actions come out, and the tests create no window. The relation code picks the
 * branch of the tree, the status code separates online from offline and picks the overlay, and the
 * same codes drive the menus and the chat check. Two objects keep state between calls, so their
 * tests depend on call order: the idle switch remembers whether it moved the status, and the album
 * request list remembers which contacts are pending.
 */
#include "mainwnd/model/contacts/contact_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "controls/model/drag_payload.h"
#include "controls/model/menu_table.h"
#include "controls/model/resources.h"
#include "mainwnd/model/contacts/album_requests.h"

namespace mainwnd {
namespace {

TEST(ContactRules, RootIconAndOverlayByRelationAndStatus) {
    // A row gives the two codes and the three answers expected for them. An overlay of -1 means
    // that no overlay is drawn.
    struct Case {
        const char* them_to_me;
        const char* status;
        ContactRoot root;
        int icon;
        int overlay;
    };
    const Case cases[] = {
        {"0002", "0001", ContactRoot::kOnline, kIconPrivateOnline, -1},
        {"0002", "0000", ContactRoot::kNotOnline, kIconPrivateOffline, -1},
        {"0003", "0002", ContactRoot::kOnline, kIconOnline, kIconOverlayAway},
        {"0003", "0003", ContactRoot::kOnline, kIconOnline, kIconOverlayBusy},
        {"0003", "0004", ContactRoot::kOnline, kIconOnline, kIconOverlayUnavailable},
        {"0003", "0000", ContactRoot::kNotOnline, kIconOffline, -1},
        {"0003", "", ContactRoot::kNotOnline, kIconOffline, -1},
        {"0004", "0001", ContactRoot::kCasual, kIconOnline, -1},
        {"0004", "0000", ContactRoot::kCasual, kIconOffline, -1},
        {"0001", "0001", ContactRoot::kNone, kIconOnline, -1},
        {"", "0001", ContactRoot::kNone, kIconOnline, -1},
        // Codes are whole: a longer or shorter text is another code.
        {"00020", "0001", ContactRoot::kNone, kIconOnline, -1},
        {"000", "0001", ContactRoot::kNone, kIconOnline, -1},
        {"0003", "00000", ContactRoot::kOnline, kIconOnline, -1},
        {"0003", "000", ContactRoot::kOnline, kIconOnline, -1},
        {"0003", "00020", ContactRoot::kOnline, kIconOnline, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.them_to_me) + "/" + c.status);
        // Online means any non-empty code other than exactly "0000". The row with "00000"
        // therefore counts as online, while the row with an empty status counts as offline.
        const bool online = IsOnlineStatus(c.status);
        // Status matters to the root just for relations "0002" and "0003". "0004" stays under
        // kCasual whether online or not, and an unlisted relation gives kNone even with an online
        // status.
        EXPECT_EQ(ContactRootOf(c.them_to_me, c.status), c.root);
        EXPECT_EQ(ContactStatusIcon(c.them_to_me, online), c.icon);
        // The overlay is asked for just when the contact is online, in the way a caller combines
        // the two functions. For offline rows the -1 comes from this expression, so they say
        // nothing about ContactOverlayIcon itself.
        EXPECT_EQ(online ? ContactOverlayIcon(c.status) : -1, c.overlay);
    }
    // Pins the length of the icon table, so adding or dropping an entry fails here until the count
    // is updated too.
    EXPECT_EQ(std::size(kContactTreeIcons), 13u);
}

// A first argument of 0 gives the "new" icons, and 1 and 3 both give the "viewed" ones. The code
// "9999" takes precedence over "0010": with both present the adult icon is chosen.
TEST(ContactRules, AlbumIcons) {
    EXPECT_EQ(AlbumIcon(0, "0001", "0002"), kIconAlbumNew);
    EXPECT_EQ(AlbumIcon(0, "9999", "0010"), kIconAdultNew);
    EXPECT_EQ(AlbumIcon(3, "0001", "0002"), kIconAlbumViewed);
    // Without "9999", the code "0010" gets its own viewed icon instead of the plain one.
    EXPECT_EQ(AlbumIcon(1, "0001", "0010"), kIconAlbumViewedKind);
    EXPECT_EQ(AlbumIcon(1, "9999", "0010"), kIconAdultViewed);
    // One digit too many makes both codes unknown, so the plain viewed icon results. A prefix or
    // substring match would break this.
    EXPECT_EQ(AlbumIcon(1, "99990", "00100"), kIconAlbumViewed);
    EXPECT_EQ(AlbumPlaceholderString(true), 6378);
    EXPECT_EQ(AlbumPlaceholderString(false), 6180);
}

// The input mixes letter case in names and ids on purpose. The keys hold folded text, so "Bob" and
// "bob" tie on the name and "0a" compares as "0A".
TEST(ContactRules, SortPutsOnlineFirstThenNamesThenIds) {
    std::vector<ContactSortKey> keys = {
        MakeContactSortKey(false, "anna", "0B"), MakeContactSortKey(true, "Zed", "01"),
        MakeContactSortKey(true, "bob", "0c"),   MakeContactSortKey(true, "Bob", "0A"),
        MakeContactSortKey(false, "Anna", "0a"),
    };
    // CompareContacts gives a three-way result, and less than zero turns it into the strict order
    // that sorting requires. Using "<= 0" would make equal keys precede each other, which
    // std::stable_sort does not allow.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ContactSortKey& a, const ContactSortKey& b) { return CompareContacts(a, b) < 0; });
    std::vector<std::string> ids;
    // Ids are copied out in sorted order. The online contacts come first as 0A and 0C (both Bob),
    // then 01 (Zed); the offline ones follow as 0A and 0B (both Anna). Zed has the lowest online
    // id yet comes last there, because the name is compared before the id.
    for (const auto& k : keys) ids.push_back(k.id_folded);
    // Equal names fall back on the id, whatever order they arrived in.
    EXPECT_EQ(ids, (std::vector<std::string>{"0A", "0C", "01", "0A", "0B"}));
    EXPECT_EQ(CompareContacts(keys[0], keys[0]), 0);
    // The comparison made in line keeps the same order, pair by pair.
    keys.push_back(MakeContactSortKey(true, "bob", "0C"));
    // "annabel" extends "anna" and has the lowest id, so a comparison that stops at the shorter
    // name or looks at the id first gives a different order.
    keys.push_back(MakeContactSortKey(false, "annabel", "00"));
    // Seven keys give 49 ordered pairs, including each key with itself and both directions of each
    // pair, so a one-sided mistake in the inline comparison shows up.
    for (const auto& a : keys) {
        for (const auto& b : keys) {
            EXPECT_EQ(ContactGoesFirst(a, b), CompareContacts(a, b) < 0) << a.name_folded << a.id_folded << " "
                                                                         << b.name_folded << b.id_folded;
        }
    }
}

TEST(ContactRules, HeaderLooks) {
    EXPECT_EQ(HeaderStatusLook("0001").string_id, 8207);
    EXPECT_EQ(HeaderStatusLook("0001").icon, 6145);
    EXPECT_EQ(HeaderStatusLook("0000").icon, 6144);
    EXPECT_EQ(HeaderStatusLook("0002").icon, 14080);
    EXPECT_EQ(HeaderStatusLook("0003").string_id, 6398);
    EXPECT_EQ(HeaderStatusLook("0004").icon, 14140);
    // An unknown code yields string id 0, meaning there is no text to load, together with the same
    // icon as "0000".
    EXPECT_EQ(HeaderStatusLook("9").string_id, 0);
    EXPECT_EQ(HeaderStatusLook("9").icon, 6144);
    EXPECT_EQ(InboxUnreadLook(1).text, "1 Unread");
    EXPECT_EQ(InboxUnreadLook(1).icon, 6106);
    // Zero has its own sentence and icon; it is not written as "0 Unread".
    EXPECT_EQ(InboxUnreadLook(0).text, "No unread items");
    EXPECT_EQ(InboxUnreadLook(0).icon, 14127);
}

TEST(ContactRules, StatusMenuStates) {
    struct Case {
        const char* status;
        bool login;
        // Go Online is enabled just when the status is "0000" and no sign-in is running. Go
        // Offline and the chat commands are enabled for the other statuses, even while the login
        // flag is set.
        bool online_enabled, online_checked, offline_enabled, offline_checked, chat_enabled;
        int checked_chat;  // the chat-status command checked, 0 none
    };
    const Case cases[] = {
        {"0001", false, false, true, true, false, true, kCmdAvailable},
        {"0003", false, false, true, true, false, true, kCmdBusy},
        {"0004", false, false, true, true, false, true, kCmdUnavailable},
        {"0000", false, true, false, false, true, false, 0},
        {"0000", true, false, false, false, true, false, 0},
        {"0002", true, false, true, false, false, true, kCmdAway},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.login ? " signing in" : ""));
        const StatusMenuState s = BuildStatusMenuState(c.status, c.login);
        // The cancel command is reported through a flag and is not looked up among the items,
        // which is why the later comparison with the shipped table does not expect it.
        EXPECT_EQ(s.append_cancel_login, c.login);
        // The lookup result is dereferenced directly, so the state must contain an entry for each
        // command named here, also when that entry is disabled.
        EXPECT_EQ(FindMenuItem(s, kCmdGoOnline)->enabled, c.online_enabled);
        EXPECT_EQ(FindMenuItem(s, kCmdGoOnline)->checked, c.online_checked);
        EXPECT_EQ(FindMenuItem(s, kCmdGoOffline)->enabled, c.offline_enabled);
        EXPECT_EQ(FindMenuItem(s, kCmdGoOffline)->checked, c.offline_checked);
        for (int cmd : {kCmdAvailable, kCmdAway, kCmdBusy, kCmdUnavailable}) {
            EXPECT_EQ(FindMenuItem(s, cmd)->enabled, c.chat_enabled) << cmd;
            // Comparing with checked_chat requires the other three commands to be unchecked as
            // well. A value of 0 requires all four to be unchecked.
            EXPECT_EQ(FindMenuItem(s, cmd)->checked, cmd == c.checked_chat) << cmd;
        }
    }
    // The shipped table holds "My Profile..." and then exactly the commands the state covers,
    // in its order.
    const controls::ResourceData data = controls::FindResource(controls::ResourceKind::kMenu, 7134);
    // Assertions that stop the test are used from here on, since parsing needs the resource bytes
    // and the code below reads the first child of the root.
    ASSERT_TRUE(data);
    controls::MenuTableItem root;
    std::string error;
    ASSERT_TRUE(controls::ParseMenuTable(std::string_view(reinterpret_cast<const char*>(data.data), data.size),
                                         &root, &error))
        << error;
    // The table has a single top-level popup, and the menu entries are its children.
    ASSERT_EQ(root.children.size(), 1u);
    std::vector<int> commands;
    for (const auto& item : root.children[0].children)
        if (item.kind == controls::MenuTableItem::kItem) commands.push_back(item.command);
    std::vector<int> expected = {kCmdMyProfile};
    // The items member belongs to a temporary. Binding it directly in the loop header keeps the
    // whole state alive; going through a function that returns a reference might not.
    for (const auto& item : BuildStatusMenuState("0001", false).items) expected.push_back(item.command);
    // Comparing whole vectors catches a missing, extra or reordered command.
    EXPECT_EQ(commands, expected);

    EXPECT_EQ(StatusMenuCommand(kCmdBusy).status, "0003");
    EXPECT_EQ(StatusMenuCommand(kCmdUnavailable).status, "0004");
    EXPECT_EQ(StatusMenuCommand(kCmdCancelLogin).action, StatusAction::kCancelLogin);
    EXPECT_EQ(StatusMenuCommand(kCmdGoOnline).action, StatusAction::kGoOnline);
    EXPECT_EQ(StatusMenuCommand(kCmdMyProfile).action, StatusAction::kProfile);
    EXPECT_EQ(StatusMenuCommand(42).action, StatusAction::kNone);
}

TEST(ContactRules, IdleMovesOnlyAvailableAndBringsBackOnlyWhatItMoved) {
    // One object serves the whole test, so each step also shows that the step before it left no
    // memory behind.
    IdleStatusSwitch idle;
    EXPECT_EQ(idle.OnEnterIdle("0001"), std::optional<std::string>("0002"));
    EXPECT_EQ(idle.OnExitIdle("0002"), std::optional<std::string>("0001"));

    for (const char* chosen : {"0002", "0003", "0004", "0000"}) {
        SCOPED_TRACE(chosen);
        // Away chosen by hand is the telling case: the status looks the same as after an idle
        // move, but since nothing was moved, leaving idle must not turn it into Available.
        EXPECT_FALSE(idle.OnEnterIdle(chosen));
        EXPECT_FALSE(idle.OnExitIdle(chosen));  // Busy before idling stays Busy afterwards
    }
    // The user chose Busy while idle: leaving idle keeps it.
    ASSERT_TRUE(idle.OnEnterIdle("0001"));
    EXPECT_FALSE(idle.OnExitIdle("0003"));
    // The memory is cleared even though no status was restored. If it stayed set, a later idle
    // exit could undo a status that the user had chosen.
    EXPECT_FALSE(idle.MovedByIdle());
}

TEST(ContactRules, ContactMenuAndChatStart) {
    EXPECT_EQ(ContactMenuId(ContactRoot::kOnline), 7133);
    EXPECT_EQ(ContactMenuId(ContactRoot::kNotOnline), 7133);
    EXPECT_EQ(ContactMenuId(ContactRoot::kCasual), 14014);
    EXPECT_EQ(ContactMenuId(ContactRoot::kNone), 0);
    EXPECT_TRUE(ContactMenuStateFor("0002").revoke_enabled);
    EXPECT_FALSE(ContactMenuStateFor("0002").grant_enabled);
    // Grant and revoke are never enabled together here: "0002" allows revoking, and the other
    // codes, including an empty one, allow granting.
    for (const char* code : {"0001", "0003", "0004", ""}) {
        EXPECT_TRUE(ContactMenuStateFor(code).grant_enabled) << code;
        EXPECT_FALSE(ContactMenuStateFor(code).revoke_enabled) << code;
    }
    EXPECT_EQ(DecideChatStart(true, "0004"), ChatStart::kBlocked);  // blocked wins
    // The user's own status "0004" stops a chat, whereas busy and even offline ("0000") still let
    // the window open.
    EXPECT_EQ(DecideChatStart(false, "0004"), ChatStart::kOwnUnavailable);
    EXPECT_EQ(DecideChatStart(false, "0003"), ChatStart::kOpen);
    EXPECT_EQ(DecideChatStart(false, "0000"), ChatStart::kOpen);
    EXPECT_EQ(ChatStartErrorString(ChatStart::kBlocked), 6242);
    EXPECT_EQ(ChatStartErrorString(ChatStart::kOwnUnavailable), 6269);
}

TEST(ContactRules, DropTargetsAndActions) {
    using K = TreeItemKind;
    struct Case {
        int kind;
        // The kind of tree row under the pointer. Dropping on an album resolves to its owner, so
        // albums can be shared by aiming at anything below a contact that is an album row.
        K under;
        DropTarget target;
    };
    const Case targets[] = {
        {controls::kDragAlbums, K::kContact, DropTarget::kContact},
        {controls::kDragAlbums, K::kAlbum, DropTarget::kAlbumOwner},
        {controls::kDragAlbums, K::kGroup, DropTarget::kGroup},
        {controls::kDragAlbums, K::kRoot, DropTarget::kNone},
        {controls::kDragAlbums, K::kPlaceholder, DropTarget::kNone},
        {controls::kDragContacts, K::kGroup, DropTarget::kGroup},
        {controls::kDragContacts, K::kContact, DropTarget::kNone},
        {controls::kDragContacts, K::kRoot, DropTarget::kNone},
        {controls::kDragLocalPictures, K::kContact, DropTarget::kNone},
        {controls::kDragAlbums, K::kNone, DropTarget::kNone},
    };
    for (const Case& c : targets) {
        EXPECT_EQ(DecideDropTarget(c.kind, c.under), c.target) << c.kind << " " << static_cast<int>(c.under);
    }

    // The values are, in order: drag kind, id count, target, whether the album is the user's own,
    // whether the contact is known, and whether it is already in the group.
    DropFacts share{controls::kDragAlbums, 1, DropTarget::kAlbumOwner, true, false, false};
    EXPECT_EQ(DecideDropAction(share), DropAction::kShareWithContact);
    share.target = DropTarget::kGroup;
    EXPECT_EQ(DecideDropAction(share), DropAction::kShareWithGroup);
    share.album_is_users = false;  // an id another program made up
    EXPECT_EQ(DecideDropAction(share), DropAction::kNothing);

    DropFacts add{controls::kDragContacts, 1, DropTarget::kGroup, false, true, false};
    EXPECT_EQ(DecideDropAction(add), DropAction::kAddToGroup);
    add.contact_in_group = true;
    EXPECT_EQ(DecideDropAction(add), DropAction::kNothing);
    // The previous refusal is undone before the next fact changes, so each kNothing has a single
    // cause.
    add.contact_in_group = false;
    add.contact_known = false;
    EXPECT_EQ(DecideDropAction(add), DropAction::kNothing);
    add.contact_known = true;
    add.id_count = 0;
    EXPECT_EQ(DecideDropAction(add), DropAction::kNothing);
}

TEST(AlbumListRequests, OnePerContactAndGivesUp) {
    AlbumListRequests requests;
    // Time is passed in as an argument, so the deadline can be tested without waiting.
    const auto t0 = AlbumListRequests::Clock::now();
    EXPECT_TRUE(requests.Start("00000000000000000000000000000ABC", t0));
    EXPECT_FALSE(requests.Start("00000000000000000000000000000abc", t0));  // same contact, any case
    EXPECT_TRUE(requests.IsPending("00000000000000000000000000000Abc"));
    // One second short of the limit nothing expires; at exactly the limit the request does. The
    // boundary is inclusive.
    EXPECT_TRUE(requests.Expire(t0 + AlbumListRequests::kGiveUpAfter - std::chrono::seconds(1)).empty());
    EXPECT_EQ(requests.Expire(t0 + AlbumListRequests::kGiveUpAfter).size(), 1u);
    EXPECT_FALSE(requests.IsPending("00000000000000000000000000000ABC"));
    EXPECT_FALSE(requests.Finish("00000000000000000000000000000ABC"));  // a late answer ends nothing
}

}  // namespace
}  // namespace mainwnd
