// Small operating-system services shared by the network side and the windows: this
// machine's address, a free port for the peer server and its UPnP forwarding, the event
// sounds, the maker's web links, and the user-name rule.
//
// Links open only through the one opener (SetUrlOpener; by default xdg-open started without
// a shell), and only for http and https addresses. Values put into a link's query are
// percent-escaped.
//
// Threading: no state of their own beyond the registered opener and sound player (set once at
// start-up) and what a UPnP mapper found. Address and port operations block (name lookups) and
// run on the sign-in worker; a search for the router begun ahead runs on a thread of its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class CLiveOption;

// Percent-escapes everything but unreserved characters (RFC 3986).
std::string UrlEscape(const std::string& text);
bool IsHttpsUrl(const std::string& url);
// "host" or "host:port" of an address, without any user name or password ("" when it has none).
std::string UrlAuthority(const std::string& url);

// 1 with the first IPv4 address of `host` as dotted text, else 0.
int ResolveHostAddress(const std::string& host, std::string* address);
bool IsTcpPortFree(int port);
// The address by which this machine reaches the directory's host (the NetworkDirectoryURL
// property), else the address of the machine's own name. 1 or 0.
int GetLocalIPAddress(std::string* address);

// The home router's port forwarding. Results of AddPortMapping: 0 mapped, 1 the port is in
// use at the router, 2 no forwarding service, 3 asked of the router later, once it has answered
// (services/port_mappings.h: the caller goes on without the mapping), 4 another failure. Adding
// a mapping that exists already renews it.
class IPortMapper {
  public:
    virtual ~IPortMapper() = default;
    virtual int AddPortMapping(int external_port, int internal_port, const std::string& description,
                               std::string* external_address) = 0;
    virtual void RemovePortMapping(int external_port) = 0;
    // Starts looking for the router on a thread of its own (unless a search begun so still
    // runs), so that the mappings asked for soon after take what it finds instead of each
    // searching (a search that no router answers lasts seconds). Nothing by default: each
    // mapping finds the router itself.
    virtual void SearchAhead() {}
    // Whether a search begun by SearchAhead is still waiting for a router.
    virtual bool SearchingAhead() { return false; }
};
// How long a router keeps a mapping made through UPnP unless it is made again: a program that
// ends without removing it (a crash, a power cut) leaves the port open for an hour at most. Its
// holder renews it while it is held (services/port_mappings.h).
inline constexpr int kPortMappingLeaseSeconds = 3600;
// How long a search waits for a router to answer.
inline constexpr std::chrono::milliseconds kRouterSearchWait{2000};
// UPnP through miniupnpc: an SSDP search for gateways, then the first connected one among those
// that answer, tried as their answers arrive. The search goes to `discovery` ("a.b.c.d:port");
// empty means the address in TARVO_UPNP_DISCOVERY when it is set (tests point it at a gateway
// of their own on the loopback), else the standard multicast group 239.255.255.250:1900 with a
// time-to-live of 2. Only a gateway whose description and control address both live on the host
// that answered the search is used: a machine on the network cannot send the program's calls to
// a third one. Mappings are made with the lease above; a gateway that takes only permanent ones
// (UPnP error 725) gets a permanent one, and the log says so. A mapping searches for up to
// `wait` when no router answers, unless a search begun ahead (SearchAhead) still runs or ended
// within the minute before: it then takes what that one finds, waiting for its end. It waits
// for the router's answers too; thread-safe, with no lock held while it waits.
std::unique_ptr<IPortMapper> MakeUpnpPortMapper(const std::string& discovery = {},
                                                std::chrono::milliseconds wait = kRouterSearchWait);

// The first free port from the user setting HTTPPort (5272 when 0 or unset) among 1000;
// with UseUPNPPortForwarding set asks `mapper` (when given) to forward it, moving on past a
// port the router has in use (any other answer, a mapping put off until the router answers
// among them, ends the search with the port). Stores HTTPPort and IPAddress in `user` when it
// is open. 1 with the port and the local address ("" when unknown), 0 when no port is free.
int ChooseListenPort(CLiveOption* user, IPortMapper* mapper, int* port, std::string* address);

// Sounds: `play` gets the path of a sound file; the default player is libcanberra, which plays
// the desktop sound theme's sound for the event (core/event_sounds.h) and the file only when
// the theme has none.
using SoundPlayer = std::function<void(const std::string& path)>;
void SetSoundPlayer(SoundPlayer player);
// Plays "<program folder>/Sounds/<sound file>" when the user setting PlaySounds is on.
void PlayEventSound(CLiveOption* user, const std::string& sound_file);

// Opens a web address. The opener is called only for http and https addresses; false for any
// other text or when the opener fails. Without an opener set here (tests set one), the address
// goes to the program's one opener, platform::OpenUrl.
using UrlOpener = std::function<bool(const std::string& url)>;
void SetUrlOpener(UrlOpener opener);
bool OpenURL(const std::string& url);

// The base of the maker's client action page (its path ends in "/client/action").
std::string ActionPageAddress();
// base + "?id=" + action [+ "&pid=" + ProductCode (the core's, from the global settings)]
// [+ "&cid=" + ClientGUID (the open profile's settings)], each value escaped.
std::string BuildActionURL(const std::string& action);
bool OpenActionURL(const std::string& action);
// Asks the main window to show the action page inside the program: fires "CP_NEW_URL" with one
// owned text, the built address. False when nobody has registered the event.
bool EmbedActionURL(const std::string& action);
// Kinds: 0 home, 1 support, 2 terms, 3 privacy, 5 lostpassword, 6 update; others an empty action.
std::string BuildWebLinkURL(int kind);
bool OpenWebLink(int kind);

// At least three characters, each a letter, digit, dot, underscore or hyphen
// (core::MatchesUserNamePattern, the one place the rule is written).
bool IsValidUsername(const std::string& name);
