#include "net/http_pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "messages/srvmsg.h"
#include "messages/xml_binding.h"
#include "net/http_internal.h"
#include "net/net_addresses.h"
#include "net/service_failure.h"

namespace {

std::atomic<int> g_stall_seconds{45};
std::atomic<std::size_t> g_reply_limit{0};  // 0: kMaxXmlDocumentBytes
// A post's whole exchange may take this many stall times.
constexpr long kPostStallsInTotal = 4;

// Progress of every transfer passes here: a stopping pool aborts it, and a transfer that
// reports progress is told the figures and asked whether it was cancelled.
int OnTransferInfo(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* handle = static_cast<HttpHandle*>(data);
    if (handle->pool->IsStopping()) return 1;
    if (IDownloadProgressCallback* progress = handle->progress) {
        if (handle->upload) {
            progress->OnProgress(ulnow, ultotal);
        } else {
            progress->OnProgress(dlnow, dltotal);
        }
        if (progress->IsCancelled()) return 1;
    }
    return 0;
}

size_t AppendToReply(char* data, size_t size, size_t count, void* user) {
    return static_cast<ReplyBuffer*>(user)->Append(data, size * count);
}

}  // namespace

void TEST_SetHttpStallSeconds(int seconds) {
    g_stall_seconds = seconds;
}

void TEST_SetServiceReplyLimit(std::size_t bytes) {
    g_reply_limit = bytes;
}

std::size_t ServiceReplyLimit() {
    const std::size_t limit = g_reply_limit.load();
    // A reply the reader would refuse anyway is not worth holding.
    return limit ? limit : kMaxXmlDocumentBytes;
}

std::size_t ReplyBuffer::Append(const void* data, std::size_t length) {
    if (length > limit - text.size()) {
        refused = true;
        return 0;
    }
    // Grown by doubling as usual, but never reserved past the limit.
    if (text.size() + length > text.capacity()) {
        text.reserve(std::min(limit, std::max(text.size() + length, text.capacity() * 2)));
    }
    text.append(static_cast<const char*>(data), length);
    return length;
}

void LimitReplySize(CURL* curl, std::size_t limit) {
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
}

struct ServerConnectionPool::Share {
    CURLSH* share = nullptr;
    // Serialises the share object (cookies, resolved names) across transfers.
    std::mutex lock;
};

namespace {

void LockShare(CURL*, curl_lock_data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)->lock();
}
void UnlockShare(CURL*, curl_lock_data, void* user) {
    static_cast<std::mutex*>(user)->unlock();
}

}  // namespace

bool HttpLibraryStartup() {
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}
void HttpLibraryCleanup() {
    curl_global_cleanup();
}

std::unique_ptr<ServerConnectionPool> ServerConnectionPool::Create() {
    std::unique_ptr<ServerConnectionPool> pool(new ServerConnectionPool());
    pool->share_ = std::make_unique<Share>();
    CURLSH* share = curl_share_init();
    if (!share) return nullptr;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, &pool->share_->lock);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    pool->share_->share = share;
    return pool;
}

ServerConnectionPool::~ServerConnectionPool() {
    Shutdown();
}

bool ServerConnectionPool::IsStopping() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stopping_;
}

int ServerConnectionPool::OutstandingCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return outstanding_;
}

HttpHandle* ServerConnectionPool::Acquire() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_ || !share_ || !share_->share) return nullptr;
    if (!idle_.empty()) {
        HttpHandle* handle = idle_.back();
        idle_.pop_back();
        ++outstanding_;
        return handle;
    }
    if (!configured_) {
        std::string version, ca_path;
        if (TarvoNetCore* core = TarvoNetCore::Instance()) {
            core->GetProperty("Version", &version, true);
            core->GetProperty("CertificatePath", &ca_path, false);
        }
        user_agent_ = ("Tarvo/" + version).substr(0, 255);
        // A bundle beside the program wins when it is there; otherwise the system's store.
        if (!ca_path.empty() && access(ca_path.c_str(), R_OK) == 0) ca_path_ = ca_path;
        configured_ = true;
    }
    CURL* curl = curl_easy_init();
    if (!curl) return nullptr;
    auto* handle = new HttpHandle;
    handle->curl = curl;
    handle->pool = this;
    const long stall = g_stall_seconds.load();
    curl_easy_setopt(curl, CURLOPT_SHARE, share_->share);
    // The service keeps a signed-in session by a cookie: every connection of the pool sends what
    // any of them received (the shared store alone does not switch cookies on; the empty file
    // name does, reading nothing from disk and writing nothing back).
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    if (!ca_path_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_path_.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
    // The service packs with gzip at most; offering more decoders only widens what a hostile
    // reply can make the client unpack.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    // Redirects are off unless a request turns them on (only GET does).
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxGetRedirects);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, stall);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, handle);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    ++outstanding_;
    return handle;
}

void ServerConnectionPool::Release(HttpHandle* handle) {
    if (!handle) return;
    CURL* curl = handle->curl;
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, -1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
    handle->progress = nullptr;
    handle->upload = false;
    std::lock_guard<std::mutex> hold(mutex_);
    --outstanding_;
    idle_.push_back(handle);
    returned_.notify_all();
}

