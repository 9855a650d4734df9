#include "net/net_addresses.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/miniwget.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <canberra.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/arg_list.h"
#include "core/event_sounds.h"
#include "core/identity.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/os_thread_name.h"
#include "core/registered_messages.h"
#include "core/string_table.h"
#include "net/local_ports.h"
#include "net/net_core.h"
#include "platform/url_opener.h"
#include "platform/xdg.h"

std::string UrlEscape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return text.size() > n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// The host of an http(s) address ("" when it has none).
std::string HostOf(const std::string& url) {
    const std::string authority = UrlAuthority(url);
    if (!authority.empty() && authority[0] == '[') return authority.substr(1, authority.find(']') - 1);
    const std::size_t colon = authority.find(':');
    return authority.substr(0, colon);
}

}  // namespace

std::string UrlAuthority(const std::string& url) {
    std::size_t start = url.find("://");
    if (start == std::string::npos) return {};
    start += 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    return authority;
}

bool IsHttpsUrl(const std::string& url) {
    return StartsWithNoCase(url, "https://");
}

int ResolveHostAddress(const std::string& host, std::string* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    freeaddrinfo(found);
    *address = text;
    return 1;
}

bool IsTcpPortFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

int GetLocalIPAddress(std::string* address) {
    std::string url, host_address;
    if (TarvoNetCore* core = TarvoNetCore::Instance()) core->GetProperty("NetworkDirectoryURL", &url, false);
    if (ResolveHostAddress(HostOf(url), &host_address)) {
        // A datagram socket "connected" to the host learns the outgoing address; nothing is sent.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(1024);
            inet_pton(AF_INET, host_address.c_str(), &to.sin_addr);
            sockaddr_in own{};
            socklen_t len = sizeof(own);
            if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len) == 0 && own.sin_addr.s_addr != 0) {
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &own.sin_addr, text, sizeof(text));
                close(fd);
                *address = text;
                return 1;
            }
            close(fd);
        }
    }
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || !name[0]) return 0;
    return ResolveHostAddress(name, address);
}

namespace {

// The standard SSDP group; searched with a time-to-live of 2, so the search stays in the home
// network.
constexpr const char* kSsdpGroup = "239.255.255.250:1900";
constexpr std::size_t kMaxGateways = 16;                     // answers tried in one search
constexpr auto kSsdpQuiet = std::chrono::milliseconds(250);  // for more answers after one
// A search begun ahead serves the mappings asked for this long after it ended (a sign-in's,
// each port it tries); a later one (a renewal, half an hour on) searches afresh, as the network
// may have changed meanwhile.
constexpr auto kSearchAheadKept = std::chrono::seconds(60);

using Clock = std::chrono::steady_clock;

struct Gateway {
    std::string control_url;
    std::string service_type;
    std::string lan;  // this machine's address as the gateway's host saw it
};

// "a.b.c.d:port" (dotted IPv4 only: no name is looked up for a discovery address).
bool ParseDottedAddress(const std::string& text, sockaddr_in* out) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &addr.sin_addr) != 1) return false;
    char* end = nullptr;
    const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (end == text.c_str() + colon + 1 || *end != '\0' || port < 1 || port > 65535) return false;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    *out = addr;
    return true;
}

// The value of header `name` (lower case, with its colon) in an SSDP answer, trimmed.
std::string SsdpHeader(const std::string& answer, const char* name) {
    const std::size_t n = std::strlen(name);
    std::size_t at = 0;
    while (at < answer.size()) {
        std::size_t end = answer.find('\n', at);
        if (end == std::string::npos) end = answer.size();
        std::string line = answer.substr(at, end - at);
        at = end + 1;
        if (line.size() < n || strncasecmp(line.c_str(), name, n) != 0) continue;
        std::size_t from = n, to = line.size();
        while (from < to && (line[from] == ' ' || line[from] == '\t')) ++from;
        while (to > from && (line[to - 1] == '\r' || line[to - 1] == ' ' || line[to - 1] == '\t')) --to;
        return line.substr(from, to - from);
    }
    return {};
}

