// An update package and its signature, made with a key of the test's own, served by a loopback
// HTTPS server that the network core trusts; TMPDIR points into a folder of the test, so that
// every package the code keeps can be found there. Shared by the update download tests and the
// update dialog's GUI tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "https_test_server.h"
#include "net/crypto.h"
#include "net/net_test_support.h"
#include "test_support.h"

namespace update_test {

class SignedUpdateTest : public nettest::CoreTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(GenerateKeyPair(1024, &private_key_, &public_key_));
        package_ = std::string(256 * 1024, 'p');
        ASSERT_TRUE(RsaSignText(private_key_, package_, &signature_));
        setenv("TMPDIR", tmp_.path().c_str(), 1);
        server_ = std::make_unique<testsupport::HttpsTestServer>(certs_.path(), [this](const testsupport::HttpRequest& r) {
            testsupport::HttpResponse out;
            if (r.target == "/pkg/tarvo-setup.deb") {
                out.body = served_package_.empty() ? package_ : served_package_;
                out.delay_ms = delay_ms_;
            } else if (r.target == "/pkg/tarvo-setup.deb.sig" && !signature_missing_) {
                out.body = served_signature_.empty() ? signature_ : served_signature_;
            } else {
                out.status = 404;
            }
            return out;
        });
        ASSERT_TRUE(server_->ok());
        CoreTest::SetUp();
        core()->SetProperty("CertificatePath", server_->CaFile());
    }
    void TearDown() override {
        CoreTest::TearDown();
        server_.reset();
        unsetenv("TMPDIR");
    }
    std::string Url() const { return server_->BaseUrl() + "/pkg/tarvo-setup.deb"; }

    testsupport::TempDir certs_, tmp_;
    std::unique_ptr<testsupport::HttpsTestServer> server_;
    std::string private_key_, public_key_, package_, signature_;
    // What is served instead of the package or its signature, when not empty.
    std::string served_package_, served_signature_;
    bool signature_missing_ = false;
    int delay_ms_ = 0;  // before the package's answer
};

}  // namespace update_test
