#include "services/profiles.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "messages/srvmsg.h"
#include "sender_recorder.h"
#include "services/contacts.h"
#include "services_test_support.h"
#include "support/test_support.h"

namespace {

const std::string kMe = "A0000000000000000000000000000000";
const std::string kContact = "A0000000000000000000000000000001";

// The threads of this process now.
std::size_t ThreadCount() {
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

class ProfilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services::ProfileHost host;
        host.own_client_id = [] { return kMe; };
        host.get_setting = [this](const char* name) { return settings[name]; };
        host.set_setting = [this](const char* name, const std::string& v) { settings[name] = v; };
        host.get_int = [this](const char* name) { return ints[name]; };
        host.set_int = [this](const char* name, std::uint32_t v) { ints[name] = v; };
        host.find_contact = [this](const std::string& id, services::ContactProfile* out) {
            if (id != kContact) return false;
            *out = contact;
            return true;
        };
        host.change_contact = [this](const std::string& id,
                                     const std::function<bool(services::ContactProfile&)>& change) {
            if (id != kContact) return false;
            if (change(contact)) ++contact_writes;
            return true;
        };
        host.file_md5 = [this](const std::string& id) { return md5s[id]; };
        host.store_avatar = [this](const std::vector<std::uint8_t>& bytes) {
            stored.push_back(std::string(bytes.begin(), bytes.end()));
            return "F" + std::to_string(stored.size());
        };
        host.delete_avatar = [this](const std::string& id) { deleted.push_back(id); };
        host.download = [this](const std::string& url, std::size_t limit, std::vector<std::uint8_t>* bytes) {
            const int at_once = ++downloading;
            int seen = most_at_once.load();
            while (at_once > seen && !most_at_once.compare_exchange_weak(seen, at_once)) {
            }
            ++fetches;
            if (gate.valid()) gate.wait();
            --downloading;
            if (downloaded.size() > limit) return -1;
            bytes->assign(downloaded.begin(), downloaded.end());
            return 0;
        };
        host.decodes = [](const std::vector<std::uint8_t>& bytes) {
            return !bytes.empty() && bytes[0] == 'P';
        };
        host.own_avatar_bytes = [](std::vector<std::uint8_t>* bytes) {
            *bytes = {'P', 'I', 'C'};
            return true;
        };
        host.upload = [this](const std::string& ticket, const std::vector<std::uint8_t>&) {
            uploads.push_back(ticket);
            return true;
        };
        host.log = [](const std::string&) {};
        services::SetProfileHost(host);
        contact.user_guid = kContact;
        contact.fields = {{"Name", "Ann"}, {"City", "Oulu"}, {"Country", "FI"}, {"Birthdate", ""},
                          {"Gender", "F"}, {"Bio", ""},      {"Email", ""},     {"Website", ""}};
    }
    void TearDown() override {
        services::StopAvatarDownloads();
        services::SetProfileHost({});
    }

    testsupport::SenderRecorder sender;
    std::map<std::string, std::string> settings, md5s;
    std::map<std::string, std::uint32_t> ints;
    services::ContactProfile contact;
    int contact_writes = 0;
    std::vector<std::string> stored, deleted, uploads;
    std::string downloaded;
    // Fetches made, and the most under way at one time; a fetch waits for the gate when set.
    std::atomic<int> fetches{0}, downloading{0}, most_at_once{0};
    std::shared_future<void> gate;
};

srvmsg::ProfileValue Value(const char* field, const char* value) {
    srvmsg::ProfileValue v;
    v.Field = field;
    v.Value = value;
    return v;
}

srvmsg::PeerAvatar Avatar(const char* id, const char* md5) {
    srvmsg::PeerAvatar a;
    a.Id = id;
    a.MD5 = md5;
    a.Endpoint = "https://127.0.0.1/a";
    return a;
}

