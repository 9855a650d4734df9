// A started core pointed at a fresh service double (HTTPS on 127.0.0.1, trusted CA).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "net_test_support.h"
#include "service_double.h"
#include "test_support.h"

namespace nettest {

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service_ = std::make_unique<testsupport::ServiceDouble>(dir_.path());
        ASSERT_TRUE(service_->ok());
        StartCore(service_->CaFile());
    }
    void TearDown() override {
        if (TarvoNetCore::Instance()) {
            EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK);
        }
    }
    void StartCore(const std::string& ca_file) {
        ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK);
        core()->SetProperty("CertificatePath", ca_file);
        core()->SetProperty("Version", "1.5.0.7");
        core()->SetProperty("ServerURL", service_->ServerUrl());
        core()->SetProperty("NetworkDirectoryURL", service_->DirectoryUrl());
    }
    TarvoNetCore* core() { return TarvoNetCore::Instance(); }
    std::string Url(const std::string& path) { return service_->server().BaseUrl() + path; }

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ServiceDouble> service_;
    RecordingLog log_;
    RefusingEvents events_;
    NoContacts contacts_;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
inline int ClosedPort() { return testsupport::UnusedLoopbackPort(); }

// Starts the core's SOAP server on a free loopback port and answers that port (0 when none could
// be bound). A port found free may be taken by another process's outgoing connection before the
// server binds it; another free port is tried then.
inline int StartSoapServerOnFreePort(TarvoNetCore* core) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = ClosedPort();
        if (core->StartSoapServer(port) == TNC_OK) return port;
    }
    return 0;
}

}  // namespace nettest
