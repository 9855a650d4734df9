#include "net/login_controller.h"

#include <cstdlib>
#include <memory>
#include <thread>

#include "core/live_option.h"
#include "core/os_thread_name.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "messages/srvmsg.h"
#include "net/http_pool.h"
#include "net/net_addresses.h"
#include "net/net_core.h"
#include "net/network_directory.h"

namespace {

// Gives an empty string for a null or closed store, so callers need no check of their own.
std::string Setting(CLiveOption* store, const char* name) {
    std::string value;
    if (store && store->IsOpen()) store->GetString(name, &value);
    return value;
}

}  // namespace

bool DefaultLoginServices::StartPeerServer(int port) {
    TarvoNetCore* core = TarvoNetCore::Instance();
    if (!core) return false;
    // Stopped first so that a server already running on another port gives way to one on `port`.
    core->StopSoapServer();
    const int result = core->StartSoapServer(port);
    // A build without a peer server signs in all the same; peers then reach it only by relay.
    return result == TNC_OK || result == TNC_NotImplemented;
}

void DefaultLoginServices::StopPeerServer() {
    if (TarvoNetCore* core = TarvoNetCore::Instance()) core->StopSoapServer();
}

int DefaultLoginServices::SendServerMessageSync(const srvmsg::Message& request, srvmsg::Message* reply) {
    return PostServerMessage(GetServerURL(), request, reply);
}

// Prefers the service's own words: the description of the first error in the reply's ACK. Later
// errors are not looked at. A reply without such a description, for instance after a failed
// connection, gets the general sentence with the result's name.
std::string DefaultLoginServices::GetServerErrorText(int result, const srvmsg::Message& reply) {
    if (reply.response && reply.response->ACK && !reply.response->ACK->Error.empty()) {
        const auto& error = reply.response->ACK->Error.front();
        if (error.ErrorDescription && !error.ErrorDescription->empty()) return *error.ErrorDescription;
    }
    return std::string("The service could not be reached (") + GetResultName(result) + ").";
}

// Acts only when the reply still holds a ClientLoginResponse. Run removes that member after a
// failed or cancelled sign-in, which keeps the core's identity unchanged then.
void DefaultLoginServices::ProcessResponse(srvmsg::Message*, srvmsg::Message* reply) {
    TarvoNetCore* core = TarvoNetCore::Instance();
    if (!core || !reply || !reply->response || !reply->response->ClientLoginResponse) return;
    const srvmsg::ClientLoginResponse& login = *reply->response->ClientLoginResponse;
    core->SetProperty("ClientGUID", login.ClientGUID);
    core->SetIntProperty("IsFirewalled", login.IsFirewalled ? 1 : 0);
    core->Log(kLogInfo, "Signed in as %s.", login.ClientGUID.c_str());
}

// Walks both strings one dotted part at a time until both are used up. A string that ends early
// yields 0 and no text, so "1.5" equals "1.5.0". Text after the digits counts only when the
// numbers tie: "1.5b" is newer than "1.5", because "b" sorts after the empty string.
int CompareVersions(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // One dotted part of each: its number, then any text after the digits.
        auto part = [](const std::string& s, std::size_t* pos, unsigned long long* number,
                       std::string* rest) {
            *number = 0;
            rest->clear();
            while (*pos < s.size() && s[*pos] >= '0' && s[*pos] <= '9') {
                // Digits stop being added once the number reaches 1000000000000, which keeps it
                // from overflowing; the position still moves past them.
                if (*number < 1000000000000ULL) *number = *number * 10 + static_cast<unsigned>(s[*pos] - '0');
                ++*pos;
            }
            while (*pos < s.size() && s[*pos] != '.') *rest += s[(*pos)++];
            // Steps over the dot, so each round makes progress and the outer loop ends.
            if (*pos < s.size()) ++*pos;
        };
        unsigned long long na, nb;
        std::string ra, rb;
        part(a, &i, &na, &ra);
        part(b, &j, &nb, &rb);
        if (na != nb) return na < nb ? -1 : 1;
        if (ra != rb) return ra < rb ? -1 : 1;
    }
    return 0;
}

LoginController::LoginController(CLiveOption* user, CLiveOption* global, ILoginServices* services)
    : user_(user), global_(global), services_(services) {}

