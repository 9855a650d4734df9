// Fakes for the network tests: a log handler that records, an event handler that refuses
// every peer request, an empty contact database, and a fixture that starts and stops the core.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/net_core.h"

namespace nettest {

class RecordingLog : public ILogMessageHandler {
  public:
    void OnLogMessage(const char* text, int level) override {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.emplace_back(level, text);
    }
    std::vector<std::pair<int, std::string>> Lines() {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }
    bool Contains(int level, const std::string& text) {
        for (const auto& [l, t] : Lines()) {
            if (l == level && t.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::string All() {
        std::string all;
        for (const auto& line : Lines()) all += line.second + "\n";
        return all;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

class RefusingEvents : public ITarvoNetEventHandler {
  public:
    int OnPeerRequest(const std::string&, peermsg::Message*, int, peermsg::Message*) override { return 0; }
    void OnRouterError(int) override {}
    void OnLocalPeerFound(const std::string&, const std::string&, const std::string&) override {}
    int OnFileRequest(const std::string&, const std::string&, int, int, int, FileSourceInfo*) override {
        return TNC_Declined;
    }
    int OnAttachmentFailure(const std::string&, const std::string&, const std::string&, int) override {
        return 0;
    }
    int OpenSink(const peermsg::SoapImageAttachmentDescriptor&, CLiveDataSink**) override {
        return TNC_Declined;
    }
    int WriteSink(CLiveDataSink*, const void*, std::size_t) override { return 1; }
    int CloseSink(CLiveDataSink*, bool) override { return 1; }
    int ResetSink(CLiveDataSource*) override { return 0; }
    int ReadSource(CLiveDataSource*, void*, std::size_t*) override { return 1; }
    int CloseSource(CLiveDataSource*) override { return 1; }
};

class NoContacts : public ITarvoNetDatabase {
  public:
    int GetContactConnection(const std::string&, int, ContactConnectionInfo*) override {
        return TNC_NoRecord;
    }
    int UpdateContactConnection(const std::string&, int, const ContactConnectionInfo&) override {
        return TNC_NoRecord;
    }
    int GetScreenName(std::string* name) override {
        name->clear();
        return 0;
    }
};

// Starts the core in SetUp and stops it in TearDown.
class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK); }
    void TearDown() override { EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK); }
    TarvoNetCore* core() { return TarvoNetCore::Instance(); }

    RecordingLog log_;
    RefusingEvents events_;
    NoContacts contacts_;
};

}  // namespace nettest
