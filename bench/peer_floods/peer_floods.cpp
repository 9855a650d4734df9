// What a verified contact's program can make this client hold and wait for, against the real
// peer server's answering, network core, services and database of one profile, over 127.0.0.1;
// another contact, Carol, asks the user's server meanwhile (or, for the merge, has her album list
// merged) and the time to her answer is given:
//   names     GetFileInfo naming one picture the user shares 150,000 times (an 8 MB request;
//             the server reads 4 MB of a request from the wire, so it is answered as the server
//             answers one, in this process): one request, then four at once;
//   pictures  RequestImage of that picture 28,570 times, 500 such requests (each with a token of
//             its own) from four threads, answered as the server answers them, by pushes to his
//             endpoint, which takes them and never answers (the pushes wait in his line);
//   listing   the user's client reading his album's listing of 100,000 pictures (about 100 MB),
//             one, then four at once (his program runs in a process of its own, so that what is
//             measured is the reader's alone);
//   albums    the same with his list of 10,000 albums;
//   merge     the client-response worker merging his listing of 100,000 pictures, with Carol's
//             album list of one album coming right after it;
//   merge-held the same, when another member (Carol) listed every one of those picture ids first:
//             each of his pictures is kept under an id of its own;
//   bodies    64 requests of his, each the largest body a request may carry (199,000 empty
//             elements and text, a 4 MB envelope), sent at once on connections of their own;
//   sizes     his program asking for 64 new sizes of a 16-megapixel photograph in each picture
//             call, on 8 and then on 32 connections at once for 15 s, made by the real decoder;
//             Carol's one size of it is timed idle and during the flood (her ratio the target:
//             within 2x);
//   filler    the user's client reading his listing of three pictures with 9.2 MB of empty
//             elements between them, one and then four at once.
// Each flood runs in a child process of its own, so that its memory is its own: the peak resident
// memory during the flood over what the process held before it, the heap the allocator had handed
// out at its height over the same, and the time.
// Usage: bench_peer_floods [--requests N] [flood ...]   (default: every flood; 500 requests)
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../photo_like.h"
#include "core/arg_list.h"
#include "core/data_stream.h"
#include "core/global_collections.h"
#include "core/listener_queue.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "database/db_contacts.h"
#include "database/db_dispatch.h"
#include "database/db_tables.h"
#include "database/live_db.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_picture.h"
#include "messages/xml_binding.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/net_result.h"
#include "net/peer_budget.h"
#include "net/peer_signing.h"
#include "net/peer_soap.h"
#include "pictures/image_decoder.h"
#include "pictures/sized_data.h"
#include "services/peer/client_responses.h"
#include "services/peer/inbound_handlers.h"
#include "services/service_links.h"
#include "support/peer_callers.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kOwn = "0000000000000000000000000000AAAA";
const std::string kBob = "00000000000000000000000000000B0B";
const std::string kBobMachine = "000000000000000000000000000000B1";
const std::string kCarol = "00000000000000000000000000000CA7";
const std::string kCarolMachine = "000000000000000000000000000000C1";
const std::string kBeach = "000000000000000000000000000000A1";    // the user's shared album
const std::string kPicture = "000000000000000000000000000000F1";  // in it
const std::string kBobsAlbum = "B0B000000000000000000000000000A1";

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}
double Mb(std::size_t bytes) {
    return static_cast<double>(bytes) / 1048576.0;
}

