// The add-contact dialog's rules: the search checked and built, its answer read into rows,
// and the decision of what adding a member does.
#include "dialogs/model/contacts/add_contact_rules.h"

#include <gtest/gtest.h>

#include "dialogs/model/account/server_error_text.h"
#include "messages/srvmsg_roster.h"
#include "net/net_result.h"

namespace add_contact_rules_test {

// The user's own id in capitals. The tests also pass the same letters in lower case, which must
// still count as the user.
const std::string kMe = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kIgnored = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

// Pads n to 32 upper-case hex digits, so Guid(10) is 31 zeros and an A; the array's 33rd character
// holds the terminator.
std::string Guid(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", n);
    return text;
}

// Lists one peer per id, in the order given and without an error block. The names end in the id's
// last four digits (substr(28) of 32), so Guid(6) gives "alias0006" and a row can be traced back
// to its record.
srvmsg::Message ReplyWith(const std::vector<std::string>& guids) {
    srvmsg::Message reply;
    reply.response = std::make_unique<srvmsg::Response>();
    reply.response->FindPeerResponse = std::make_unique<srvmsg::FindPeerResponse>();
    for (const std::string& g : guids) {
        srvmsg::Peer p;
        p.GUID = g;
        p.Username = "user" + g.substr(28);
        p.Alias = "alias" + g.substr(28);
        p.Name = "Full Name";
        // True here and expected false in the row, which shows that the reader copies chosen
        // fields and not the whole record.
        p.AcceptsAdultMaterial = true;
        reply.response->FindPeerResponse->Peer.push_back(p);
    }
    return reply;
}

// Fixes the user and the ignore rule but uses the real error texts, so the failure tests cover
// that lookup too. A null reply stands for an exchange that brought no answer.
dialogs::PeerSearchAnswer Read(int result, const srvmsg::Message* reply) {
    return dialogs::ReadPeerSearchAnswer(
        result, reply, kMe, [](const std::string& g) { return g == kIgnored; },
        [](int code, const srvmsg::Message* m) { return dialogs::GetServerErrorText(code, m); });
}

TEST(AddContactRules, SearchIsCheckedThenSentAsTyped) {
    struct Case {
        dialogs::PeerSearch search;
        int refused;
    } cases[] = {
        {{"", false, false, false}, 8142},
        {{"", true, false, false}, 8142},
        {{"not an address", true, false, false}, 8205},
        {{"anna@example.com", true, true, false}, 0},
        // Looks like an address, but a name search sends it as a name.
        {{" Anna@Example.com ", false, false, true}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialogs::CheckPeerSearch(c.search), c.refused) << c.search.text;
        if (c.refused) continue;
        const auto message = dialogs::BuildFindPeerRequest(c.search);
        const srvmsg::FindPeer& find = *message->request->FindPeer;
        EXPECT_EQ(find.SearchText, c.search.text);
        // The flag alone picks the code, not the look of the text: the last case holds an address
        // and still goes out with "0005".
        EXPECT_EQ(find.SearchCode, c.search.exact_email ? "0002" : "0005");
        EXPECT_EQ(find.OnlineOnly, c.search.online_only);
        EXPECT_EQ(find.PublicOnly, c.search.public_only);
    }
}

TEST(AddContactRules, AnswerListsOthersAsCopiesAndSaysWhenTheServiceCutItShort) {
    // 41 records, among them the user (in another letter case) and an ignored member.
    std::vector<std::string> guids;
    for (int i = 1; i <= 39; ++i) guids.push_back(Guid(i));
    // Lands after Guid(1) to Guid(5), so Guid(6) is at index 6 of the reply but must be row 5 once
    // the user is left out.
    guids.insert(guids.begin() + 5, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    guids.push_back(kIgnored);
    srvmsg::Message reply = ReplyWith(guids);
    dialogs::PeerSearchAnswer answer = Read(TNC_OK, &reply);
    // Two of the 41 records are dropped, which leaves 39 rows. The status below goes by the
    // records received, since 39 rows alone would not pass the limit of 40.
    ASSERT_EQ(answer.rows.size(), 39u);
    EXPECT_EQ(answer.status, "Maximum of 40 matches returned");
    EXPECT_TRUE(answer.error.empty());
    EXPECT_TRUE(answer.hand_over);
    EXPECT_EQ(answer.rows[0].GUID, Guid(1));
    EXPECT_EQ(answer.rows[5].Alias, "alias" + Guid(6).substr(28));
    EXPECT_EQ(answer.rows[5].Name.value_or(""), "Full Name");
    EXPECT_FALSE(answer.rows[5].AcceptsAdultMaterial);  // not part of the row's copy
    reply.response.reset();                             // the rows do not point into the reply
    EXPECT_EQ(answer.rows[38].Username, "user" + Guid(39).substr(28));

    // Exactly 40 records still count as a complete search; with the 41 above, this pins both sides
    // of the limit.
    std::vector<std::string> forty;
    for (int i = 1; i <= 40; ++i) forty.push_back(Guid(i));
    srvmsg::Message full = ReplyWith(forty);
    EXPECT_EQ(Read(TNC_OK, &full).status, "Search complete");
}

TEST(AddContactRules, EveryFailedSearchSaysSomething) {
    // Transport failures the service's texts have nothing for still show the connection error.
    for (int code : {1, 8, 12, static_cast<int>(TNC_CommFailure)}) {
        const dialogs::PeerSearchAnswer answer = Read(code, nullptr);
        EXPECT_FALSE(answer.error.empty()) << code;
        EXPECT_TRUE(answer.status.empty());
        EXPECT_TRUE(answer.rows.empty());
        EXPECT_FALSE(answer.hand_over);
    }
    EXPECT_EQ(Read(1, nullptr).error, dialogs::kServerConnectError);
    // A refusal of the service: its text, and the worker still sees the exchange.
    srvmsg::Message refused;
    refused.response = std::make_unique<srvmsg::Response>();
    refused.response->ACK = std::make_unique<srvmsg::ACK>();
    refused.response->ACK->Error.emplace_back();
    refused.response->ACK->Error.back().ErrorCode = 1000;
    // The transport worked, so the error has to come from the ACK. The reply has no
    // FindPeerResponse, and the reader must cope with that.
    const dialogs::PeerSearchAnswer answer = Read(TNC_OK, &refused);
    EXPECT_FALSE(answer.error.empty());
    EXPECT_TRUE(answer.status.empty());
    EXPECT_TRUE(answer.hand_over);
}

// The user's own id is decided first: the second case is known and has "0003", yet is ignored. For
// others "0002" and "0003" mean already listed, while "0001", "0004" or an unknown contact lead to
// adding.
TEST(AddContactRules, AddingDependsOnHowTheContactListsTheUser) {
    using dialogs::AddContactStep;
    const std::string other = Guid(7);
    struct Case {
        std::string guid;
        bool known;
        std::string them_to_me;
        AddContactStep step;
    } cases[] = {
        {kMe, false, "", AddContactStep::kIgnore},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true, "0003", AddContactStep::kIgnore},
        {other, true, "0002", AddContactStep::kAlreadyListed},
        {other, true, "0003", AddContactStep::kAlreadyListed},
        {other, true, "0004", AddContactStep::kAdd},
        {other, true, "0001", AddContactStep::kAdd},
        {other, false, "", AddContactStep::kAdd},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::DecideAddContact(c.guid, kMe, c.known, c.them_to_me), c.step) << c.them_to_me;
}

}  // namespace add_contact_rules_test