bool LoginController::Start(bool interactive) {
    bool expected = false;
    // The exchange lets just one of several simultaneous callers through. The fields below are
    // written only by that caller, before its thread exists.
    if (!running_.compare_exchange_strong(expected, true)) return false;
    // A Cancel made before this point is forgotten; it applies to a sign-in under way, not to the
    // next one.
    cancel_ = false;
    interactive_ = interactive;
    // The thread's reference is taken before the thread exists; otherwise a quick sign-in could
    // drop the last reference while Start is still running.
    refs_.fetch_add(1);
    try {
        std::thread([this] { ThreadMain(); }).detach();
    } catch (const std::system_error&) {
        // Reset before Release, which may delete the object if the creator has let go meanwhile.
        running_ = false;
        Release();
        return false;
    }
    return true;
}

void LoginController::SetCallback(ILoginControllerProgressCallback* callback) {
    std::lock_guard<std::mutex> hold(mutex_);
    callback_ = callback;
}

// Only the pointer is read under the lock. The call on it happens after the lock is released, so a
// callback may itself call SetCallback without deadlock.
ILoginControllerProgressCallback* LoginController::Callback() {
    std::lock_guard<std::mutex> hold(mutex_);
    return callback_;
}

// fetch_sub returns the count before the subtraction, so 1 means this was the last reference. The
// caller must not touch the object afterwards.
void LoginController::Release() {
    if (refs_.fetch_sub(1) == 1) delete this;
}

void LoginController::Status(int stage) {
    if (ILoginControllerProgressCallback* cb = Callback()) cb->OnLoginStatus(stage);
}

void LoginController::ThreadMain() {
    core::SetCurrentThreadName("LoginController");
    // An exception that left the thread function would end the whole program; here it is logged
    // and OnLoginFinished still follows.
    try {
        Run();
    } catch (const std::exception& e) {
        NetLog(kLogError, "The sign-in failed: %s", e.what());
    }
    // Cleared before the callback, so that OnLoginFinished may call Start again. The thread's own
    // reference is held until after the callback, which may therefore release the creator's.
    running_ = false;
    if (ILoginControllerProgressCallback* cb = Callback()) cb->OnLoginFinished();
    Release();
}

int LoginController::ApplyDirectory(const NetworkDirectoryInfo& info, std::string* update_url) {
    if (user_ && user_->IsOpen()) {
        user_->SetInt("PingUpdateFrequency", static_cast<uint32_t>(info.server_ping_period));
        user_->SetString("RequiredFindAlikeSignatureType", info.required_find_alike_type);
        user_->SetInt("MaxPublicUpload", static_cast<uint32_t>(info.max_public_upload));
        user_->SetInt("PublicSearchEnabled", info.public_search_enabled ? 1 : 0);
        uint32_t added = 0;
        user_->GetInt("InitialContactAdded", &added);
        // The user's own id is not added as a contact. The flag is set only after a successful
        // add, so a failed one is tried again at the next sign-in.
        if (added == 0 && info.initial_contact_guid != Setting(user_, "ClientGUID") &&
            services_->AddInitialContact(info.initial_contact_guid, info.initial_contact_username,
                                         info.initial_contact_alias)) {
            user_->SetInt("InitialContactAdded", 1);
        }
    }
    std::string ours = "1.5.0.7";
    if (TarvoNetCore* core = TarvoNetCore::Instance()) core->GetProperty("Version", &ours, false);
    int level = 0;
    if (!info.current_version.empty() && CompareVersions(ours, info.current_version) < 0) level = 1;
    if (!info.required_version.empty() && CompareVersions(ours, info.required_version) < 0) level = 2;
    *update_url = info.update_url;
    return level;
}