std::size_t LiveHeap() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// The heap's height and the resident memory's peak while it lives, over what the process held
// when it began.
class Measure {
  public:
    Measure() : base_(LiveHeap()), peak_(base_), rss_base_kb_(StatusKb("VmRSS:")), start_(Clock::now()) {
        std::ofstream("/proc/self/clear_refs") << "5";
        thread_ = std::thread([this] {
            while (!stop_) {
                peak_ = std::max(peak_.load(), LiveHeap());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~Measure() { Stop(); }
    void Stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
        peak_ = std::max(peak_.load(), LiveHeap());
        seconds_ = Ms(Clock::now() - start_) / 1000.0;
        rss_peak_kb_ = StatusKb("VmHWM:");
    }
    double heap_mb() const { return Mb(peak_ > base_ ? peak_ - base_ : 0); }
    double seconds() const { return seconds_; }
    double rss_growth_mb() const { return std::max(0L, rss_peak_kb_ - rss_base_kb_) / 1024.0; }
    // "RSS +x MB, heap +y MB, z s"
    std::string Line() const {
        char line[128];
        std::snprintf(line, sizeof line, "RSS peak +%.0f MB, heap +%.0f MB, %.2f s", rss_growth_mb(),
                      heap_mb(), seconds());
        return line;
    }

  private:
    std::size_t base_;
    std::atomic<std::size_t> peak_;
    long rss_base_kb_;
    Clock::time_point start_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    double seconds_ = 0;
    long rss_peak_kb_ = 0;
};

struct Keys {
    std::string own_private, own_public, bob_private, bob_public, carol_private, carol_public;
};

peermsg::Message NewRequest() {
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    return message;
}

// Bob's program: his answers from a process of his own, each signed with his key.
class BobsProgram : public IPeerSoapBodies {
  public:
    BobsProgram(std::string listing, std::string albums, const std::string& key)
        : listing_(std::move(listing)), albums_(std::move(albums)) {
        RsaSignText(key, listing_, &listing_signature_);
        RsaSignText(key, albums_, &albums_signature_);
        ok_ = SerializeToString(peermsg::MakeSuccessReply());
        RsaSignText(key, ok_, &ok_signature_);
    }
    bool SendMessage(const PeerSoapRequest& request, PeerSoapMessage* reply) override {
        if (request.message.body.find("GetAlbumFileInfoList") != std::string::npos) {
            *reply = {listing_, listing_signature_, "0001"};
        } else if (request.message.body.find("GetAlbumInfoList") != std::string::npos) {
            *reply = {albums_, albums_signature_, "0001"};
        } else {
            *reply = {ok_, ok_signature_, "0001"};
        }
        return true;
    }
    bool SendBinary(const PeerSoapRequest&, PeerSoapMessage*) override { return false; }
    bool RequestBinary(const PeerSoapRequest&, PeerSoapBinaryReply*) override { return false; }
    bool LocalQueryAnnounceNotify(const PeerSoapRequest&) override { return false; }

    [[noreturn]] void Serve(int listener, int ready_fd) {
        const char ok = 1;
        if (write(ready_fd, &ok, 1) != 1) _exit(3);
        for (;;) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) _exit(0);
            std::thread([this, fd] { ServePeerSoap(fd, *this); }).detach();
        }
    }

  private:
    std::string listing_, albums_, ok_;
    std::string listing_signature_, albums_signature_, ok_signature_;
};

std::string Listing(int pictures) {
    peermsg::Message reply = peermsg::MakeSuccessReply();
    reply.response->GetAlbumFileInfoListResponse = std::make_unique<peermsg::GetAlbumFileInfoListResponse>();
    reply.response->GetAlbumFileInfoListResponse->AlbumGUID = kBobsAlbum;
    for (int i = 0; i < pictures; ++i) {
        peermsg::FileInfo f;
        char guid[33];
        std::snprintf(guid, sizeof guid, "%032X", 0x10000000 + i);
        f.FileGUID = guid;
        f.Name = "IMG_20240517_123456_" + std::to_string(i) + ".jpg";
        f.Size = 2345678;
        f.DateTime = "20240517 12:34:56";
        f.Type = "0005";
        f.ResX = 4000;
        f.ResY = 3000;
        f.MD5 = "0123456789abcdef0123456789abcdef";
        f.ColorDepth = 24;
        f.ContentTypeFlag = "0000";
        f.TypeMap = "0000";
        f.CategoryMap = "0000";
        f.CurrencyFlag = "0000";
        // About a kilobyte a picture in all, as a camera's pictures with their captions take.
        f.Description =
            "At the lake, in the evening, with the whole family and the dog. The sun went down behind the "
            "hills while we ate; the children ran along the shore and the dog after them. Later the moon "
            "came "
            "up over the water and we stayed until it was cold. Aunt Mary took this one with the old camera, "
            "the one with the scratched lens";
        f.OwnerComment = "One of the good ones";
        f.CanDownload = true;
        reply.response->GetAlbumFileInfoListResponse->FileInfo.push_back(std::move(f));
    }
    return SerializeToString(reply);
}

// A listing of three pictures with 9.2 MB of empty elements between its entries.
std::string FillerListing() {
    std::string text = Listing(3);
    std::string filler;
    filler.reserve(9200u << 10);
    while (filler.size() < (9200u << 10)) filler += "<a/>";
    text.insert(text.find("<FileInfo>", text.find("<FileInfo>") + 1), filler);
    return text;
}

std::string AlbumList(int albums) {
    peermsg::Message reply = peermsg::MakeSuccessReply();
    reply.response->GetAlbumInfoListResponse = std::make_unique<peermsg::GetAlbumInfoListResponse>();
    for (int i = 0; i < albums; ++i) {
        peermsg::AlbumInfo a;
        char guid[33];
        std::snprintf(guid, sizeof guid, "%032X", 0x20000000 + i);
        a.AlbumGUID = guid;
        a.Name = "Album " + std::to_string(i) + " of a long summer";
        // About 2 KB an album, a description of a few paragraphs.
        a.Description = "Pictures of the summer, the lake, the house and the garden, " + std::to_string(i);
        for (int line = 0; line < 24; ++line)
            a.Description += ". The long evenings by the water, the boat and the dog";
        a.Type = "0010";
        a.Rating = "0001";
        a.ModifiedDate = "20260301 10:00:00";
        a.ViewType = "0000";
        a.ImageTypesMap = "0000";
        reply.response->GetAlbumInfoListResponse->AlbumInfo.push_back(std::move(a));
    }
    return SerializeToString(reply);
}

// The user's profile: settings, database, collections, his shared album with one picture, and
// the contacts Bob and Carol with their keys.
class Profile {
  public:
    explicit Profile(const Keys& keys) {
        OpenDatabase(home_.data(), true);
        StartDBDispatchers();
        CreateGlobalCollections();
        g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + kOwn);
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        g_userOptions.SetString("ClientGUID", kOwn);
        g_userOptions.SetString("OnlineStatus", "0001");
        g_userOptions.SetInt("ShowAdultContent", 1);
        AddContact(kBob, kBobMachine, keys.bob_public);
        AddContact(kCarol, kCarolMachine, keys.carol_public);
        DBFetchContacts(g_pContactCollection);
        auto album = std::make_unique<CT_AlbumInfo>();
        album->AI_AlbumGU.SetValue(kBeach);
        album->AI_UserGUI.SetValue(kOwn);
        album->AI_AlbumNa.SetValue("Beach");
        album->AI_AlbumTy.SetValue("0002");
        album->AI_Offline.SetValue("0002");
        g_LiveDB.InsertRow(album.get());
        auto* object = new CLiveAlbumObject(GuidKey::FromText(kBeach));
        object->SetData(album.release());
        g_pAlbumCollection->AddObject(object);
        CT_FileInfo file;
        file.FI_FileGUI.SetValue(kPicture);
        file.FI_Name.SetValue("beach.jpg");
        file.FI_Size.value = 100 * 1024;
        file.FI_ResX.value = 4000;  // the photograph of the sizes flood
        file.FI_ResY.value = 4000;
        g_LiveDB.InsertRow(&file);
        CT_AlbumToFiles link;
        link.AF_AlbumGU.SetValue(kBeach);
        link.AF_FileGUI.SetValue(kPicture);
        g_LiveDB.InsertRow(&link);
        // Bob's album, as his album list left it.
        CT_AlbumInfo bobs;
        bobs.AI_AlbumGU.SetValue(kBobsAlbum);
        bobs.AI_UserGUI.SetValue(kBob);
        bobs.AI_Machine.SetValue(kBobMachine);
        bobs.AI_AlbumNa.SetValue("Large");
        bobs.AI_AlbumTy.SetValue("0010");
        g_LiveDB.InsertRow(&bobs);
        DBWaitForQueue();
    }
    ~Profile() {
        DestroyGlobalCollections();
        g_userOptions.Close();
        g_DBDispatch.Stop();
        g_LiveDB.Disconnect();
    }
    void Reach(const std::string& id, int port) {
        ContactConnectionInfo where;
        where.internal_address = where.external_address = where.router_host = "127.0.0.1";
        where.internal_port = where.external_port = where.router_port = port;
        GetTarvoDatabase().UpdateContactConnection(id, kCCI_Addresses | kCCI_Ports, where);
    }