void ServerConnectionPool::Shutdown() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!share_) return;
    NetLog(kLogInfo, "Shutting down server connection pool (%d outstanding connections)", outstanding_);
    // Running transfers see the flag at their next progress call and end with TNC_Aborted.
    stopping_ = true;
    returned_.wait(hold, [this] { return outstanding_ == 0; });
    for (HttpHandle* handle : idle_) {
        curl_easy_setopt(handle->curl, CURLOPT_SHARE, nullptr);
        curl_easy_cleanup(handle->curl);
        delete handle;
    }
    idle_.clear();
    if (share_->share) {
        curl_share_setopt(share_->share, CURLSHOPT_UNSHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share_->share, CURLSHOPT_UNSHARE, CURL_LOCK_DATA_DNS);
        curl_share_cleanup(share_->share);
    }
    share_.reset();
}

int MapCurlResult(int curl_result) {
    if (curl_result == CURLE_OK) return TNC_OK;
    int code = TNC_Error;
    switch (curl_result) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_HTTP_POST_ERROR:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_INTERFACE_FAILED:
        case CURLE_SEND_ERROR:
            code = TNC_CommFailure;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            code = TNC_Aborted;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:  // 60, once CURLE_SSL_CACERT
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            code = TNC_SecurityError;
            break;
        default:
            break;
    }
    NetLog(kLogInfo, "Server Error: %d (CURLE: %d)\n", code, curl_result);
    return code;
}

int HttpPostXml(const std::string& url, const std::string& body, std::string* reply) {
    // Every post carries a secret (the password, a ticket, a session): never in clear, whatever
    // the settings say the address is.
    if (!IsHttpsUrl(url)) {
        NetLog(kLogError, "The service address is not https; the request was not sent.");
        net::RecordServiceFailure(url, net::ServiceFailure::Cause::kNotSecureAddress);
        return TNC_SecurityError;
    }
    TarvoNetCore* core = TarvoNetCore::Instance();
    ServerConnectionPool* pool = core ? core->GetHttpPool() : nullptr;
    HttpHandle* handle = pool ? pool->Acquire() : nullptr;
    if (!handle) return TNC_Error;
    ReplyBuffer received(ServiceReplyLimit());
    CURL* curl = handle->curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    LimitReplySize(curl, received.limit);
    // The stall time alone would not end a reply dripped a byte every few hundred
    // milliseconds; a post's reply is a document, not a stream, so it also gets a total time.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(g_stall_seconds.load()) * kPostStallsInTotal);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    const CURLcode code = curl_easy_perform(curl);
    if (received.refused || code == CURLE_FILESIZE_EXCEEDED) {
        NetLog(kLogWarning, "Server reply refused: longer than %zu bytes.", received.limit);
    }
    int result = MapCurlResult(code);
    long status = 0;
    long os_errno = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
    net::RecordServiceExchange(url, code, os_errno, status);
    if (result == TNC_OK) {
        *reply = std::move(received.text);
        if (status != 200) {
            // The body is not logged: replies of the service may carry tickets and tokens. A
            // redirect lands here too: following it would resend the body elsewhere.
            NetLog(kLogInfo, "Server error %ld:\n    (%zu bytes)\n", status, reply->size());
            result = TNC_ServerError;
        }
    }
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    pool->Release(handle);
    return result;
}

int PostServerMessage(const std::string& url, const srvmsg::Message& request, srvmsg::Message* reply) {
    std::string text, err;
    if (!SerializeToString(request, &text, &err)) {
        NetLog(kLogError, "Error occured processing server response:\n%s\n%s\n", "", err.c_str());
        return TNC_SerializationError;
    }
    std::string reply_text;
    const int result = HttpPostXml(url, text, &reply_text);
    if (result != TNC_OK) return result;
    if (!ParseFromString(reply_text, *reply, &err)) {
        NetLog(kLogError, "Error occured processing server response:\n(%zu bytes)\n%s\n", reply_text.size(),
               err.c_str());
        return TNC_SerializationError;
    }
    return TNC_OK;
}

bool IsGoodServerReply(int result, const srvmsg::Message& reply) {
    if (result != TNC_OK || !reply.response) return false;
    if (reply.response->GeneralErrorResponse) return false;
    return !(reply.response->ACK && !reply.response->ACK->Error.empty());
}

bool GetServerErrorCode(const srvmsg::Message& reply, int* code) {
    if (!reply.response || !reply.response->ACK || reply.response->ACK->Error.empty()) return false;
    *code = reply.response->ACK->Error.front().ErrorCode;
    return true;
}

std::string GetServerURL() {
    std::string url;
    if (TarvoNetCore* core = TarvoNetCore::Instance()) core->GetProperty("ServerURL", &url, true);
    return url;
}

ServerRequestWorkItem::ServerRequestWorkItem(srvmsg::Message* request, IServerRequestEventHandler* handler)
    : request_(request), handler_(handler) {}

ServerRequestWorkItem::~ServerRequestWorkItem() {
    delete handler_;
}

bool ServerRequestWorkItem::Run() {
    const std::string url = GetServerURL();
    auto* reply = new srvmsg::Message();
    int result = request_ ? PostServerMessage(url, *request_, reply) : TNC_InvalidParameter;
    Finish(result, reply);
    return true;
}

void ServerRequestWorkItem::Abandon() {
    Finish(TNC_Aborted, nullptr);
}

void ServerRequestWorkItem::Finish(int result, srvmsg::Message* reply) {
    if (result != TNC_OK) {
        delete reply;  // nobody received it
        reply = nullptr;
        if (handler_) handler_->OnServerError(request_, result);
    } else if (handler_) {
        handler_->OnServerResponse(request_, reply);
    }
    int policy = 1;
    if (TarvoNetCore* core = TarvoNetCore::Instance()) {
        core->GetIntProperty("DeleteRequestResponseObjectPolicy", &policy, true);
    }
    if (policy != 0 || !handler_) {
        delete request_;
        delete reply;
    }
    request_ = nullptr;
}
