// Floods of strangers' requests against the real peer server, its handlers and database, each
// followed by the request of a real member (no contact of the user, found by search) who signs
// her comment on a public picture with her key. Every flood runs in a child process of its own
// (a profile in a temporary home, the network core with its peer server on a free port, the
// service double on 127.0.0.1, the server-response worker), so that its memory is the child's
// alone; this program prints per flood: the flood's requests and time, the child's peak memory
// over what it held before the flood, what the flood cost (look-ups at the service, rows), and
// the member's answer (its time, accepted or busy) and whether her comment became an inbox row
// (and when).
//   8   her pictures asked 50 times without a signature under her id (the program looks her up
//       to push them), then her comment;
//   9a  200 comments under made-up ids with made-up signatures (100 malformed, 100 of the size
//       of a real one) from one address, then her comment from her own;
//   9b  a cheap flood: 20 addresses asking the status 150 times each (unsigned); a neighbour's
//       discovery answer and her comment come in the middle of it;
//   9c  600 unsigned requests under her id from 20 addresses and 20 comments under her id
//       signed by another key, then her comment;
//   10  her signed comment sent 50 times as captured: the inbox rows it made;
//   5a  25 unsigned picture requests under made-up ids from 25 addresses, then her signed
//       picture request (the push looks her up): whether and when she was looked up;
//   5b  comments under made-up ids with made-up signatures of the right size, three from each of
//       10 addresses, then her comment from her own;
//   5c  1,200 announcements under made-up ids from three hosts, then a neighbour's: whether he
//       was looked up and offered.
// Usage: bench_stranger_floods [flood ...]   (default: all)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/arg_list.h"
#include "core/global_collections.h"
#include "core/live_event.h"
#include "core/live_object.h"
#include "core/live_option.h"
#include "core/os_event.h"
#include "core/settings_table.h"
#include "database/db_dispatch.h"
#include "database/db_tables.h"
#include "database/live_db.h"
#include "messages/peermsg_envelope.h"
#include "messages/xml_binding.h"
#include "net/crypto.h"
#include "net/peer_soap.h"
#include "services/peer/inbound_handlers.h"
#include "services/server/server_responses.h"
#include "services/service_hooks.h"
#include "services/service_links.h"
#include "support/database_file.h"
#include "support/peer_callers.h"
#include "support/program_core.h"
#include "support/service_double.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kOwnId = "0000000000000000000000000000AAAA";

std::string Guid(unsigned n, char fill = '0') {
    const std::string digits = std::to_string(n);
    return std::string(32 - digits.size(), fill) + digits;
}
const std::string kAlbum = Guid(100);
const std::string kPicture = Guid(200);

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One profile, core and service double: what a flood runs against.
class Rig {
  public:
    bool Start() {
        testsupport::UseTemporaryHome();
        InitializeXerces();
        if (OpenDatabase(dir_.path(), true) != 1 || !StartDBDispatchers() || !CreateGlobalCollections())
            return false;
        if (!g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + kOwnId)) return false;
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        g_userOptions.SetString("ClientGUID", kOwnId);
        g_userOptions.SetString("OnlineStatus", "0001");
        CT_AlbumInfo album;
        album.AI_AlbumGU.SetValue(kAlbum);
        album.AI_UserGUI.SetValue(kOwnId);
        album.AI_AlbumNa.SetValue("Beach");
        album.AI_AlbumTy.SetValue("0002");
        album.AI_Offline.SetValue("0002");
        CT_FileInfo file;
        file.FI_FileGUI.SetValue(kPicture);
        file.FI_Name.SetValue("beach.jpg");
        CT_AlbumToFiles link;
        link.AF_AlbumGU.SetValue(kAlbum);
        link.AF_FileGUI.SetValue(kPicture);
        if (!g_LiveDB.InsertRow(&album) || !g_LiveDB.InsertRow(&file) || !g_LiveDB.InsertRow(&link))
            return false;
        auto* live = new CLiveAlbumObject(GuidKey::FromText(kAlbum));
        auto* row = new CT_AlbumInfo();
        album.CopyTo(row);
        live->SetData(row);
        if (g_pAlbumCollection->AddObject(live) < 0) return false;