  private:
    static void AddContact(const std::string& id, const std::string& machine, const std::string& key) {
        CT_ContactBaseInfo row;
        row.CB_UserGUI.SetValue(id);
        row.CB_Machine.SetValue(machine);
        row.CB_Usernam.SetValue("user" + id.substr(28));
        row.CB_MeToThe.SetValue("0003");
        row.CB_ThemToM.SetValue("0003");
        row.CB_StatusF.SetValue("0001");
        row.CB_PublicK.SetValue(key);
        g_LiveDB.InsertRow(&row);
    }
    testsupport::ScopedHome home_;
};

struct Answer {
    bool ok = false;
    bool busy = false;
    std::size_t bytes = 0;
    double ms = 0;
};

// One request signed with `key` under `sender`'s id to the user's server.
Answer Ask(int port, const std::string& sender, const std::string& key, const std::string& text) {
    Answer a;
    const auto start = Clock::now();
    PeerSoapMessage message{text, "", "0001"};
    RsaSignText(key, text, &message.signature);
    PeerSoapClient client(testsupport::ConnectFromLoopback("127.0.0.1", port));
    client.SetTimeouts(600);
    PeerFramerLimits limits;
    limits.message_bytes = limits.dime_body_bytes = 1u << 30;
    client.SetReplyLimits(limits);
    PeerSoapMessage reply;
    const int result =
        client.SendMessage("http://127.0.0.1:" + std::to_string(port), sender, kOwn, message, &reply);
    a.ok = result == TNC_OK;
    a.bytes = reply.body.size();
    a.busy = reply.body.find("<ErrorDescription>busy</ErrorDescription>") != std::string::npos;
    a.ms = Ms(Clock::now() - start);
    return a;
}

std::string CarolsQuestion() {
    peermsg::Message m = NewRequest();
    m.request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    return SerializeToString(m);
}