TEST_F(ProfilesTest, ApplyingAProfile) {
    // Equal values write nothing.
    services::ApplyPeerProfile(kContact, {Value("Name", "Ann"), Value("City", "Oulu"), Value("Country", "FI"),
                                          Value("Gender", "F")});
    EXPECT_EQ(0, contact_writes);
    // A missing City clears the column.
    services::ApplyPeerProfile(kContact,
                               {Value("Name", "Ann"), Value("Country", "FI"), Value("Gender", "F")});
    EXPECT_EQ(1, contact_writes);
    EXPECT_EQ("", contact.fields["City"]);
    // The user's own values go to the settings.
    services::ApplyPeerProfile(kMe, {Value("Name", "Me"), Value("Gender", "M"), Value("Name", "Me Later")});
    EXPECT_EQ("Me Later", settings["UserFullName"]);
    EXPECT_EQ(2u, ints["UserGender"]);
    services::ApplyPeerProfile("A0000000000000000000000000000009", {Value("Name", "X")});  // unknown: nothing
}

TEST_F(ProfilesTest, AvatarListsDownloadOnlyWhatChanged) {
    contact.avatar_file = "OLD";
    md5s["OLD"] = "abcdef";
    services::ApplyAvatarList(kContact, {Avatar("0", "ABCDEF")});  // same digest in other letters
    services::WaitForAvatarDownloads();
    EXPECT_TRUE(stored.empty());

    // A changed avatar is fetched, checked and stored; one that is not a picture is refused.
    for (const char* bytes : {"not a picture", "PICTURE"}) {
        downloaded = bytes;
        services::ApplyAvatarList(kContact, {Avatar("1", "x"), Avatar("0", "123")});
        services::WaitForAvatarDownloads();
    }
    EXPECT_EQ(std::vector<std::string>{"PICTURE"}, stored);
    EXPECT_EQ("F1", contact.avatar_file);
    EXPECT_EQ(std::vector<std::string>{"OLD"}, deleted);

    // Too large: refused, nothing changes.
    downloaded = "P" + std::string(services::kMaxAvatarBytes, 'x');
    services::ApplyAvatarList(kContact, {Avatar("0", "999")});
    services::WaitForAvatarDownloads();
    EXPECT_EQ(1u, stored.size());

    // No avatar "0" any more: removed.
    services::ApplyAvatarList(kContact, {});
    EXPECT_EQ("", contact.avatar_file);
}

TEST_F(ProfilesTest, TheOwnProfileIsSentFromTheSettings) {
    settings["UserFullName"] = "Me";
    settings["UserCity"] = "Oulu";
    ints["UserGender"] = 2;
    auto message = services::BuildSetProfile();
    const auto& values = message->request->SetProfile->SetProfileValue;
    ASSERT_EQ(8u, values.size());
    EXPECT_EQ("Name", values[0].Field);
    EXPECT_EQ("Me", values[0].Value.value_or(""));
    EXPECT_FALSE(values[2].Value.has_value());  // Country empty: no value
    EXPECT_EQ("Gender", values[7].Field);
    EXPECT_EQ("M", values[7].Value.value_or(""));
}

TEST_F(ProfilesTest, AnAvatarWhosePictureCannotBeReadIsNotSentEmpty) {
    sender.answer = [](const srvmsg::Message&, srvmsg::Message* reply) {
        reply->response = std::make_unique<srvmsg::Response>();
        reply->response->SetAvatarResponse = std::make_unique<srvmsg::SetAvatarResponse>();
        reply->response->SetAvatarResponse->UploadSessionTicket = "TICKET";
        return 0;
    };
    services::ProfileHost host;
    host.own_avatar_bytes = [](std::vector<std::uint8_t>* bytes) {
        bytes->clear();
        return false;
    };
    host.upload = [this](const std::string& ticket, const std::vector<std::uint8_t>&) {
        uploads.push_back(ticket);
        return true;
    };
    host.get_setting = [](const char* name) { return std::string(name) == "AvatarFileGUID" ? "F9" : ""; };
    host.log = [](const std::string&) {};
    services::SetProfileHost(host);
    EXPECT_FALSE(services::UploadAvatar());
    EXPECT_TRUE(uploads.empty());
}

