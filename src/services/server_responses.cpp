/*
 * Takes queued answers off a live event and turns them into changes to user options, host state,
 * pending actions and roster items. Run pops an answer, HandleAnswer separates failures from
 * complete answers, and ProcessResponse picks one branch by the part of the reply that is filled
 * in. ProcessResponse applies nothing unless running_ is set, so Start has to come first.
 * Searches, peer identities, profiles and avatars are not applied here but passed on to the host's
 * ForwardResponse.
 */
#include "services/server_responses.h"

#include <cstdio>
#include <filesystem>

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/os_thread_name.h"
#include "core/string_table.h"
#include "platform/xdg.h"
#include "services/inbox_items.h"

namespace services {
namespace {

// The event posts under the first number and Stop under the second, which is how Run tells an
// answer from the order to quit on the same queue.
constexpr unsigned kAnswerMsg = 1;
constexpr unsigned kQuitMsg = 2;

}  // namespace

// The result is appended to the packages folder, so it must stay a single path component: an
// address ending in "/rosters/cats.pkg" gives "cats.pkg", while one ending in "/" gives "" and the
// entry is skipped.
std::string RosterFileName(const std::string& url) {
    if (!IsWebAddress(url)) return "";
    std::size_t slash = url.rfind('/');
    if (slash == std::string::npos) return "";
    std::string name = url.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "";
    for (char c : name) {
        // Without the unsigned cast, bytes of 0x80 and above would be negative where char is
        // signed, and UTF-8 names would be refused as control characters.
        auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || byte < 0x20 || byte == 0x7F) return "";
    }
    return name;
}

CServerResponseHandler::CServerResponseHandler(IServerResponseHost* host, std::string packages_folder)
    : host_(host), packages_folder_(std::move(packages_folder)), pending_(host) {
    // A notification may ask for a fresh roster. The inner callback only sends the request; the
    // roster itself arrives later as an ordinary answer and ends in ApplyRoster.
    pending_.SetNotificationRunner([this](const srvnotify::Action& body, const std::string& text) {
        DispatchNotification(body, text, [this] { RequestPrePopulatedRoster(); });
    });
}

CServerResponseHandler::~CServerResponseHandler() { Stop(); }

bool CServerResponseHandler::Start() {
    if (running_.load()) return true;
    event_ = GetLiveEventRegistry()->GetOrCreate(nullptr, "CServerResponseHandler::m_pEvNotify");
    // The queue is subscribed and running_ set before the thread starts, because ProcessResponse
    // drops whatever reaches it while the flag is false.
    event_->SubscribeQueue(&queue_, kAnswerMsg, 0);
    running_.store(true);
    worker_ = std::thread([this] { Run(); });
    return true;
}

void CServerResponseHandler::Stop() {
    if (!running_.load()) return;
    queue_.PostEmpty(kQuitMsg);
    // The join comes before the flag is cleared, so an answer already being applied is finished
    // normally, and the worker no longer uses the queue when it is unsubscribed.
    if (worker_.joinable()) worker_.join();
    event_->UnsubscribeQueue(&queue_);
    running_.store(false);
}

void CServerResponseHandler::Run() {
    core::SetCurrentThreadName("ServerResponses");
    for (;;) {
        unsigned msg = 0;
        ArgList item;
        if (!queue_.Wait(&msg, &item, CLiveListenerQueue::kInfinite)) continue;
        if (msg == kQuitMsg) return;
        if (msg != kAnswerMsg) continue;
        // The queue item holds only the event and the number PopArgList needs; the answer itself
        // stays with the event until popped here.
        auto* event = reinterpret_cast<CLiveEvent*>(item[0]);
        // This reference keeps the answer's documents alive during HandleAnswer, which gets plain
        // pointers and must not keep them past the call.
        ArgListRef answer(event ? event->PopArgList(static_cast<int>(item[1])) : nullptr);
        if (!answer) continue;
        try {
            HandleAnswer(static_cast<int>((*answer)[0]), reinterpret_cast<const srvmsg::Message*>((*answer)[1]),
                         reinterpret_cast<const srvmsg::Message*>((*answer)[2]), (*answer)[3]);
        } catch (const std::exception& e) {
            LogPrintf("A server answer could not be applied: %s\n", e.what());
        }
    }
}

void CServerResponseHandler::HandleAnswer(int result, const srvmsg::Message* request, const srvmsg::Message* reply,
                                          std::intptr_t context) {
    // Both the wrapping messages and their inner documents are checked, since ProcessResponse
    // takes references and cannot test for null.
    if (result != 0 || !reply || !reply->response || !request || !request->request) {
        LogPrintf("TNC_Err: %d - An error occured communicating with the server.\n", result);
        if (request && request->request && request->request->PublicSearch && context && host_) {
            // The search window shows its own message; the host knows it.
            srvmsg::Response empty;
            host_->ForwardResponse(*request->request, empty, context);
        }
        return;
    }
    ProcessResponse(*request->request, *reply->response, context);
}