// Carol's album list asked of the user's server once `started` is set, and her answer's time.
class CarolAsks {
  public:
    CarolAsks(int port, const Keys& keys, std::atomic<bool>* started)
        : thread_([this, port, &keys, started] {
              while (!*started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              answer_ = Ask(port, kCarol, keys.carol_private, CarolsQuestion());
          }) {}
    Answer Wait() {
        thread_.join();
        return answer_;
    }

  private:
    Answer answer_;
    std::thread thread_;
};

std::string CarolLine(const Answer& carol) {
    char line[96];
    std::snprintf(line, sizeof line, "Carol's album list %s in %.0f ms",
                  carol.ok ? "answered" : "NOT answered", carol.ms);
    return line;
}

// A request of Bob's answered as the user's server answers it (signature, budget, handler), in
// this process.
struct Served {
    bool busy = false;
    std::size_t bytes = 0;
};
Served Serve(const std::string& text, const std::string& signature) {
    Served served;
    const std::string answer =
        AnswerPeerRequest(*TarvoNetCore::Instance(), kBob, text, signature, "127.0.0.1");
    served.bytes = answer.size();
    served.busy = answer.find("<ErrorDescription>busy</ErrorDescription>") != std::string::npos;
    return served;
}

void NamesFlood(int port, const Keys& keys) {
    peermsg::Message m = NewRequest();
    m.request->GetFileInfo = std::make_unique<peermsg::GetFileInfo>();
    m.request->GetFileInfo->FileGUID.assign(150000, kPicture);
    const std::string text = SerializeToString(m);
    std::string signature;
    RsaSignText(keys.bob_private, text, &signature);
    for (const int at_once : {1, 4}) {
        Measure measure;
        std::atomic<bool> started{false};
        CarolAsks carol(port, keys, &started);
        std::vector<Served> served(static_cast<std::size_t>(at_once));
        std::vector<std::thread> senders;
        for (int i = 0; i < at_once; ++i)
            senders.emplace_back([&, i] {
                started = true;
                served[static_cast<std::size_t>(i)] = Serve(text, signature);
            });
        const Answer c = carol.Wait();
        for (std::thread& t : senders) t.join();
        measure.Stop();
        std::printf(
            "names, GetFileInfo naming one picture 150,000 times (%.1f MB), %s: answer %.0f KB%s; %s; %s\n",
            Mb(text.size()), at_once == 1 ? "one" : "four at once", served[0].bytes / 1024.0,
            served[0].busy ? " (busy)" : "", measure.Line().c_str(), CarolLine(c).c_str());
    }
}

void PicturesFlood(int port, const Keys& keys, int requests, const std::atomic<int>& pictures_read) {
    // One text, each request's copy with its own token (made as it is sent: 500 texts of 4 MB
    // kept at once would be the bench's own gigabytes).
    peermsg::Message m = NewRequest();
    m.request->RequestImage = std::make_unique<peermsg::RequestImage>();
    peermsg::RequestImageInfo item;
    item.FileGUID = kPicture;
    item.Token = "t000000";
    m.request->RequestImage->RequestImageInfo.assign(28570, item);
    const std::string text = SerializeToString(m);
    std::vector<std::size_t> tokens;
    for (std::size_t at = text.find(item.Token); at != std::string::npos; at = text.find(item.Token, at + 1))
        tokens.push_back(at);
    const auto request = [&](int n, std::string* signature) {
        std::string copy = text;
        char token[16];
        std::snprintf(token, sizeof token, "t%06d", n % 1000000);
        for (std::size_t at : tokens) copy.replace(at, 7, token, 7);
        RsaSignText(keys.bob_private, copy, signature);
        return copy;
    };
    Measure measure;
    std::atomic<bool> started{false};
    std::atomic<int> next{0}, accepted{0}, busy{0};
    CarolAsks carol(port, keys, &started);
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&] {
            started = true;
            for (int n = next++; n < requests; n = next++) {
                std::string signature;
                const std::string copy = request(n, &signature);
                (Serve(copy, signature).busy ? busy : accepted) += 1;
            }
        });
    const Answer c = carol.Wait();
    for (std::thread& t : senders) t.join();
    // The pushes run (or wait) a little longer: what they hold is counted a second later.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    measure.Stop();
    std::printf(
        "pictures, RequestImage of one picture 28,570 times (%.1f MB), %d requests from four threads: %d "
        "taken, "
        "%d busy, pictures opened %d; %s; %s\n",
        Mb(text.size()), requests, accepted.load(), busy.load(), pictures_read.load(), measure.Line().c_str(),
        CarolLine(c).c_str());
}

// The handler's one call, kept for the bench.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int result = -100;
    std::size_t records = 0;
};
class Waiter : public IClientMessageEventHandler {
  public:
    explicit Waiter(std::shared_ptr<Outcome> out) : out_(std::move(out)) {}
    void OnClientResponse(const std::string&, peermsg::Message*, peermsg::Message* reply,
                          PeerStanding) override {
        std::size_t records = 0;
        if (reply && reply->response && reply->response->GetAlbumFileInfoListResponse)
            records = reply->response->GetAlbumFileInfoListResponse->FileInfo.size();
        if (reply && reply->response && reply->response->GetAlbumInfoListResponse)
            records = reply->response->GetAlbumInfoListResponse->AlbumInfo.size();
        Finish(TNC_OK, records);
    }
    void OnClientError(const std::string&, peermsg::Message*, int result) override { Finish(result, 0); }

  private:
    void Finish(int result, std::size_t records) {
        std::lock_guard<std::mutex> hold(out_->mutex);
        out_->result = result;
        out_->records = records;
        out_->done = true;
        out_->changed.notify_all();
    }
    std::shared_ptr<Outcome> out_;
};