TEST_F(ProfilesTest, UploadingOrRemovingTheAvatar) {
    sender.answer = [](const srvmsg::Message& request, srvmsg::Message* reply) {
        const bool with_token = request.request->SetAvatar->AvatarUploadInfo.at(0).UploadToken.has_value();
        reply->response = std::make_unique<srvmsg::Response>();
        reply->response->SetAvatarResponse = std::make_unique<srvmsg::SetAvatarResponse>();
        if (with_token) reply->response->SetAvatarResponse->UploadSessionTicket = "TICKET";
        return 0;
    };
    // Without an avatar: a removal, no upload session.
    EXPECT_TRUE(services::UploadAvatar());
    EXPECT_TRUE(uploads.empty());
    settings["AvatarFileGUID"] = "F9";
    EXPECT_TRUE(services::UploadAvatar());
    EXPECT_EQ(std::vector<std::string>{"TICKET"}, uploads);

    sender.answer = [](const srvmsg::Message&, srvmsg::Message*) { return -1; };
    EXPECT_FALSE(services::UploadAvatar());
}

TEST_F(ProfilesTest, ARunOfNoticesCostsOneFetchPerContactAtATime) {
    // 500 notices of an avatar that never decodes, from a contact and from the user's own
    // account, while the first fetch is still under way.
    downloaded = "not a picture";
    std::promise<void> open;
    gate = open.get_future().share();
    const std::size_t threads_before = ThreadCount();
    for (int i = 0; i < 500; ++i) {
        services::ApplyAvatarList(kContact, {Avatar("0", "feed")});
        services::ApplyAvatarList(kMe, {Avatar("0", "feed")});
    }
    EXPECT_LE(ThreadCount(), threads_before + 1) << "one worker, not a thread per notice";
    open.set_value();
    services::WaitForAvatarDownloads();
    EXPECT_LE(fetches.load(), 4) << "each contact's notices came down to one fetch under way and one waiting";
    EXPECT_GE(fetches.load(), 2);
    EXPECT_EQ(1, most_at_once.load());
    EXPECT_TRUE(stored.empty());
    // A joined thread may still be listed by the kernel for a moment after the join returns.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ThreadCount() <= threads_before; }, 20000))
        << "the finished worker was joined: " << ThreadCount() << " threads, " << threads_before << " before";
}

}  // namespace

// The program's own profile host over the real contacts and database: a peer's profile fills
// nine columns of the live contact row while another thread changes other columns of it. Each
// writes and queues its store under the contacts lock, so neither change is lost in memory, and
// no older copy of the row is stored over a newer one.
class ProgramProfilesTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        servicestest::ServicesTest::SetUp();
        services::SetProfileHost(services::DefaultProfileHost());
    }
    void TearDown() override {
        services::StopAvatarDownloads();
        services::SetProfileHost({});
        servicestest::ServicesTest::TearDown();
    }
};

TEST_F(ProgramProfilesTest, AProfileAndAnotherChangeOfTheContactKeepEachOther) {
    const std::string id = servicestest::Guid(1);
    AddContact(id, "0003", "0003");
    constexpr int kRounds = 100;
    std::thread profile([&] {
        for (int i = 1; i <= kRounds; ++i) {
            const std::string n = std::to_string(i);
            services::ApplyPeerProfile(id, {Value("Name", ("name-" + n).c_str()), Value("City", ("city-" + n).c_str())});
        }
    });
    std::thread other([&] {
        for (int i = 1; i <= kRounds; ++i) {
            ChangeContact(
                id,
                [&](CT_ContactBaseInfo& row) {
                    row.CB_IntPort.value += 1;
                    return true;
                },
                0);
        }
    });
    profile.join();
    other.join();
    CT_ContactBaseInfo row;
    ASSERT_TRUE(ReadContact(id, &row));
    EXPECT_EQ(row.CE_FullNam.Value(), "name-100");
    EXPECT_EQ(row.CE_City.Value(), "city-100");
    EXPECT_EQ(row.CB_IntPort.value, kRounds);
    EXPECT_EQ(ContactColumn(id, "CE_FullNam"), "name-100");
    EXPECT_EQ(ContactColumn(id, "CB_IntPort"), std::to_string(kRounds)) << "an older row was stored last";
}