void CServerResponseHandler::ProcessResponse(const srvmsg::Request& request, const srvmsg::Response& reply,
                                             std::intptr_t context) {
    // The first filled part decides and the rest are ignored. The empty branches below accept a
    // reply that needs no action.
    if (!running_.load() || reply.CreateAccountResponse) return;
    if (reply.ClientLoginResponse) {
        ApplySignIn(request, *reply.ClientLoginResponse);
    } else if (reply.ClientLogoffResponse) {
    } else if (reply.GetPendingActionsResponse) {
        pending_.Process(reply.GetPendingActionsResponse->Action);
    } else if (reply.GetPrePopulatedRosterResponse) {
        ApplyRoster(*reply.GetPrePopulatedRosterResponse);
    } else if (reply.FindPeerResponse) {
    } else if (reply.GetPeerNetworkIdentityResponse) {
        if (host_) host_->ForwardResponse(request, reply, context);
    } else if (reply.UpdateNetworkIdentityResponse) {
        ApplyIdentityUpdate(request);
    } else if (reply.GetServerStatsResponse) {
    } else if (reply.PurgeActionsResponse) {
        // The purged actions are read from the request that asked for the purge, not from the
        // reply.
        if (request.PurgeActions) pending_.OnPurged(*request.PurgeActions);
    } else if (reply.PublicShareFileNotifyResponse) {
    } else if (reply.PublicSearchResponse) {
        if (host_) host_->ForwardResponse(request, reply, context);
    } else if (reply.GeneralErrorResponse) {
        ApplyGeneralError(reply);
        // A search refused with a general error is also forwarded, so its window gets an outcome
        // as well as the general handling.
        if (request.PublicSearch && host_) host_->ForwardResponse(request, reply, context);
    } else if (reply.ClaimCouponResponse) {
    } else if (reply.GetPeerProfileResponse || reply.GetPeerAvatarListResponse) {
        if (host_) host_->ForwardResponse(request, reply, context);
    }
}

void CServerResponseHandler::ApplySignIn(const srvmsg::Request& request, const srvmsg::ClientLoginResponse& answer) {
    g_userOptions.SetString("ClientGUID", answer.ClientGUID);
    if (host_) {
        host_->SetMyOnlineStatus("0001");
        host_->ConnectToRouter(answer.RouterHostname, answer.RouterPort);
        host_->SetNetProperty("ClientGUID", answer.ClientGUID);
        host_->SetNetProperty("Username", request.ClientLogin ? request.ClientLogin->Username : "");
        host_->SetNetProperty("IsFirewalled", answer.IsFirewalled ? "1" : "0");
    }
    g_userOptions.SetInt("IsFirewalled", answer.IsFirewalled ? 1 : 0);
    // Actions delivered with the sign-in run last, once the client's identity, online status and
    // router connection have been passed on.
    pending_.Process(answer.Action);
}

void CServerResponseHandler::ApplyIdentityUpdate(const srvmsg::Request& request) {
    // The new values come from the request, and are stored only now that the service has answered
    // the update.
    if (!request.UpdateNetworkIdentity) return;
    g_userOptions.SetString("ScreenName", request.UpdateNetworkIdentity->Alias);
    g_userOptions.SetString("Password", request.UpdateNetworkIdentity->Password);
    g_userOptions.SetString("EmailAddress", request.UpdateNetworkIdentity->Email);
    g_userOptions.Flush();
}

bool CServerResponseHandler::RequestPrePopulatedRoster() {
    if (!host_) return false;
    auto request = std::make_unique<srvmsg::Request>();
    request->GetPrePopulatedRoster = std::make_unique<srvmsg::GetPrePopulatedRoster>();
    g_userOptions.GetString("ISOLanguage", &request->GetPrePopulatedRoster->ISOLanguage);
    return host_->SendServerRequest(std::move(request));
}

void CServerResponseHandler::ApplyRoster(const srvmsg::GetPrePopulatedRosterResponse& roster) {
    if (!host_) return;
    // Clearing comes first, so if the folder cannot be made the old roster is gone and the new one
    // stays empty.
    host_->ClearRoster();
    if (!platform::MakeDirs(packages_folder_, 0700)) {
        LogPrintf("The folder %s could not be made.\n", packages_folder_.c_str());
        return;
    }
    for (const srvmsg::RosterItem& item : roster.RosterItem) {
        for (const srvmsg::RosterSubItem& sub : item.RosterSubItem) {
            const std::string name = RosterFileName(sub.ImageData);
            if (name.empty()) {
                LogPrintf("Roster entry \"%s\" skipped: its address is not a plain http or https file.\n",
                          sub.Name.c_str());
                continue;
            }
            const std::string path = packages_folder_ + "/" + name;
            std::error_code ec;
            // A file already present under that name is used without a download. The error_code
            // overloads report failure through ec instead of throwing, which would abandon the
            // remaining entries.
            if (!std::filesystem::exists(path, ec) && !host_->DownloadRosterFile(sub.ImageData, path)) {
                std::filesystem::remove(path, ec);
            }
            // Checked again after the download, so a failed entry, or a folder bearing that name,
            // adds no item.
            if (std::filesystem::is_regular_file(path, ec)) host_->AddRosterItem(sub.Name, sub.IsDefault, path);
        }
    }
}

void CServerResponseHandler::ApplyGeneralError(const srvmsg::Response& reply) {
    LogPrintf("General Error from Server...\n");
    if (!host_ || !host_->IsOnline()) return;
    // Only the first error in the list is considered.
    if (!reply.ACK || reply.ACK->Error.empty()) return;
    const srvmsg::Error& first = reply.ACK->Error.front();
    const std::string description = first.ErrorDescription.value_or("");
    LogPrintf("   Code: %d  Err: %s\n", first.ErrorCode, description.empty() ? "(empty)" : description.c_str());
    if (first.ErrorCode != 1000 && first.ErrorCode != 9999) return;
    // Code 9999 shows the service's own description, and falls back to string 6217 when that is
    // empty; code 1000 always shows string 6217. Other codes have returned above with only a log
    // line.
    std::string text = first.ErrorCode == 9999 ? description : "";
    // The status changes before the event fires, so listeners already find the user set to "0000".
    host_->SetMyOnlineStatus("0000");
    if (text.empty()) text = LoadTarvoString(6217);
    ArgList list;
    list.Push(static_cast<std::intptr_t>(first.ErrorCode));
    list.PushOwnedText(text);
    core::FireNamedEvent("CO_SERVER_MESSAGE_FAIL", list);
}

}  // namespace services
