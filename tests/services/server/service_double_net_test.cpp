// The service double answers as the service would where the program's roads depend on it: the
// screen name a member chose is the one others see, a member who signed off or vanished is
// offline, and public pictures are found by words and by likeness. The requests are built and
// the answers read by the program's own message classes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "handler_test_support.h"
#include "messages/srvmsg.h"
#include "net/http_pool.h"
#include "net/net_core.h"
#include "net/service_test_support.h"

namespace service_double_net_test {

// A listening socket on 127.0.0.1, standing for a member's program.
class Listener {
  public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back, in
    // network byte order. If any step fails, port_ stays 0, which a test can check for.
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) == 0)
            port_ = ntohs(at.sin_port);
    }
    ~Listener() { Close(); }
    // Setting fd_ to -1 lets a test close early: the destructor then does nothing, instead of
    // closing a descriptor number that may have been given to something else. port_ keeps its
    // value.
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Runs the service double in a temporary directory and talks to it through the real net core. Some
// requests, such as UpdateNetworkIdentity and ClientLogoff, name no member; the tests count on
// them being taken as coming from whoever signed in last, so the order of SignIn calls matters.
class ServiceDoubleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service_ = std::make_unique<testsupport::ServiceDouble>(dir_.path());
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(service_->ok());
        ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK);
        // Set before any request is sent, so that the core has the double's own CA file when it
        // first connects.
        TarvoNetCore::Instance()->SetProperty("CertificatePath", service_->CaFile());
        TarvoNetCore::Instance()->SetProperty("Version", "1.5.0.7");
    }
    // Runs before the members are destroyed, so the events, contacts and log that the core was
    // given by address are still alive when it shuts down.
    void TearDown() override { TarvoNetCore::Shutdown(); }

    // Sends a request (its member set by `fill`) and answers the reply's response.
    template <class Fill>
    srvmsg::Response Ask(Fill fill) {
        // Posts one message and hands back its response by move. A failed post is recorded with
        // the log's text but does not stop the test, and a reply without a response becomes an
        // empty one, so callers check the member they need and never a null pointer.
        srvmsg::Message request;
        request.request = std::make_unique<srvmsg::Request>();
        fill(*request.request);
        srvmsg::Message reply;
        EXPECT_EQ(PostServerMessage(service_->ServerUrl(), request, &reply), TNC_OK) << log_.All();
        return reply.response ? std::move(*reply.response) : srvmsg::Response();
    }
    void SignIn(const std::string& user, int port) {
        Ask([&](srvmsg::Request& r) {
            r.ClientLogin = std::make_unique<srvmsg::ClientLogin>();
            r.ClientLogin->Username = user;
            r.ClientLogin->Version = "1.5.0.7";
            // One letter and 31 digits make an identifier of 32 characters.
            r.ClientLogin->MachineGUID = "M" + std::string(31, '1');
            r.ClientLogin->PublicKey = "KEY-" + user;
            r.ClientLogin->InternalIPAddress = "127.0.0.1";
            // The port of the member's Listener. The service's view of whether the member is
            // online depends on something listening there, so the Listener must live as long as
            // the member should be seen.
            r.ClientLogin->InternalPort = port;
        });
    }
    // The screen name and status the service gives for the member.
    struct Seen {
        std::string Alias, Status;
    };
    Seen Identity(const std::string& user) {
        srvmsg::Response answer = Ask([&](srvmsg::Request& r) {
            r.GetPeerNetworkIdentity = std::make_unique<srvmsg::GetPeerNetworkIdentity>();
            r.GetPeerNetworkIdentity->PeerGUID.push_back(service_->GuidOf(user));
        });
        // Guards front(), which is undefined on an empty list. The Seen returned then has neither
        // status code, so the caller's comparison fails.
        if (!answer.GetPeerNetworkIdentityResponse || answer.GetPeerNetworkIdentityResponse->PeerNetworkIdentity.empty())
            return {};
        const srvmsg::PeerNetworkIdentity& identity = answer.GetPeerNetworkIdentityResponse->PeerNetworkIdentity.front();
        return {identity.Alias, identity.Status};
    }

    // Declared before service_, which works in this directory, so the service is destroyed while
    // the directory object still exists.
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ServiceDouble> service_;
    nettest::RecordingLog log_;
    nettest::RefusingEvents events_;
    nettest::NoContacts contacts_;
};