std::shared_ptr<Outcome> Call(peermsg::Message* request) {
    auto out = std::make_shared<Outcome>();
    TarvoNetCore::Instance()->SendClientMessage(kBob, request, false, 0, new Waiter(out));
    return out;
}
void WaitFor(const std::shared_ptr<Outcome>& out) {
    std::unique_lock<std::mutex> hold(out->mutex);
    out->changed.wait(hold, [&] { return out->done; });
}
peermsg::Message* AskFiles() {
    auto* m = new peermsg::Message(NewRequest());
    m->request->GetAlbumFileInfoList = std::make_unique<peermsg::GetAlbumFileInfoList>();
    m->request->GetAlbumFileInfoList->AlbumGUID = kBobsAlbum;
    return m;
}

peermsg::Message* AskAlbums() {
    auto* m = new peermsg::Message(NewRequest());
    m->request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    return m;
}

// The user's client reading Bob's answers to `ask`, one and then four at once, while Carol asks
// the user's server.
void ReadingFlood(int port, const Keys& keys, const char* what, peermsg::Message* (*ask)()) {
    for (const int at_once : {1, 4}) {
        Measure measure;
        std::atomic<bool> started{true};
        CarolAsks carol(port, keys, &started);
        std::vector<std::shared_ptr<Outcome>> outs;
        for (int i = 0; i < at_once; ++i) outs.push_back(Call(ask()));
        for (auto& out : outs) WaitFor(out);
        const Answer c = carol.Wait();
        measure.Stop();
        std::printf("%s, %s: %s, %zu records; %s; %s\n", what, at_once == 1 ? "one" : "four at once",
                    GetResultName(outs.back()->result), outs.back()->records, measure.Line().c_str(),
                    CarolLine(c).c_str());
    }
}

void DeleteMessage(std::intptr_t value) {
    delete reinterpret_cast<peermsg::Message*>(value);
}

ArgListRef AnswerList(const std::string& peer, peermsg::Message* request,
                      std::unique_ptr<peermsg::Response> response) {
    auto* reply = new peermsg::Message;
    reply->response = std::move(response);
    ArgListRef list(new ArgList);
    list->Push(static_cast<std::intptr_t>(0));
    list->PushOwnedText(peer);
    list->PushOwned(reinterpret_cast<std::intptr_t>(request), &DeleteMessage);
    list->PushOwned(reinterpret_cast<std::intptr_t>(reply), &DeleteMessage);
    list->Push(static_cast<std::intptr_t>(PeerStanding::kVerified));
    return list;
}

// Stores every picture of the listing as one of Carol's, as if her album listed their ids first.
void StoreAsCarols(const peermsg::GetAlbumFileInfoListResponse& list) {
    std::printf("  (storing his %zu picture ids as Carol's)\n", list.FileInfo.size());
    std::fflush(stdout);
    g_LiveDB.ExecSQL("BEGIN");
    for (const peermsg::FileInfo& info : list.FileInfo) {
        CT_FileInfo file;
        file.FI_FileGUI.SetValue(info.FileGUID);
        file.FI_PathGUI.SetValue("00000000000000000000000000000000");
        file.FI_OwnCGui.SetValue(kCarol);
        file.FI_Name.SetValue(info.Name);
        g_LiveDB.InsertRow(&file);
    }
    g_LiveDB.ExecSQL("COMMIT");
    g_LiveDB.ExecSQL("PRAGMA wal_checkpoint(TRUNCATE)");
}