// The gateway whose description lives at `location` when it can be used: a connection service
// whose control address lives on its own host (the one that answered, which the description's
// address is already), and connected.
bool UsableGateway(const std::string& location, Gateway* gateway) {
    int size = 0, status = 0;
    char lan[64] = {};
    char* description =
        static_cast<char*>(miniwget_getaddr(location.c_str(), &size, lan, sizeof(lan), 0, &status));
    if (!description) return false;
    IGDdatas data{};
    if (status == 200) parserootdesc(description, size, &data);
    std::free(description);
    if (!data.first.servicetype[0]) data.first = data.second;  // a PPP connection only
    if (!data.first.servicetype[0] || !data.first.controlurl[0]) return false;
    UPNPUrls urls{};
    GetUPNPUrls(&urls, &data, location.c_str(), 0);
    const std::string control = urls.controlURL ? urls.controlURL : "";
    bool usable = false;
    if (!StartsWithNoCase(control, "http://") || HostOf(control) != HostOf(location)) {
        LogPrintf("The gateway at %s names a control address on another host; it is not used.\n",
                  HostOf(location).c_str());
    } else if (UPNPIGD_IsConnected(&urls, &data)) {
        gateway->control_url = control;
        gateway->service_type = data.first.servicetype;
        gateway->lan = lan;
        usable = true;
    }
    FreeUPNPUrls(&urls);
    return usable;
}

// The first usable gateway among those that answer an M-SEARCH sent to `target`, each tried as
// its answer arrives: a router that answers is used at once, and only a search that no router
// answers waits the whole of `wait` (once one has, the others are given a short while more). An answer counts
// only when its description lives on the host that answered (a machine on the network cannot send us to fetch
// from a third one). A unicast target that nobody listens at ends the search at once.
bool SearchGateway(const sockaddr_in& target, std::chrono::milliseconds wait, Gateway* gateway) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool multicast = IN_MULTICAST(ntohl(target.sin_addr.s_addr));
    if (multicast) {
        const unsigned char ttl = 2;
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    } else if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        close(fd);
        return false;
    }
    for (const char* st : {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                           "urn:schemas-upnp-org:device:InternetGatewayDevice:2"}) {
        const std::string search = std::string("M-SEARCH * HTTP/1.1\r\nHOST: ") + kSsdpGroup +
                                   "\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: " + st + "\r\n\r\n";
        if (multicast) {
            sendto(fd, search.data(), search.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                   sizeof(target));
        } else if (send(fd, search.data(), search.size(), MSG_NOSIGNAL) < 0 && errno == ECONNREFUSED) {
            // The first search was refused (the port is closed): nobody will answer.
            close(fd);
            return false;
        }
    }
    Clock::time_point deadline = Clock::now() + wait;
    std::vector<std::string> tried;
    bool found = false;
    while (!found && tried.size() < kMaxGateways) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[2048];
        sockaddr_in from{};
        socklen_t from_len = sizeof(from);
        const ssize_t n =
            recvfrom(fd, buffer, sizeof(buffer) - 1, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;  // ECONNREFUSED: nobody listens at a unicast target
        }
        const std::string answer(buffer, static_cast<std::size_t>(n));
        if (answer.compare(0, 12, "HTTP/1.1 200") != 0 && answer.compare(0, 12, "HTTP/1.0 200") != 0)
            continue;
        const std::string location = SsdpHeader(answer, "location:");
        char sender[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof(sender));
        if (!StartsWithNoCase(location, "http://") || HostOf(location) != sender) continue;
        if (std::find(tried.begin(), tried.end(), location) != tried.end()) continue;
        tried.push_back(location);
        found = UsableGateway(location, gateway);
        // Others that answer come close after the first.
        deadline = std::min(deadline, Clock::now() + kSsdpQuiet);
    }
    close(fd);
    return found;
}