TEST_F(ServiceDoubleTest, ScreenNamesAndPresenceAreTheServicesWord) {
    Ask([](srvmsg::Request& r) {
        r.CreateAccount = std::make_unique<srvmsg::CreateAccount>();
        r.CreateAccount->Username = "ann";
        r.CreateAccount->Password = "secret";
        r.CreateAccount->Alias = "Annie";
    });
    Listener program;
    // With port 0 there would be no listening program, and the presence checks below would mean
    // nothing.
    ASSERT_GT(program.port(), 0);
    SignIn("ann", program.port());
    const Seen ann = Identity("ann");
    EXPECT_EQ(ann.Alias, "Annie") << "the screen name chosen with the account";
    EXPECT_EQ(ann.Status, "0001");

    // Carries only the new name; it applies to ann because she is the one signed in.
    Ask([](srvmsg::Request& r) {
        r.UpdateNetworkIdentity = std::make_unique<srvmsg::UpdateNetworkIdentity>();
        r.UpdateNetworkIdentity->Alias = "Ann B";
    });
    EXPECT_EQ(Identity("ann").Alias, "Ann B") << "a new screen name is kept";

    // Only the socket goes away and no sign-off is sent, so the change of status must come from
    // the port no longer answering.
    program.Close();
    EXPECT_EQ(Identity("ann").Status, "0000") << "a program that vanished without signing off";
    Listener again;
    SignIn("ann", again.port());
    EXPECT_EQ(Identity("ann").Status, "0001");
    // The second listener is still open here, so this time the offline status can come only from
    // the sign-off.
    Ask([](srvmsg::Request& r) { r.ClientLogoff = std::make_unique<srvmsg::ClientLogoff>(); });
    EXPECT_EQ(Identity("ann").Status, "0000") << "signed off";
}

