// The network core as the program starts it, for tests and benchmarks that drive the program's
// own handler objects (its peer server's requests reach the real services and database).
//
// Threading: the caller's thread; TarvoNetCore::Shutdown ends it.
#pragma once

#include <string>

#include "net/net_core.h"
#include "net/net_result.h"
#include "services/peer/inbound_handlers.h"
#include "support/service_double.h"
#include "support/test_support.h"

namespace testsupport {

// Starts the core with the program's handler objects, pointed at `service` under the client id
// `own_id`, its documents freed by their answers' argument lists as in the program, and its peer
// server on a free loopback port: that port, or 0 when the core or the server did not start.
inline int StartProgramCore(const ServiceDouble& service, const std::string& own_id) {
    if (TarvoNetCore::Startup(&GetTarvoNetEventHandler(), &GetTarvoDatabase(), &GetTarvoLogHandler()) != TNC_OK)
        return 0;
    TarvoNetCore* core = TarvoNetCore::Instance();
    core->SetProperty("CertificatePath", service.CaFile());
    core->SetProperty("Version", "1.5.0.7");
    core->SetProperty("ServerURL", service.ServerUrl());
    core->SetProperty("ClientGUID", own_id);
    core->SetIntProperty("DeleteRequestResponseObjectPolicy", 0);
    // A port found free may be taken by another process before the server binds it.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = UnusedLoopbackPort();
        if (core->StartSoapServer(port) == TNC_OK) return port;
    }
    return 0;
}

}  // namespace testsupport