void MergeFlood(const std::string& listing, bool held) {
    std::printf("  (reading the listing to merge)\n");
    std::fflush(stdout);
    services::CClientResponseHandler handler(GetGlobalCollection(2), g_pContactCollection);
    // Bob's album as his album list gave it.
    {
        auto* request = new peermsg::Message(NewRequest());
        request->request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
        auto albums = std::make_unique<peermsg::Response>();
        albums->GetAlbumInfoListResponse = std::make_unique<peermsg::GetAlbumInfoListResponse>();
        peermsg::AlbumInfo info;
        info.AlbumGUID = kBobsAlbum;
        info.Name = "Large";
        info.Type = "0010";
        info.Rating = "0001";
        info.ModifiedDate = "20260301 10:00:00";
        albums->GetAlbumInfoListResponse->AlbumInfo.push_back(info);
        handler.ProcessResponse(*AnswerList(kBob, request, std::move(albums)));
    }
    peermsg::Message parsed;
    ParseFromString(listing, parsed, XmlBudget{1u << 30, 100000000u, kMaxXmlAttributes});
    if (held && parsed.response && parsed.response->GetAlbumFileInfoListResponse)
        StoreAsCarols(*parsed.response->GetAlbumFileInfoListResponse);
    CLiveListenerQueue ends;
    CLiveEvent* lists = GetLiveEventRegistry()->GetOrCreate("CP_REMOTE_ALBUM_LIST");
    CLiveEvent* pages = GetLiveEventRegistry()->GetOrCreate("UI_SET_COLLECTION_MESSAGE");
    lists->SubscribeQueue(&ends, 1, 0);
    pages->SubscribeQueue(&ends, 2, 0);
    Measure measure;
    const auto start = Clock::now();
    handler.Post(AnswerList(kBob, AskFiles(), std::move(parsed.response)));
    auto* carols_request = new peermsg::Message(NewRequest());
    carols_request->request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    auto carols = std::make_unique<peermsg::Response>();
    carols->GetAlbumInfoListResponse = std::make_unique<peermsg::GetAlbumInfoListResponse>();
    peermsg::AlbumInfo one;
    one.AlbumGUID = "CA7000000000000000000000000000A1";
    one.Name = "Garden";
    one.Type = "0010";
    one.Rating = "0001";
    one.ModifiedDate = "20260301 10:00:00";
    carols->GetAlbumInfoListResponse->AlbumInfo.push_back(one);
    handler.Post(AnswerList(kCarol, carols_request, std::move(carols)));
    handler.Start();
    double carol_ms = -1, bob_ms = -1;
    while (carol_ms < 0 || bob_ms < 0) {
        unsigned msg = 0;
        ArgList item;
        if (!ends.Wait(&msg, &item, 600000)) break;
        ArgListRef fired(reinterpret_cast<CLiveEvent*>(item[0])->PopArgList(static_cast<int>(item[1])));
        const std::string what = fired && fired->Text(0) ? fired->Text(0) : "";
        if (msg == 1 && what == kCarol) carol_ms = Ms(Clock::now() - start);
        if (msg == 2 && what == kBobsAlbum) bob_ms = Ms(Clock::now() - start);
    }
    measure.Stop();
    lists->UnsubscribeQueue(&ends);
    pages->UnsubscribeQueue(&ends);
    handler.Stop();
    CT_ListedFiles probe;
    std::printf(
        "%s, his listing of 100,000 pictures merged in %.1f s (%d kept under ids of their own); %s; Carol's "
        "album list of one album, which came after it, merged after %.0f ms\n",
        held ? "merge-held" : "merge", bob_ms / 1000.0, g_LiveDB.CountRows(&probe, nullptr, ""),
        measure.Line().c_str(), carol_ms);
    if (const auto made = GetLiveCollectionManager()->FindCollectionRef(kBobsAlbum)) made->Retire();
}

// The largest body a request may carry (as many elements as a verified contact's parse may
// hold, and text to the envelope's bound), signed by Bob, as the raw HTTP request his program
// sends.
std::string LargestBodyRequest(const Keys& keys) {
    std::string body = "<message><request><GetOnlineStatus/>";
    for (int i = 0; i < 199000; ++i) body += "<a/>";
    body += "<b>" + std::string(1900000, 'x') + "</b></request></message>";
    std::string signature;
    RsaSignText(keys.bob_private, body, &signature);
    std::string escaped;
    escaped.reserve(body.size() * 3);
    for (const char c : body) {
        if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else if (c == '&')
            escaped += "&amp;";
        else
            escaped += c;
    }
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:tarvo=\"urn:tarvo\"><SOAP-ENV:Body>"
        "<tarvo:sendMessage><src-guid>" +
        kBob + "</src-guid><dest-guid>" + kOwn + "</dest-guid><message><body>" + escaped +
        "</body><signature>" + signature +
        "</signature><signature-type>0001</signature-type></message></tarvo:sendMessage>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(envelope.size()) + "\r\nSOAPAction: \"\"\r\nConnection: close\r\n\r\n" + envelope;
}

