#include "service_double.h"

#include <cstdio>
#include <random>

namespace testsupport {

namespace {

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

std::string Reply(const std::string& response_inner) {
    return std::string(kXmlHead) + "<message><response>" + response_inner + "</response></message>";
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        const std::string entity = semi == std::string::npos ? "" : text.substr(i + 1, semi - i - 1);
        if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "amp")
            out += '&';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else {
            out += '&';
            continue;
        }
        i = semi;
    }
    return out;
}

std::string NewGuid() {
    static std::mutex mutex;
    static std::mt19937_64 rng(std::random_device{}());
    std::lock_guard<std::mutex> hold(mutex);
    char text[33];
    std::snprintf(text, sizeof(text), "%016llX%016llX", static_cast<unsigned long long>(rng()),
                  static_cast<unsigned long long>(rng()));
    return text;
}

// Every text of <name> elements in `xml`.
std::vector<std::string> AllElementTexts(const std::string& xml, const std::string& name) {
    std::vector<std::string> out;
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    for (std::size_t pos = xml.find(open); pos != std::string::npos; pos = xml.find(open, pos)) {
        const std::size_t start = pos + open.size();
        const std::size_t end = xml.find(close, start);
        if (end == std::string::npos) break;
        out.push_back(Unescape(xml.substr(start, end - start)));
        pos = end;
    }
    return out;
}

}  // namespace

std::string XmlElementText(const std::string& xml, const std::string& name) {
    const auto all = AllElementTexts(xml, name);
    return all.empty() ? std::string() : all.front();
}

ServiceDouble::ServiceDouble(const std::string& folder, int port) {
    server_ = std::make_unique<HttpsTestServer>(
        folder, [this](const HttpRequest& request) { return Handle(request); }, port);
}

ServiceDouble::~ServiceDouble() {
    server_->Stop();
}

std::string ServiceDouble::DefaultDirectory() const {
    return std::string(kXmlHead) +
           "<NetworkDirectory>"
           "<ServerLocation><Business>" +
           ServerUrl() + "</Business><Search>" + ServerUrl() +
           "</Search></ServerLocation>"
           "<ClientVersion><Required>1.5.0.7</Required><Current>1.5.0.7</Current>"
           "<UpdateURL>https://127.0.0.1/update</UpdateURL></ClientVersion>"
           "<UpdateFrequency><Ping>60</Ping><PublicAlbum>600</PublicAlbum><RoutingServerPing>30</"
           "RoutingServerPing>"
           "</UpdateFrequency>"
           "<InitialContact><ClientGUID>00000000000000000000000000000001</ClientGUID><Username>tarvo</"
           "Username>"
           "<Alias>Tarvo</Alias></InitialContact>"
           "<RequiredFindAlikeSignatureType>0001</RequiredFindAlikeSignatureType>"
           "<MaxPublicUpload>2000</MaxPublicUpload><PublicSearchEnabled>true</PublicSearchEnabled>"
           "</NetworkDirectory>";
}

void ServiceDouble::SetDirectory(const std::string& xml) {
    std::lock_guard<std::mutex> hold(mutex_);
    directory_ = xml;
}

void ServiceDouble::SetRouterPort(int port) {
    std::lock_guard<std::mutex> hold(mutex_);
    router_port_ = port;
}

void ServiceDouble::RefuseUser(const std::string& username) {
    std::lock_guard<std::mutex> hold(mutex_);
    refused_ = username;
}

void ServiceDouble::SetRoute(const std::string& path, HttpsTestServer::Handler handler) {
    std::lock_guard<std::mutex> hold(mutex_);
    routes_[path] = std::move(handler);
}

void ServiceDouble::AddPendingAction(const std::string& client_guid, int type, const std::string& peer_guid,
                                     const std::string& data) {
    std::lock_guard<std::mutex> hold(mutex_);
    actions_[client_guid].push_back({"A" + std::to_string(next_action_++), peer_guid, data, type});
}

std::string ServiceDouble::GuidOf(const std::string& username) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [guid, user] : users_) {
        if (user.username == username) return guid;
    }
    return {};
}

std::vector<std::string> ServiceDouble::RelayedData(const std::string& peer_guid) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> data;
    auto it = actions_.find(peer_guid);
    if (it == actions_.end()) return data;
    for (const Action& action : it->second) {
        if (action.type == 3) data.push_back(action.data);
    }
    return data;
}

std::int64_t ServiceDouble::LastUploadSize() {
    std::lock_guard<std::mutex> hold(mutex_);
    return last_upload_;
}

HttpResponse ServiceDouble::Handle(const HttpRequest& request) {
    std::string path = request.target.substr(0, request.target.find('?'));
    // The program's default addresses put both under "/Qarn".
    if (path == "/Qarn/nd" || path == "/Qarn/msh") path.erase(0, 5);
    HttpsTestServer::Handler route;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = routes_.find(path);
        if (it != routes_.end()) route = it->second;
    }
    if (route) return route(request);
    HttpResponse response;
    if (path == "/nd" && request.method == "GET") {
        std::lock_guard<std::mutex> hold(mutex_);
        response.body = directory_.empty() ? DefaultDirectory() : directory_;
        response.headers.push_back({"Content-Type", "text/xml"});
    } else if (path == "/msh" && request.method == "POST") {
        return Post(request);
    } else if (path.rfind("/download/", 0) == 0) {
        response.stream_size = std::strtoll(path.c_str() + 10, nullptr, 10);
        response.stream = [](std::int64_t offset, char* buffer, std::size_t length) {
            for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<char>((offset + i) % 251);
        };
    } else if (path == "/upload" && request.method == "PUT") {
        std::lock_guard<std::mutex> hold(mutex_);
        last_upload_ = static_cast<std::int64_t>(request.body.size());
        response.status = 201;
        response.body = "stored";
    } else if (path.rfind("/status/", 0) == 0) {
        response.status = std::atoi(path.c_str() + 8);
        response.body = "status page";
    } else if (path == "/garbage") {
        response.body = "this is not a reply";
    } else if (path == "/redirect-http") {
        response.status = 307;
        response.headers.push_back(
            {"Location", "http://127.0.0.1:" + std::to_string(server_->port()) + "/msh"});
    } else {
        response.status = 404;
        response.body = "not found";
    }
    return response;
}

