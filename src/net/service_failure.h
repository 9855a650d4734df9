// What went wrong in the last failed exchange with the central service, so that a message can
// name the server and the cause (its name not resolved, the connection refused, its certificate
// not verified...) where the result code alone says only "communication failure".
//
// The service posts record here (HttpPostXml); a good exchange clears the record. One record
// for the process: at the times it is read (account creation, sign-in) one request is on its
// way at a time.
//
// Threading: any thread; the record is guarded by its own lock.
#pragma once

#include <string>

namespace net {

struct ServiceFailure {
    enum class Cause {
        kNone,             // no failure recorded
        kNameNotResolved,  // the host name does not resolve
        kRefused,          // nothing listens at the address
        kUnreachable,      // no route, or the connection could not be made for another reason
        kTimedOut,         // no answer in time
        kCertificate,      // the server's certificate was not verified
        kSecureChannel,    // the secure connection could not be set up
        kNotSecureAddress, // the address is not https: nothing was sent
        kHttpStatus,       // the server answered with another status than 200
        kOther,
    };
    Cause cause = Cause::kNone;
    std::string host;      // "host" or "host:port" of the address (UrlAuthority)
    long http_status = 0;  // kHttpStatus
};

// Records a failure of an exchange with `url`: the transfer library's result code (0 when the
// transfer worked), the connect call's errno and the HTTP status. A good exchange (code 0 and
// status 200) clears the record.
void RecordServiceExchange(const std::string& url, int transfer_code, long os_errno, long http_status);
void RecordServiceFailure(const std::string& url, ServiceFailure::Cause cause);
ServiceFailure LastServiceFailure();
void ClearServiceFailure();

}  // namespace net
