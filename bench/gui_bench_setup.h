// The set-up shared by the benchmarks that time a window: the toolkit started without an
// application loop (the benchmark pumps events itself) and, for those over a database made for
// the run, a temporary folder that goes at the end with the database in it, its dispatcher running.
//
// Threading: the main thread, around benchmark::RunSpecifiedBenchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/init.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "database/db_dispatch.h"
#include "database/live_db.h"

namespace bench {

// A new folder below /tmp named "<prefix>-XXXXXX", removed with everything in it at the end.
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The program's database made in a temporary folder, its dispatcher started; stopped and
// disconnected when this goes. ok() tells whether both started.
class BenchDatabase {
  public:
    BenchDatabase(const std::string& prefix, bool with_thumb_store) : folder_(prefix) {
        ok_ = !folder_.path().empty() && OpenDatabase(folder_.path(), with_thumb_store) == 1 && StartDBDispatchers();
    }
    ~BenchDatabase() {
        g_DBDispatch.Stop();
        g_LiveDB.Disconnect();
    }
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;
    bool ok() const { return ok_; }
    const std::string& folder() const { return folder_.path(); }

  private:
    TempFolder folder_;
    bool ok_ = false;
};

// Reads the benchmark's own options, then starts the toolkit with an application object
// whose loop never runs. Lives for the whole main().
class GuiBenchStart {
  public:
    GuiBenchStart(int* argc, char** argv) {
        benchmark::Initialize(argc, argv);
        wxApp::SetInstance(new wxApp());
        init_ = std::make_unique<wxInitializer>(*argc, argv);
    }
    bool ok() const { return init_->IsOk(); }

  private:
    std::unique_ptr<wxInitializer> init_;
};

}  // namespace bench