// The search for a gateway at `discovery` ("a.b.c.d:port"); empty means the address in
// TARVO_UPNP_DISCOVERY when it is set, else the standard multicast group.
bool FindGateway(const std::string& discovery, std::chrono::milliseconds wait, Gateway* gateway) {
    std::string where = discovery;
    if (where.empty()) {
        const char* given = std::getenv("TARVO_UPNP_DISCOVERY");
        where = given && *given ? given : kSsdpGroup;
    }
    sockaddr_in target{};
    if (!ParseDottedAddress(where, &target)) {
        LogPrintf("The UPnP discovery address \"%s\" is not an address and port.\n", where.c_str());
        return false;
    }
    return SearchGateway(target, wait, gateway);
}

// The home router's forwarding through UPnP. The gateway found when a port is mapped is kept, so
// that removing the mapping (at sign-out and exit) needs no second search. The router's answers
// are waited for without the lock: a router that does not answer holds up its caller alone.
class UpnpPortMapper : public IPortMapper {
  public:
    UpnpPortMapper(std::string discovery, std::chrono::milliseconds wait)
        : discovery_(std::move(discovery)), wait_(wait) {}

    void SearchAhead() override {
        std::lock_guard<std::mutex> hold(mutex_);
        // One still running serves; one that ended may have been on another network.
        if (RunningLocked()) return;
        auto search = std::make_shared<Search>();
        try {
            // Detached, with what it fills shared: the mapper may go (the core stops) while a
            // router is still awaited.
            std::thread([search, discovery = discovery_, wait = wait_] {
                core::SetCurrentThreadName("RouterSearch");
                Gateway gateway;
                const bool found = FindGateway(discovery, wait, &gateway);
                std::lock_guard<std::mutex> done(search->mutex);
                search->found = found;
                search->gateway = std::move(gateway);
                search->ended = true;
                search->ended_at = Clock::now();
                search->changed.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            return;  // the mappings search for themselves
        }
        ahead_ = std::move(search);
    }

    bool SearchingAhead() override {
        std::shared_ptr<Search> search;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            search = ahead_;
        }
        if (!search) return false;
        std::lock_guard<std::mutex> hold(search->mutex);
        return !search->ended;
    }

    int AddPortMapping(int external_port, int internal_port, const std::string& description,
                       std::string* external_address) override {
        Gateway gateway;
        std::shared_ptr<Search> search;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (FreshLocked()) search = ahead_;
        }
        if (search) {
            // The search begun ahead, waited for to its end (a router answers within it).
            std::unique_lock<std::mutex> hold(search->mutex);
            search->changed.wait(hold, [&] { return search->ended; });
            if (!search->found) return 2;
            gateway = search->gateway;
        } else if (!FindGateway(discovery_, wait_, &gateway)) {
            // Searched afresh: the network may have changed since the last mapping.
            return 2;
        }
        std::string local;
        if (!GetLocalIPAddress(&local)) local = gateway.lan;
        if (local.empty()) return 4;
        const std::string ext = std::to_string(external_port);
        const std::string in = std::to_string(internal_port);
        const std::string lease = std::to_string(kPortMappingLeaseSeconds);
        int r = UPNP_AddPortMapping(gateway.control_url.c_str(), gateway.service_type.c_str(), ext.c_str(),
                                    in.c_str(), local.c_str(), description.c_str(), "TCP", nullptr,
                                    lease.c_str());
        if (r == 725) {
            // OnlyPermanentLeasesSupported: the mapping stays until it is removed.
            LogPrintf(
                "The router keeps only permanent forwardings: port %d is forwarded until it is removed.\n",
                external_port);
            r = UPNP_AddPortMapping(gateway.control_url.c_str(), gateway.service_type.c_str(), ext.c_str(),
                                    in.c_str(), local.c_str(), description.c_str(), "TCP", nullptr, "0");
        }
        if (r == 718) return 1;  // ConflictInMappingEntry: the router uses that port already
        if (r != UPNPCOMMAND_SUCCESS) {
            LogPrintf("The router did not forward port %d (UPnP: %s).\n", external_port, strupnperror(r));
            return 4;
        }
        if (external_address) {
            char ip[40] = {};
            if (UPNP_GetExternalIPAddress(gateway.control_url.c_str(), gateway.service_type.c_str(), ip) ==
                UPNPCOMMAND_SUCCESS) {
                *external_address = ip;
            }
        }
        std::lock_guard<std::mutex> hold(mutex_);
        gateway_ = gateway;
        return 0;
    }

