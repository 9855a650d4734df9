/*
 * Builds the identity request from the stored settings, hands requests to the network and counts
 * the answers. Each answer list goes through IsGoodServerAnswer, and its verdict is meant for
 * ProfileUpdateProgress::OnAnswer, which reports when the last step has ended.
 */
#include "dialogs/model/options/profile_update.h"

#include "core/arg_list.h"
#include "core/live_option.h"
#include "messages/srvmsg.h"
#include "messages/srvmsg_account.h"
#include "messages/srvmsg_network.h"
#include "services/net_sends.h"
#include "services/profiles.h"
#include "services/server/server_config.h"

namespace dialogs {

namespace {

std::string Text(CLiveOption& store, const char* name) {
    std::string value;
    store.GetString(name, &value);
    return value;
}

std::uint32_t Number(CLiveOption& store, const char* name) {
    std::uint32_t value = 0;
    store.GetInt(name, &value);
    return value;
}

class NetProfileUpdate : public IProfileUpdateNetwork {
  public:
    bool SendIdentity(std::unique_ptr<srvmsg::Message> request, CLiveEvent* event, std::intptr_t context) override {
        // release() gives up the request whether or not the send succeeds, so a caller has nothing
        // left to send again.
        return ::SendServerRequestAsync(request.release(), event, context);
    }
    bool SendProfile(CLiveEvent* event, std::intptr_t context) override {
        return ::SendServerRequestAsync(services::BuildSetProfile().release(), event, context);
    }
    bool UploadAvatar() override { return services::UploadAvatar(); }
};

}  // namespace

// Alias, e-mail and the other fields come from the store, so the pages must have saved before this
// runs. The new password is passed in because the store keeps the old one until the service
// accepts the change.
std::unique_ptr<srvmsg::Message> BuildIdentityUpdate(CLiveOption& store, const std::string& new_password) {
    auto identity = std::make_unique<srvmsg::UpdateNetworkIdentity>();
    identity->Version = Text(store, "Version");
    identity->Alias = Text(store, "ScreenName");
    identity->Email = Text(store, "EmailAddress");
    identity->Password = new_password.empty() ? Text(store, "Password") : new_password;
    identity->IPAddress = Text(store, "IPAddress");
    identity->HTTPPort = static_cast<int>(Number(store, "HTTPPort"));
    identity->PublicKey = Text(store, "PublicKey");
    identity->Speed = srvmsg::FormatSpeedCode(static_cast<int>(Number(store, "ConnectionSpeed")));
    identity->ISOLanguage = Text(store, "ISOLanguage");
    identity->ISOCountry = Text(store, "ISOCountry");
    identity->AcceptsAdultMaterial = Number(store, "ShowAdultContent") != 0;
    auto message = std::make_unique<srvmsg::Message>();
    message->request = std::make_unique<srvmsg::Request>();
    message->request->UpdateNetworkIdentity = std::move(identity);
    return message;
}

// The list needs at least three values, the third a srvmsg::Message pointer, as the cast checks
// nothing. A nonzero result fails without the reply being examined.
bool IsGoodServerAnswer(const ArgList& answer) {
    const int result = static_cast<int>(answer[0]);
    const auto* reply = reinterpret_cast<const srvmsg::Message*>(answer[2]);
    return result == 0 && services::CheckServerResponse(result, reply);
}

std::shared_ptr<IProfileUpdateNetwork> DefaultProfileUpdateNetwork() { return std::make_shared<NetProfileUpdate>(); }

// With two steps, a bad profile answer followed by a good identity answer returns false, then
// true, leaving both the error and the acceptance set. Later answers change nothing and return
// true again.
bool ProfileUpdateProgress::OnAnswer(bool good, bool identity_step) {
    if (Done()) return true;
    if (!good) error_ = true;
    if (identity_step && good) identity_accepted_ = true;
    ++finished_;
    return Done();
}

}  // namespace dialogs