// Bob's program for the bodies flood, in a process of its own (its texts are not the user's
// memory): once told the port, it sends `request` on 64 connections at once and tells back how
// many were answered and how many of those were busy.
[[noreturn]] void BodiesSender(const std::string& request, int go, int done) {
    int port = 0;
    if (read(go, &port, sizeof port) != sizeof port) _exit(3);
    std::atomic<int> answered{0}, busy{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 64; ++i)
        senders.emplace_back([&] {
            const int fd = testsupport::ConnectFromLoopback("127.0.5.1", port);
            if (fd < 0) return;
            std::size_t sent = 0;
            while (sent < request.size()) {
                const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            std::string answer;
            char buffer[65536];
            for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
            close(fd);
            if (answer.rfind("HTTP/1.1 200", 0) == 0) ++answered;
            if (answer.find("busy") != std::string::npos) ++busy;
        });
    for (std::thread& t : senders) t.join();
    const int counts[2] = {answered.load(), busy.load()};
    if (write(done, counts, sizeof counts) != sizeof counts) _exit(3);
    _exit(0);
}

void BodiesFlood(int port, const Keys& keys, std::size_t request_bytes, int go, int done) {
    Measure measure;
    std::atomic<bool> started{true};
    CarolAsks carol(port, keys, &started);
    if (write(go, &port, sizeof port) != sizeof port) return;
    int counts[2] = {0, 0};
    if (read(done, counts, sizeof counts) != sizeof counts) return;
    const Answer c = carol.Wait();
    measure.Stop();
    std::printf(
        "bodies, 64 requests of %.1f MB (199,000 elements) at once from one address: %d answered (%d busy); "
        "%s; %s\n",
        Mb(request_bytes), counts[0], counts[1], measure.Line().c_str(), CarolLine(c).c_str());
}

std::string SizesRequest(int first, int count, bool small = true) {
    peermsg::Message m = NewRequest();
    m.request->RequestImage = std::make_unique<peermsg::RequestImage>();
    for (int i = 0; i < count; ++i) {
        peermsg::RequestImageInfo info;
        info.FileGUID = kPicture;
        const int n = first + i;
        info.ResX = small ? 64 + n % 190 : 1000 + n % 1000;
        info.ResY = small ? 64 + (n / 190) % 190 : 700 + n / 1000;
        info.Token = "s" + std::to_string(first + i);
        m.request->RequestImage->RequestImageInfo.push_back(info);
    }
    return SerializeToString(m);
}

// One picture call of `sender`'s; the pictures that came back, and whether it was answered busy.
int AskSizes(int port, const std::string& sender, const std::string& key, const std::string& text) {
    PeerSoapMessage message{text, "", "0001"};
    RsaSignText(key, text, &message.signature);
    PeerSoapClient client(testsupport::ConnectFromLoopback(sender == kBob ? "127.0.5.1" : "127.0.0.1", port));
    client.SetTimeouts(600);
    PeerFramerLimits limits;
    limits.message_bytes = 64u << 20;
    client.SetReplyLimits(limits);
    PeerSoapBinaryReply reply;
    if (client.RequestBinary("http://127.0.0.1:" + std::to_string(port), sender, kOwn, message, &reply) !=
        TNC_OK)
        return -1;
    return static_cast<int>(reply.pictures.size());
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Bob asks for ever new sizes of the photograph on `connections` connections for 15 s; Carol's
// one size is fetched idle first and then every 200 ms during the flood.
void SizesFlood(int port, const Keys& keys, const std::atomic<int>& decodes) {
    static std::atomic<int> next_size{0};
    std::vector<double> idle;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        AskSizes(port, kCarol, keys.carol_private, SizesRequest(next_size++, 1, false));
        idle.push_back(Ms(Clock::now() - start));
    }
    for (const int connections : {8, 32}) {
        const int decodes_before = decodes.load();
        const double cpu_before = CpuSeconds();
        Measure measure;
        std::atomic<bool> stop{false};
        std::atomic<int> pictures{0}, calls{0};
        std::vector<std::thread> bob;
        for (int c = 0; c < connections; ++c)
            bob.emplace_back([&] {
                while (!stop) {
                    const int got =
                        AskSizes(port, kBob, keys.bob_private, SizesRequest(next_size.fetch_add(64), 64));
                    ++calls;
                    if (got > 0) pictures += got;
                }
            });
        std::vector<double> carols;
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto start = Clock::now();
            AskSizes(port, kCarol, keys.carol_private, SizesRequest(next_size++, 1, false));
            carols.push_back(Ms(Clock::now() - start));
        }
        stop = true;
        for (std::thread& t : bob) t.join();
        measure.Stop();
        const double flood_median = Median(carols);
        std::printf(
            "sizes, 64 new sizes below 256 x 256 of a 4000 x 4000 photograph a call on %d connections for 15 "
            "s: %d calls, %d "
            "pictures sent, %d decodes, %.1f s of CPU; %s; Carol's one size idle %.0f ms (median of 5), "
            "during "
            "the flood %.0f ms median, %.0f ms at most (%zu fetches): %.2fx\n",
            connections, calls.load(), pictures.load(), decodes.load() - decodes_before,
            CpuSeconds() - cpu_before, measure.Line().c_str(), Median(idle), flood_median,
            *std::max_element(carols.begin(), carols.end()), carols.size(), flood_median / Median(idle));
        std::fflush(stdout);
        TEST_ResetContactBudget();
    }
}