std::string ServiceDouble::Sender(int connection) {
    auto it = sessions_.find(connection);
    return it != sessions_.end() ? it->second : last_guid_;
}

HttpResponse ServiceDouble::Post(const HttpRequest& request) {
    const std::string& body = request.body;
    HttpResponse response;
    response.headers.push_back({"Content-Type", "text/xml"});
    std::lock_guard<std::mutex> hold(mutex_);
    if (body.find("<ClientLogin>") != std::string::npos) {
        const std::string username = XmlElementText(body, "Username");
        if (!refused_.empty() && username == refused_) {
            response.body = Reply(
                "<GeneralErrorResponse/><ACK><ACKCode>1</ACKCode><Error><ErrorCode>4002</ErrorCode>"
                "<ErrorContext>ClientLogin</ErrorContext><ErrorDescription>The user name or password is not "
                "known."
                "</ErrorDescription></Error></ACK>");
            return response;
        }
        std::string guid;
        for (const auto& [g, user] : users_) {
            if (user.username == username) guid = g;
        }
        if (guid.empty()) guid = NewGuid();
        User& user = users_[guid];
        user.guid = guid;
        user.username = username;
        user.public_key = XmlElementText(body, "PublicKey");
        user.address = XmlElementText(body, "InternalIPAddress");
        user.port = std::atoi(XmlElementText(body, "InternalPort").c_str());
        sessions_[request.connection] = guid;
        last_guid_ = guid;
        response.body =
            Reply("<ClientLoginResponse><ClientGUID>" + guid +
                  "</ClientGUID><RouterHostname>127.0.0.1</RouterHostname><RouterPort>" +
                  std::to_string(router_port_) +
                  "</RouterPort><IsFirewalled>false</IsFirewalled></ClientLoginResponse>");
    } else if (body.find("<GetPendingActions") != std::string::npos) {
        std::string inner;
        for (const Action& a : actions_[Sender(request.connection)]) {
            inner += "<Action><ID>" + a.id + "</ID>";
            if (!a.peer_guid.empty()) inner += "<PeerGUID>" + a.peer_guid + "</PeerGUID>";
            inner += "<ActionType>" + std::to_string(a.type) + "</ActionType><Length>" +
                     std::to_string(a.data.size()) + "</Length><Data>" + Escape(a.data) + "</Data></Action>";
        }
        response.body = Reply("<GetPendingActionsResponse>" + inner + "</GetPendingActionsResponse>");
    } else if (body.find("<PurgeActions>") != std::string::npos) {
        auto& queue = actions_[Sender(request.connection)];
        for (const std::string& id : AllElementTexts(body, "ActionID")) {
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (it->id == id) {
                    queue.erase(it);
                    break;
                }
            }
        }
        response.body = Reply("<PurgeActionsResponse/>");
    } else if (body.find("<GetPeerNetworkIdentity>") != std::string::npos) {
        std::string inner;
        for (const std::string& guid : AllElementTexts(body, "PeerGUID")) {
            auto it = users_.find(guid);
            if (it == users_.end()) continue;
            const User& u = it->second;
            inner += "<PeerNetworkIdentity><PeerGUID>" + u.guid +
                     "</PeerGUID><Version>1.5.0.7</Version><Alias>" + Escape(u.username) +
                     "</Alias><Username>" + Escape(u.username) + "</Username><PublicKey>" + u.public_key +
                     "</PublicKey><Speed>0003</Speed><Status>0001</Status>"
                     "<ISOLanguage>en</ISOLanguage><ISOCountry>us</ISOCountry>"
                     "<AcceptsAdultMaterial>false</AcceptsAdultMaterial><NetworkInfo><MachineGUID>" +
                     u.guid + "</MachineGUID><IsFirewalled>false</IsFirewalled><ExternalIPAddress>" +
                     u.address + "</ExternalIPAddress><ExternalPort>" + std::to_string(u.port) +
                     "</ExternalPort><InternalIPAddress>" + u.address + "</InternalIPAddress><InternalPort>" +
                     std::to_string(u.port) +
                     "</InternalPort><RouterHostname>127.0.0.1</RouterHostname>"
                     "<RouterPort>" + std::to_string(router_port_) + "</RouterPort></NetworkInfo></PeerNetworkIdentity>";
        }
        response.body =
            Reply("<GetPeerNetworkIdentityResponse>" + inner + "</GetPeerNetworkIdentityResponse>");
    } else if (body.find("<UpdateNetworkIdentity>") != std::string::npos) {
        response.body = Reply("<UpdateNetworkIdentityResponse/>");
    } else if (body.find("<ClientRelay>") != std::string::npos) {
        const std::string peer = XmlElementText(body, "PeerGUID");
        actions_[peer].push_back({"A" + std::to_string(next_action_++), Sender(request.connection),
                                  XmlElementText(body, "Data"), 3});
        response.body = Reply("<ClientRelayResponse/>");
    } else if (body.find("<ClientLogoff") != std::string::npos) {
        sessions_.erase(request.connection);
        response.body = Reply("<ClientLogoffResponse/>");
    } else {
        response.body = Reply("");
    }
    return response;
}

}  // namespace testsupport