        service_ = std::make_unique<testsupport::ServiceDouble>(service_dir_.path());
        if (!service_->ok()) return false;
        port_ = testsupport::StartProgramCore(*service_, kOwnId);
        if (!port_ || !server_.Start()) return false;
        SetResponseHandlerEvents(nullptr, server_.GetEvent());
        SetPeerRequestHooks(services::MakePeerRequestHooks(links_));
        return GenerateKeyPair(1024, &member_private_, &member_public_) &&
               GenerateKeyPair(1024, &forger_private_, &forger_public_);
    }

    std::string NewMember(const std::string& name) {
        return service_->AddSignedInMember(name, member_public_);
    }
    int LookUps() {
        int n = 0;
        for (const std::string& line : service_->Records())
            n += line.rfind("GetPeerNetworkIdentity ", 0) == 0;
        return n;
    }
    // The look-ups that asked about the member named `name`.
    int LookUpsOf(const std::string& name) {
        int n = 0;
        for (const std::string& line : service_->Records()) {
            if (line.rfind("GetPeerNetworkIdentity ", 0) != 0) continue;
            const std::string asked = "," + line.substr(line.find(' ', 23) + 1) + ",";
            n += asked.find("," + name + ",") != std::string::npos;
        }
        return n;
    }
    int InboxRowsOf(const std::string& id) {
        return std::atoi(testsupport::QueryFile(dir_.path() + "/tarvo.db",
                                                "SELECT COUNT(*) FROM InBox WHERE INCLGuid = '" + id + "'")
                             .c_str());
    }

    peermsg::Message Call(const std::string& from, const std::string& sender, const std::string& body,
                          const std::string& signature) {
        peermsg::Message answer;
        const int fd = Connect(from);
        if (fd < 0) return answer;
        PeerSoapClient client(fd);
        client.SetTimeouts(30);
        PeerSoapMessage message{body, signature, signature.empty() ? "0000" : "0001"};
        PeerSoapMessage reply;
        if (client.SendMessage("http://127.0.0.1:" + std::to_string(port_), sender, kOwnId, message,
                               &reply) == TNC_OK)
            ParseFromString(reply.body, answer, nullptr);
        return answer;
    }
    bool Announce(const std::string& from, const std::string& id, const std::string& name) {
        const int fd = Connect(from);
        if (fd < 0) return false;
        PeerSoapClient client(fd);
        client.SetTimeouts(30);
        return client.LocalQueryAnnounceNotify("http://127.0.0.1:" + std::to_string(port_), id, name, name) ==
               TNC_OK;
    }
    std::string Sign(const std::string& key, const std::string& body) {
        std::string signature;
        RsaSignText(key, body, &signature);
        return signature;
    }

    const std::string& member_key() const { return member_private_; }
    const std::string& forger_key() const { return forger_private_; }

  private:
    int Connect(const std::string& from) { return testsupport::ConnectFromLoopback(from, port_); }

    testsupport::TempDir dir_;
    testsupport::TempDir service_dir_;
    std::unique_ptr<testsupport::ServiceDouble> service_;
    int port_ = 0;
    services::NetServerResponseHost host_;
    services::CServerResponseHandler server_{&host_, dir_.path() + "/DownloadedPackages"};
    std::shared_ptr<services::ServiceLinks> links_ = std::make_shared<services::ServiceLinks>();
    std::string member_private_, member_public_, forger_private_, forger_public_;
};