// One notice asks for a contact's profile and avatar: the profile is applied on the service's
// thread while the avatar is fetched and stored on its worker. Whichever of the two reads the
// contact first, each changes only its own columns in one step: neither brings back what the
// other replaced (an old name, a deleted avatar), and the avatar let go is the one the contact
// had, never the new one.
TEST_F(ProgramProfilesTest, AProfileAndAnAvatarArrivingTogetherKeepEachOther) {
    const std::string id = servicestest::Guid(1);
    AddContact(id, "0003", "0003");
    const services::ProfileHost program = services::DefaultProfileHost();
    std::vector<std::string> deleted;
    std::function<void()> between;  // run once, right after a read of the contact's columns
    std::promise<void> storing, open;
    std::shared_future<void> gate;
    services::ProfileHost host;
    host.own_client_id = [] { return servicestest::kOwnId; };
    host.find_contact = [&](const std::string& who, services::ContactProfile* out) {
        const bool found = program.find_contact(who, out);
        if (auto run = std::exchange(between, nullptr)) run();
        return found;
    };
    host.file_md5 = [](const std::string&) { return std::string(); };
    host.download = [](const std::string&, std::size_t, std::vector<std::uint8_t>* bytes) {
        *bytes = {'P'};
        return 0;
    };
    host.decodes = [](const std::vector<std::uint8_t>&) { return true; };
    host.store_avatar = [&](const std::vector<std::uint8_t>&) {
        if (gate.valid()) {
            storing.set_value();
            gate.wait();
        }
        return std::string("NEW");
    };
    host.delete_avatar = [&](const std::string& file) { deleted.push_back(file); };
    host.log = [](const std::string&) {};
    auto reset = [&] {
        ChangeContact(
            id,
            [](CT_ContactBaseInfo& row) {
                row.CE_FullNam.SetValue("Ann");
                row.CB_AvatarF.SetValue("OLD");
                return true;
            },
            0);
        deleted.clear();
    };
    auto expect_both = [&] {
        CT_ContactBaseInfo row;
        ASSERT_TRUE(ReadContact(id, &row));
        EXPECT_EQ(row.CE_FullNam.Value(), "Bea") << "the profile stays";
        EXPECT_EQ(row.CB_AvatarF.Value(), "NEW") << "the avatar stays";
        EXPECT_EQ(ContactColumn(id, "CE_FullNam"), "Bea");
        EXPECT_EQ(ContactColumn(id, "CB_AvatarF"), "NEW");
        EXPECT_EQ(deleted, std::vector<std::string>{"OLD"});
    };
    services::SetProfileHost(host);

    {
        SCOPED_TRACE("the avatar is being stored while the profile is applied");
        reset();
        gate = open.get_future().share();
        services::ApplyAvatarList(id, {Avatar("0", "ABC")});
        storing.get_future().wait();
        services::ApplyPeerProfile(id, {Value("Name", "Bea")});
        open.set_value();
        services::WaitForAvatarDownloads();
        expect_both();
        gate = {};
    }
    {
        SCOPED_TRACE("the avatar is taken while the profile is applied");
        reset();
        between = [&] {
            services::ContactProfile contact;
            ASSERT_TRUE(program.find_contact(id, &contact));
            const std::vector<std::uint8_t> bytes{'P'};
            services::SetContactAvatar(&bytes, &contact);
        };
        services::ApplyPeerProfile(id, {Value("Name", "Bea")});
        if (auto run = std::exchange(between, nullptr)) run();  // not met on the way: just after
        expect_both();
    }
}