namespace {

// A find-alike record whose three channels choose positions first, first + 1, ... (signs all
// positive), Base64 as the program sends it.
std::string Signature(int first, int changed_positions = 0) {
    // Each channel takes 8 + 16 * 2 + 4 = 44 bytes, so the record is 132 bytes long and holds 48
    // positions in all.
    std::vector<std::uint8_t> record;
    for (int channel = 0; channel < 3; ++channel) {
        for (int i = 0; i < 8; ++i) record.push_back(0);  // the DC term
        for (int i = 0; i < 16; ++i) {
            // Only the first channel is altered, from its start. Signature(100, 1) has 5000, 101,
            // ..., 115 there and 100 to 115 in the other two, so 47 of its 48 positions agree with
            // Signature(100).
            const int position = (channel == 0 && i < changed_positions) ? 5000 + i : first + i;
            // Each position is stored as 16 bits, low byte first: 900 is 0x0384 and becomes 84 03.
            record.push_back(static_cast<std::uint8_t>(position & 0xFF));
            record.push_back(static_cast<std::uint8_t>(position >> 8));
        }
        for (int i = 0; i < 4; ++i) record.push_back(0xFF);
    }
    // Base64 turns every 3 bytes, or part of 3, into 4 characters: 132 bytes give 176. The extra
    // one is for the terminating zero that EVP_EncodeBlock also writes but does not count, and the
    // resize below drops it.
    std::string text(4 * ((record.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), record.data(),
                                  static_cast<int>(record.size()));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

}  // namespace

TEST_F(ServiceDoubleTest, PublicPicturesAreFoundByWordsAndByLikeness) {
    // Kept open for the whole test: the search results are expected to give this port.
    Listener bob_program;
    SignIn("bob", bob_program.port());
    // The first two share an album and nearly share a signature. The third differs in both: its
    // positions 900 to 915 have none in common with 100 to 115.
    struct Picture {
        const char* file;
        const char* name;
        const char* album;
        std::string signature;
    } pictures[] = {
        {"F0000000000000000000000000000001", "dune.jpg", "Beach holiday (sand and sea)", Signature(100)},
        {"F0000000000000000000000000000002", "dune2.jpg", "Beach holiday (sand and sea)", Signature(100, 1)},
        {"F0000000000000000000000000000003", "pier.jpg", "Harbour", Signature(900)},
    };
    // Sent while bob is the member signed in, which makes the pictures his.
    srvmsg::Response shared = Ask([&](srvmsg::Request& r) {
        r.PublicShareFileNotify = std::make_unique<srvmsg::PublicShareFileNotify>();
        for (const Picture& p : pictures) {
            srvmsg::SharedFile file;
            file.UpdateType = "0001";
            file.FileGUID = p.file;
            file.Name = std::string(p.name);
            file.AlbumDescription.push_back(p.album);
            srvmsg::FindAlikeSignature signature;
            signature.TypeFlag = "0001";
            signature.Data = p.signature;
            file.FindAlikeSignature.push_back(signature);
            r.PublicShareFileNotify->SharedFile.push_back(file);
        }
    });
    EXPECT_TRUE(shared.PublicShareFileNotifyResponse);

    Listener carol_program;
    // From here on the requests are carol's, so the searches look for another member's pictures.
    SignIn("carol", carol_program.port());
    // An empty argument leaves that kind of search out of the request altogether. Each result
    // becomes "name@ranking", with -1 for a missing ranking, so one comparison checks names, order
    // and rankings together.
    auto search = [&](const std::string& words, const std::string& like) {
        srvmsg::Response answer = Ask([&](srvmsg::Request& r) {
            r.PublicSearch = std::make_unique<srvmsg::PublicSearch>();
            r.PublicSearch->SearchVersion = "0001";
            r.PublicSearch->RatingFlag = "0001";
            if (!words.empty()) {
                r.PublicSearch->TextSearch = std::make_unique<srvmsg::TextSearch>();
                r.PublicSearch->TextSearch->Text = words;
            }
            if (!like.empty()) {
                srvmsg::FindAlikeSignature signature;
                signature.TypeFlag = "0001";
                signature.Data = like;
                r.PublicSearch->FindAlikeSignature.push_back(signature);
            }
        });
        std::vector<std::string> found;
        if (!answer.PublicSearchResponse) return found;
        for (const srvmsg::SearchResult& result : answer.PublicSearchResponse->SearchResult) {
            EXPECT_EQ(result.Username, "bob");
            EXPECT_EQ(result.InternalPort, bob_program.port());
            found.push_back(result.Name + "@" + std::to_string(static_cast<int>(result.Ranking.value_or(-1))));
        }
        return found;
    };
    // Both words come from the album description, not the file names, and BEACH must match Beach
    // whatever the case. Both pictures rank 0.
    EXPECT_EQ(search("BEACH sand", ""), (std::vector<std::string>{"dune.jpg@0", "dune2.jpg@0"}));
    // The album here is Harbour, so this match can come only from the file's name.
    EXPECT_EQ(search("pier", ""), (std::vector<std::string>{"pier.jpg@0"}));
    EXPECT_TRUE(search("mountain", "").empty());
    // By likeness: the exact copy first, the near copy (one coefficient of 48 apart) next, the
    // unlike picture not at all.
    EXPECT_EQ(search("", Signature(100)), (std::vector<std::string>{"dune.jpg@0", "dune2.jpg@1"}));
    // Ends the session of the member who signed in last.
    Ask([](srvmsg::Request& r) { r.ClientLogoff = std::make_unique<srvmsg::ClientLogoff>(); });  // carol's
}

}  // namespace service_double_net_test