// Runs one flood in this process (a child of the program, no thread started yet).
int RunFlood(const std::string& flood, const Keys& keys, const std::string& listing,
             const std::string& albums, int requests) {
    // Bob's program, before any thread of this one starts.
    int bobs_port = 0;
    const int bobs_listener = testsupport::ListenOnLoopback(&bobs_port);
    int ready[2];
    if (pipe(ready) != 0) return 1;
    const pid_t bob = fork();
    if (bob == 0) {
        close(ready[0]);
        static BobsProgram program(listing, albums, keys.bob_private);
        program.Serve(bobs_listener, ready[1]);
    }
    close(ready[1]);
    close(bobs_listener);
    char ok = 0;
    if (read(ready[0], &ok, 1) != 1) return 1;

    // Bob's sender of the bodies flood, before any thread of this process starts too.
    int go[2] = {-1, -1}, done[2] = {-1, -1};
    std::size_t request_bytes = 0;
    if (flood == "bodies") {
        const std::string request = LargestBodyRequest(keys);
        request_bytes = request.size();
        if (pipe(go) != 0 || pipe(done) != 0) return 1;
        if (fork() == 0) BodiesSender(request, go[0], done[1]);
    }

    Profile profile(keys);
    std::atomic<int> pictures_read{0};
    TransferHooks hooks;
    // The pictures a push asks for are counted and declined: pushes of 28,570 originals would
    // otherwise sign and send for minutes after the bench is done measuring.
    hooks.open_upload_source = [&](const std::string&, const std::string&, int, int, int*, int*) {
        ++pictures_read;
        return static_cast<CLiveFileSource*>(nullptr);
    };
    // The sizes flood's pictures are made as the transfer host makes them: the sized data of a
    // peer's request from the real decoder, never kept at a size the program does not ask for.
    std::atomic<int> decodes{0};
    testsupport::TempDir picture_dir;
    std::string photograph;
    if (flood == "sizes") {
        photograph = picture_dir.path() + "/photograph.jpg";
        std::vector<std::uint8_t> jpeg;
        pictures::CLiveImageEncoder::EncodeJpeg(bench::PhotoLike(4000, 4000, 7), 90, &jpeg);
        std::ofstream(photograph, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        hooks.open_upload_source = [&](const std::string&, const std::string& file, int width, int height,
                                       int* w, int* h) -> CLiveFileSource* {
            static pictures::CLiveImageDecoder decoder;
            pictures::SizedImageServices services;
            services.decoder = &decoder;
            services.path_of_file = [&](const std::string&, std::string* path) {
                *path = photograph;
                return true;
            };
            services.picture_size = [](const std::string&, int* pw, int* ph) {
                *pw = *ph = 4000;
                return true;
            };
            pictures::SizedImageData data;
            ++decodes;
            if (!pictures::GetSizedImageDataForPeer(file, width, height, w, h, 0, "", &data, services))
                return nullptr;
            auto* memory = new CLiveMemSource();
            memory->SetData(data.data(), data.size());
            return services::ServeAsFileSource(memory);
        };
    }
    SetTransferHooks(hooks);
    if (TarvoNetCore::Startup(&GetTarvoNetEventHandler(), &GetTarvoDatabase(), &GetTarvoLogHandler()) !=
        TNC_OK)
        return 1;
    TarvoNetCore* core = TarvoNetCore::Instance();
    core->SetProperty("Version", "1.5.0.7");
    core->SetProperty("ClientGUID", kOwn);
    core->SetProperty("PrivateKey", keys.own_private);
    int port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
        const int p = testsupport::UnusedLoopbackPort();
        if (core->StartSoapServer(p) == TNC_OK) port = p;
    }
    profile.Reach(kBob, bobs_port);
    // The pushes wait for an endpoint that never answers.
    testsupport::SilentEndpoint bobs_endpoint;
    if (flood == "names") {
        NamesFlood(port, keys);
    } else if (flood == "pictures") {
        profile.Reach(kBob, bobs_endpoint.port());
        PicturesFlood(port, keys, requests, pictures_read);
    } else if (flood == "listing") {
        ReadingFlood(port, keys, "listing, his listing of 100,000 pictures", &AskFiles);
    } else if (flood == "albums") {
        ReadingFlood(port, keys, "albums, his list of 10,000 albums", &AskAlbums);
    } else if (flood == "merge" || flood == "merge-held") {
        MergeFlood(listing, flood == "merge-held");
    } else if (flood == "bodies") {
        BodiesFlood(port, keys, request_bytes, go[1], done[0]);
    } else if (flood == "sizes") {
        SizesFlood(port, keys, decodes);
    } else if (flood == "filler") {
        ReadingFlood(port, keys,
                     "filler, his listing of 3 pictures with 9.2 MB of empty elements between them",
                     &AskFiles);
    }
    std::fflush(stdout);
    kill(bob, SIGTERM);
    waitpid(bob, nullptr, 0);
    // Without taking the profile down: the pushes would still be working.
    std::filesystem::remove_all(picture_dir.path());
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    int requests = 500;
    std::vector<std::string> floods;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc) {
            requests = std::atoi(argv[++i]);
        } else {
            floods.push_back(argv[i]);
        }
    }
    if (floods.empty())
        floods = {"names",      "pictures", "listing", "albums", "merge",
                  "merge-held", "bodies",   "sizes",   "filler"};
    signal(SIGPIPE, SIG_IGN);
    if (!InitializeXerces()) return 1;
    Keys keys;
    GenerateKeyPair(1024, &keys.own_private, &keys.own_public);
    GenerateKeyPair(1024, &keys.bob_private, &keys.bob_public);
    GenerateKeyPair(1024, &keys.carol_private, &keys.carol_public);
    const std::string listing = Listing(100000);
    const std::string albums = AlbumList(10000);
    std::printf("Bob's listing %.1f MB, his album list %.1f MB\n", Mb(listing.size()), Mb(albums.size()));
    std::fflush(stdout);
    for (const std::string& flood : floods) {
        const pid_t child = fork();
        if (child == 0)
            _exit(RunFlood(flood, keys, flood == "filler" ? FillerListing() : listing, albums, requests));
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("%s: the flood's process failed\n", flood.c_str());
        std::fflush(stdout);
    }
    return 0;
}
