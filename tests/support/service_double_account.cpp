// The service double's answers to the requests of the account dialogs.
#include "service_double.h"
#include "service_double_detail.h"

namespace testsupport {

using namespace double_detail;

bool ServiceDouble::AnswerAccount(const HttpRequest& request, HttpResponse* response) {
    (void)request;
    (void)response;
    return false;
}

}  // namespace testsupport