    void RemovePortMapping(int external_port) override {
        Gateway gateway = Known();
        if (gateway.control_url.empty() && !FindGateway(discovery_, wait_, &gateway)) return;
        const int r = UPNP_DeletePortMapping(gateway.control_url.c_str(), gateway.service_type.c_str(),
                                             std::to_string(external_port).c_str(), "TCP", nullptr);
        if (r != UPNPCOMMAND_SUCCESS)
            LogPrintf("The router kept the forwarding of port %d (UPnP: %s).\n", external_port,
                      strupnperror(r));
    }

  private:
    // A search begun ahead, shared with the thread that runs it.
    struct Search {
        std::mutex mutex;  // guards the rest
        std::condition_variable changed;
        bool ended = false;
        bool found = false;
        Gateway gateway;
        Clock::time_point ended_at;
    };

    Gateway Known() {
        std::lock_guard<std::mutex> hold(mutex_);
        return gateway_;
    }

    // With mutex_ held: whether the search begun ahead still runs.
    bool RunningLocked() {
        if (!ahead_) return false;
        std::lock_guard<std::mutex> hold(ahead_->mutex);
        return !ahead_->ended;
    }

    // With mutex_ held: whether the search begun ahead still runs or ended a short while ago.
    bool FreshLocked() {
        if (!ahead_) return false;
        std::lock_guard<std::mutex> hold(ahead_->mutex);
        return !ahead_->ended || Clock::now() - ahead_->ended_at < kSearchAheadKept;
    }

    const std::string discovery_;
    const std::chrono::milliseconds wait_;
    std::mutex mutex_;  // guards gateway_ and ahead_, never held while the router is asked
    Gateway gateway_;   // where the last mapping was made
    std::shared_ptr<Search> ahead_;
};

std::mutex g_hooks_mutex;  // guards g_opener and g_sound_player
UrlOpener g_opener;
SoundPlayer g_sound_player;

// The sound theme's sound for the event when the desktop's theme has one (so the desktop's
// sound settings apply), else the file beside the program.
void PlayWithCanberra(const std::string& path) {
    static std::mutex mutex;
    static ca_context* context = nullptr;
    std::lock_guard<std::mutex> hold(mutex);
    if (!context && ca_context_create(&context) != CA_SUCCESS) {
        context = nullptr;
        return;
    }
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const char* event = core::EventSoundThemeName(file.c_str())) {
        if (ca_context_play(context, 0, CA_PROP_EVENT_ID, event, nullptr) == CA_SUCCESS) return;
    }
    ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, path.c_str(), nullptr);
}

}  // namespace

std::unique_ptr<IPortMapper> MakeUpnpPortMapper(const std::string& discovery,
                                                std::chrono::milliseconds wait) {
    return std::make_unique<UpnpPortMapper>(discovery, wait);
}

int PortFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    if (*end != '\0' || port < 1 || port > 65535) {
        LogPrintf("%s is not a port (\"%s\"); it is left aside.\n", name, text);
        return 0;
    }
    return static_cast<int>(port);
}

