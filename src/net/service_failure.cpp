/*
 * Turns the outcome of a service exchange into one process-wide record under a mutex. Recording
 * replaces the previous outcome, so a reader sees just the latest one, and a good exchange leaves
 * the record empty.
 */
#include "net/service_failure.h"

#include <curl/curl.h>

#include <cerrno>
#include <mutex>

#include "net/net_addresses.h"

namespace net {
namespace {

std::mutex g_mutex;
ServiceFailure g_last;  // guarded by g_mutex

ServiceFailure::Cause CauseOf(int code, long os_errno) {
    using Cause = ServiceFailure::Cause;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Cause::kNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            // The errno matters for this code alone: ECONNREFUSED gives kRefused, while another
            // value, 0 included, gives kUnreachable.
            return os_errno == ECONNREFUSED ? Cause::kRefused : Cause::kUnreachable;
        case CURLE_OPERATION_TIMEDOUT:
            return Cause::kTimedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return Cause::kCertificate;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
            return Cause::kSecureChannel;
        default:
            return Cause::kOther;
    }
}

}  // namespace

void RecordServiceExchange(const std::string& url, int transfer_code, long os_errno, long http_status) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Exactly 200 counts as good; a completed transfer with 204 or 503 is recorded as kHttpStatus.
    if (transfer_code == CURLE_OK && http_status == 200) {
        g_last = ServiceFailure();
        return;
    }
    g_last.host = UrlAuthority(url);
    // A failed transfer stores 0, whatever status was passed in. All three fields are assigned, so
    // nothing of an older failure remains.
    g_last.http_status = transfer_code == CURLE_OK ? http_status : 0;
    g_last.cause = transfer_code == CURLE_OK ? ServiceFailure::Cause::kHttpStatus : CauseOf(transfer_code, os_errno);
}

void RecordServiceFailure(const std::string& url, ServiceFailure::Cause cause) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Resets first, so an earlier failure's http_status, say 503, does not stay beside the new
    // cause.
    g_last = ServiceFailure();
    g_last.host = UrlAuthority(url);
    g_last.cause = cause;
}

ServiceFailure LastServiceFailure() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The copy is made before the lock is released, so its fields belong to one outcome.
    return g_last;
}

void ClearServiceFailure() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_last = ServiceFailure();
}

}  // namespace net