std::string Comment(int n) {
    return testsupport::CommentText(Guid(5000 + n), kPicture);
}
std::string StatusQuestion() {
    return testsupport::StatusQuestionText();
}
std::string PictureRequest() {
    return testsupport::PictureRequestText(kPicture);
}
bool Accepted(const peermsg::Message& reply) {
    return reply.response && reply.response->ACK && reply.response->ACK->ACKCode == peermsg::kAckSuccess;
}
std::string RandomBase64(std::size_t bytes) {
    std::string raw(bytes, '\0');
    GenerateRandomBytes(raw.data(), raw.size());
    return Base64Encode(raw.data(), raw.size());
}

struct FloodResult {
    int requests = 0;
    int accepted = 0;
    double flood_ms = 0;
};

// Runs one flood in this (child) process and prints its line.
int RunFlood(const std::string& name) {
    Rig rig;
    if (!rig.Start()) {
        std::printf("%-4s could not start\n", name.c_str());
        return 1;
    }
    const std::string member = rig.NewMember("mira");
    const std::string neighbour = rig.NewMember("nina");
    const int lookups_before = rig.LookUps();
    ResetPeak();
    const long rss_before = StatusKb("VmRSS:");
    FloodResult flood;
    // The member's own signed comment (for 10: one more, not a copy) and, for 9b, a neighbour's
    // discovery answer: in the middle of the flood for 9b, after it for the others.
    peermsg::Message reply;
    double answer_ms = 0;
    Clock::time_point asked;
    auto ask_member = [&] {
        const std::string body = Comment(9);
        asked = Clock::now();
        reply = rig.Call("127.0.11.1", member, body, rig.Sign(rig.member_key(), body));
        answer_ms = Ms(Clock::now() - asked);
    };
    CLiveEvent* offers = GetLiveEventRegistry()->GetOrCreate("LOCAL_PEER_DISCOVERY");
    core::OsEvent offered;
    const int offer_id = offers->SubscribeEvent(&offered);

    const auto start = Clock::now();
    auto count = [&](const peermsg::Message& answer) {
        ++flood.requests;
        flood.accepted += Accepted(answer) ? 1 : 0;
    };
    int copies_acted = -1;
    if (name == "8") {
        for (int i = 0; i < 50; ++i) count(rig.Call("127.0.7.1", member, PictureRequest(), ""));
        // The pushes look her up on the client workers: wait until they did.
        for (int i = 0; i < 500 && rig.LookUps() == lookups_before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (name == "9a") {
        for (int i = 0; i < 200; ++i)
            count(rig.Call(i < 100 ? "127.0.7.2" : "127.0.7.3", Guid(0x7000 + i, 'F'), Comment(100 + i),
                           i < 100 ? (i % 2 ? "x" : RandomBase64(64)) : RandomBase64(128)));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the look-ups' answers
    } else if (name == "9b") {
        for (int round = 0; round < 150; ++round) {
            for (int a = 1; a <= 20; ++a)
                count(rig.Call("127.0.8." + std::to_string(a), Guid(0x8000 + a, 'E'), StatusQuestion(), ""));
            if (round == 120) rig.Announce("127.0.12.1", neighbour, "nina");
            if (round == 130) ask_member();
        }
    } else if (name == "9c") {
        for (int i = 0; i < 600; ++i)
            count(rig.Call("127.0.9." + std::to_string(1 + i % 20), member, StatusQuestion(), ""));
        for (int i = 0; i < 20; ++i) {
            const std::string body = Comment(300 + i);
            count(rig.Call("127.0.9.30", member, body, rig.Sign(rig.forger_key(), body)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the look-up's answer
    } else if (name == "5a") {
        for (int a = 1; a <= 25; ++a)
            count(rig.Call("127.0.15." + std::to_string(a), Guid(0xA000 + a, 'F'), PictureRequest(), ""));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pushes' look-ups
    } else if (name == "5b") {
        for (int round = 0; round < 3; ++round)
            for (int a = 1; a <= 10; ++a)
                count(rig.Call("127.0.16." + std::to_string(a), Guid(0xB000 + 16 * a + round, 'F'),
                               Comment(400 + 16 * a + round), RandomBase64(128)));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the look-ups' answers
    } else if (name == "5c") {
        for (int i = 0; i < 1200; ++i)
            count(rig.Announce("127.0.17." + std::to_string(1 + i % 3), Guid(0xC000 + i, 'D'), "x")
                      ? peermsg::MakeSuccessReply()
                      : peermsg::Message());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the look-ups' answers
    } else if (name == "10") {
        const std::string body = Comment(1);
        const std::string signature = rig.Sign(rig.member_key(), body);
        count(rig.Call("127.0.10.1", member, body, signature));
        for (int i = 0; i < 500 && rig.InboxRowsOf(member) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 1; i < 50; ++i)
            count(rig.Call("127.0.10." + std::to_string(1 + i % 200), member, body, signature));
        copies_acted = rig.InboxRowsOf(member);
    }
    flood.flood_ms = Ms(Clock::now() - start);
    const long rss_peak = StatusKb("VmHWM:");
    const int lookups = rig.LookUps() - lookups_before;

    std::string looked_up;
    if (name == "5a") {
        // Her own signed picture request: the push to her looks her up.
        const std::string body = PictureRequest();
        asked = Clock::now();
        reply = rig.Call("127.0.15.200", member, body, rig.Sign(rig.member_key(), body));
        answer_ms = Ms(Clock::now() - asked);
        double at = -1;
        for (int i = 0; i < 500 && at < 0; ++i) {
            if (rig.LookUpsOf("mira") > 0)
                at = Ms(Clock::now() - asked);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        char line[96];
        std::snprintf(line, sizeof line, "; her push looked her up after %.1f ms", at);
        looked_up = at >= 0 ? line : "; her push never looked her up";
    } else if (name == "5c") {
        rig.Announce("127.0.17.200", neighbour, "nina");
        looked_up = offered.WaitFor(std::chrono::seconds(5)) ? "; the neighbour was looked up and offered"
                                                             : "; the neighbour was never offered";
    }
    if (name != "9b" && name != "5a" && name != "5c") ask_member();
    const int rows_before = name == "10" ? copies_acted : 0;
    double stored_ms = -1;
    for (int i = 0; i < 1000; ++i) {
        if (rig.InboxRowsOf(member) > rows_before) {
            stored_ms = Ms(Clock::now() - asked);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string discovery;
    if (name == "9b") {
        discovery = offered.WaitFor(std::chrono::seconds(5))
                        ? "; the neighbour's discovery answer was offered"
                        : "; the neighbour's answer was dropped";
    }
    while (ArgList* list = offers->PopArgList(offer_id)) list->Release();
    offers->Unsubscribe(offer_id);
    std::printf(
        "%-4s flood %5d requests (%5d accepted) in %7.0f ms, peak +%6ld KB, %3d look-ups%s | member: %s "
        "in %6.1f ms, comment %s",
        name.c_str(), flood.requests, flood.accepted, flood.flood_ms, rss_peak - rss_before, lookups,
        copies_acted >= 0 ? (", inbox rows from the copies: " + std::to_string(copies_acted)).c_str() : "",
        Accepted(reply) ? "accepted" : "refused", answer_ms,
        stored_ms >= 0 ? "stored after " : "never stored");
    if (stored_ms >= 0) std::printf("%.1f ms", stored_ms);
    std::printf("%s%s\n", discovery.c_str(), looked_up.c_str());
    std::fflush(stdout);
    // The child ends here: the process's end takes everything down.
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> floods;
    for (int i = 1; i < argc; ++i) floods.push_back(argv[i]);
    if (floods.empty()) floods = {"8", "9a", "9b", "9c", "10", "5a", "5b", "5c"};
    int failed = 0;
    for (const std::string& flood : floods) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) return RunFlood(flood);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    return failed;
}
