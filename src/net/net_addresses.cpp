#include "net/net_addresses.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <canberra.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>

#include "core/arg_list.h"
#include "core/event_sounds.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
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

class UpnpPortMapper : public IPortMapper {
  public:
    int AddPortMapping(int external_port, int internal_port, const std::string& description,
                       std::string* external_address) override {
        int error = 0;
        UPNPDev* devices = upnpDiscover(2000, nullptr, nullptr, 0, 0, 2, &error);
        if (!devices) return 2;
        UPNPUrls urls{};
        IGDdatas data{};
        char lan[64] = {};
        const int found = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof(lan));
        freeUPNPDevlist(devices);
        if (found != 1) {
            if (found) FreeUPNPUrls(&urls);
            return 2;
        }
        std::string local;
        if (!GetLocalIPAddress(&local)) {
            FreeUPNPUrls(&urls);
            return 4;
        }
        const std::string ext = std::to_string(external_port);
        const std::string in = std::to_string(internal_port);
        const int r = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, ext.c_str(), in.c_str(),
                                          local.c_str(), description.c_str(), "TCP", nullptr, "0");
        int result = 4;
        if (r == UPNPCOMMAND_SUCCESS) {
            result = 0;
            if (external_address) {
                char ip[40] = {};
                if (UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, ip) ==
                    UPNPCOMMAND_SUCCESS) {
                    *external_address = ip;
                }
            }
        } else if (r == 718) {  // ConflictInMappingEntry: the router uses that port already
            result = 1;
        }
        FreeUPNPUrls(&urls);
        return result;
    }

    void RemovePortMapping(int external_port) override {
        int error = 0;
        UPNPDev* devices = upnpDiscover(2000, nullptr, nullptr, 0, 0, 2, &error);
        if (!devices) return;
        UPNPUrls urls{};
        IGDdatas data{};
        char lan[64] = {};
        const int found = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof(lan));
        freeUPNPDevlist(devices);
        if (found == 1) {
            UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype,
                                   std::to_string(external_port).c_str(), "TCP", nullptr);
        }
        if (found) FreeUPNPUrls(&urls);
    }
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

std::unique_ptr<IPortMapper> MakeUpnpPortMapper() {
    return std::make_unique<UpnpPortMapper>();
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
    if (TarvoNetCore* core = TarvoNetCore::Instance()) {
        core->GetProperty("ProductCode", &product, false);
        core->GetProperty("ClientGUID", &client, false);
    }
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
    static const std::regex kRule("^[a-zA-Z0-9._-]{3,}$");
    return std::regex_match(name, kRule);
}