int ChooseListenPort(CLiveOption* user, IPortMapper* mapper, int* port, std::string* address) {
    const bool open = user && user->IsOpen();
    uint32_t start = 0, upnp = 0;
    if (open) {
        user->GetInt("HTTPPort", &start);
        user->GetInt("UseUPNPPortForwarding", &upnp);
    }
    if (start == 0 || start > 65535) start = static_cast<uint32_t>(PortFromEnvironment("TARVO_PEER_PORT"));
    if (start == 0) start = 5272;
    int chosen = 0;
    for (int first = static_cast<int>(start);;) {
        chosen = 0;
        for (int p = first; p < first + 1000 && p <= 65535; ++p) {
            if (IsTcpPortFree(p)) {
                chosen = p;
                break;
            }
        }
        if (!chosen) return 0;
        if (upnp && mapper && mapper->AddPortMapping(chosen, chosen, "Tarvo", nullptr) == 1) {
            first = chosen + 1;
            continue;
        }
        break;
    }
    std::string local;
    if (!GetLocalIPAddress(&local)) local.clear();
    if (open) {
        user->SetInt("HTTPPort", static_cast<uint32_t>(chosen));
        user->SetString("IPAddress", local);
    }
    *port = chosen;
    *address = local;
    return 1;
}

void SetSoundPlayer(SoundPlayer player) {
    std::lock_guard<std::mutex> hold(g_hooks_mutex);
    g_sound_player = std::move(player);
}

void PlayEventSound(CLiveOption* user, const std::string& sound_file) {
    uint32_t on = 0;
    if (!user || !user->IsOpen() || !user->GetInt("PlaySounds", &on) || !on || sound_file.empty()) return;
    const std::string folder = platform::ProgramDir();
    if (folder.empty()) return;
    const std::string path = folder + "/Sounds/" + sound_file;
    SoundPlayer player;
    {
        std::lock_guard<std::mutex> hold(g_hooks_mutex);
        player = g_sound_player;
    }
    if (player) {
        player(path);
    } else {
        PlayWithCanberra(path);
    }
}

void SetUrlOpener(UrlOpener opener) {
    std::lock_guard<std::mutex> hold(g_hooks_mutex);
    g_opener = std::move(opener);
}

bool OpenURL(const std::string& url) {
    if (!platform::IsOpenableUrl(url)) return false;
    UrlOpener opener;
    {
        std::lock_guard<std::mutex> hold(g_hooks_mutex);
        opener = g_opener;
    }
    return opener ? opener(url) : platform::OpenUrl(url);  // the program's one opener
}

std::string ActionPageAddress() {
    return LoadTarvoString(6235);
}

std::string BuildActionURL(const std::string& action) {
    std::string url = ActionPageAddress() + "?id=" + UrlEscape(action);
    std::string product, client;
    if (TarvoNetCore* core = TarvoNetCore::Instance()) core->GetProperty("ProductCode", &product, false);
    // The open profile's own id, not the core's: after a switch the core holds the previous
    // profile's until the new one signs in.
    if (!ReadClientGuid(&client)) client.clear();
    if (!product.empty()) url += "&pid=" + UrlEscape(product);
    if (!client.empty()) url += "&cid=" + UrlEscape(client);
    return url;
}

bool OpenActionURL(const std::string& action) {
    return OpenURL(BuildActionURL(action));
}

bool EmbedActionURL(const std::string& action) {
    ArgList list;
    list.PushOwnedText(BuildActionURL(action));
    return core::FireNamedEvent("CP_NEW_URL", list);
}

std::string BuildWebLinkURL(int kind) {
    const char* action = "";
    switch (kind) {
        case 0:
            action = "home";
            break;
        case 1:
            action = "support";
            break;
        case 2:
            action = "terms";
            break;
        case 3:
            action = "privacy";
            break;
        case 5:
            action = "lostpassword";
            break;
        case 6:
            action = "update";
            break;
        default:
            break;
    }
    return BuildActionURL(action);
}

bool OpenWebLink(int kind) {
    return OpenURL(BuildWebLinkURL(kind));
}

bool IsValidUsername(const std::string& name) {
    return core::MatchesUserNamePattern(name);  // the program's one user-name rule
}