// The caller owns the returned message; Run puts it straight into a unique_ptr.
srvmsg::Message* LoginController::BuildClientLogin(int port, const std::string& address) {
    auto message = std::make_unique<srvmsg::Message>();
    message->request = std::make_unique<srvmsg::Request>();
    auto login = std::make_unique<srvmsg::ClientLogin>();
    login->MachineGUID = Setting(user_, "MachineGUID");
    login->Version = Setting(user_, "Version");
    if (login->Version.empty()) {
        if (TarvoNetCore* core = TarvoNetCore::Instance())
            core->GetProperty("Version", &login->Version, false);
    }
    login->Username = Setting(user_, "Username");
    login->Password = Setting(user_, "Password");
    login->InternalIPAddress = address;
    login->InternalPort = port;
    login->PublicKey = Setting(user_, "PublicKey");
    uint32_t speed = 0;
    if (user_ && user_->IsOpen()) user_->GetInt("ConnectionSpeed", &speed);
    login->Speed = FormatFourDigits(static_cast<int>(speed));
    login->ISOLanguage = Setting(user_, "ISOLanguage");
    login->ISOCountry = Setting(user_, "ISOCountry");
    login->ProductCodeORGUID = Setting(global_, "ProductCode");
    // Runs once the other members are filled in and before the move below, which leaves `login`
    // empty.
    services_->AttachEnvironmentReport(login.get());
    message->request->ClientLogin = std::move(login);
    return message.release();
}

void LoginController::Run() {
    Status(kLoginFetchingDirectory);
    // The router is looked for while the directory is fetched, so that a router that answers
    // has done so by the time the port is chosen, and one that never answers holds up nothing.
    uint32_t forward = 0;
    if (user_ && user_->IsOpen()) user_->GetInt("UseUPNPPortForwarding", &forward);
    if (IPortMapper* mapper = forward ? services_->GetPortMapper() : nullptr) mapper->SearchAhead();
    auto* directory = new LC_NetworkDirectoryEvHandler();
    {
        NetworkDirectoryWorkItem item(directory);  // owns and deletes the handler
        item.Run();
        // A directory that could not be fetched does not end the sign-in; it goes on with the
        // settings already stored.
        if (directory->GetResult() == TNC_OK) {
            std::string update_url;
            const int level = ApplyDirectory(directory->GetInfo(), &update_url);
            // A required update stops the sign-in whatever the callback answers; for an optional
            // one the callback decides.
            bool stop = level == 2;
            if (level != 0) {
                if (ILoginControllerProgressCallback* cb = Callback())
                    stop = cb->OnVersionCheck(update_url, level) || stop;
            }
            if (stop) {
                Status(kLoginOffline);
                return;
            }
        }
    }
    // Cancellation is looked at here and again after the reply, so a Cancel during a longer step
    // takes effect only when that step returns.
    if (cancel_) {
        Status(kLoginOffline);
        return;
    }
    int port = 0;
    std::string address;
    // The peer server is started only if a port was found, and before the request is built, so
    // that ClientLogin names a port the server was started with.
    if (!ChooseListenPort(user_, services_->GetPortMapper(), &port, &address) ||
        !services_->StartPeerServer(port)) {
        if (ILoginControllerProgressCallback* cb = Callback())
            cb->OnLoginServerError(LoadTarvoString(8202), interactive_);
        Status(kLoginOffline);
        return;
    }
    std::unique_ptr<srvmsg::Message> request(BuildClientLogin(port, address));
    Status(kLoginSigningIn);
    auto reply = std::make_unique<srvmsg::Message>();
    const int result = services_->SendServerMessageSync(*request, reply.get());
    // A Cancel during the exchange turns even a good reply into a failed sign-in.
    const bool good = IsGoodServerReply(result, *reply) && !cancel_;
    if (good) {
        Status(kLoginSignedIn);
    } else {
        int code = 0;
        ILoginControllerProgressCallback* cb = Callback();
        if (GetServerErrorCode(*reply, &code)) {
            if (cb) cb->OnLoginError(code, interactive_);
        } else if (cb) {
            cb->OnLoginServerError(services_->GetServerErrorText(result, *reply), interactive_);
        }
        Status(kLoginOffline);
        services_->StopPeerServer();
        // A sign-in that failed (or was cancelled) must not be applied: the peer server is
        // stopped. What else the reply carries (errors, notices) still goes on.
        if (reply->response) reply->response->ClientLoginResponse.reset();
    }
    // Without a response there is nothing to hand on. The stage has been reported by now, so a
    // callback told kLoginSignedIn cannot yet count on the reply having been handled.
    if (reply->response) services_->ProcessResponse(request.get(), reply.get());
}
