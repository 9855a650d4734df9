// Fakes for the network tests: a log handler that records, the core's refusing handlers under
// short names, and a fixture that starts and stops the core.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/net_core.h"
#include "net/refusing_handlers.h"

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

using RefusingEvents = RefusingEventHandler;
using NoContacts = NoContactDatabase;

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
