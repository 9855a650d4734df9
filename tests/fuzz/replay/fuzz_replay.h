// The replay of the fuzz targets' committed corpora (see tests/fuzz/CMakeLists.txt): each
// target's entry function, compiled without libFuzzer, is called as libFuzzer calls it on every
// file of its corpus folders, each in a buffer of its exact size. A target fails by aborting or
// by a sanitizer's report; either way the input it failed on is named on the error output.
// Included by the one test file of each replay program.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "replay/fuzz_targets.h"
#include "support/test_support.h"

namespace fuzzreplay {

// "fuzz replay: <target> failed on <file>", written when the process dies on an input.
inline char g_current[4096] = "";

inline void SayCurrent() {
    const ssize_t ignored = write(STDERR_FILENO, g_current, std::char_traits<char>::length(g_current));
    (void)ignored;
}

inline void DieOnCurrent(int signal) {
    SayCurrent();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

inline void WatchForDeath() {
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, DieOnCurrent);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(SayCurrent);
#endif
}

inline std::vector<std::filesystem::path> CorpusFiles(const Target& target) {
    std::vector<std::filesystem::path> files;
    for (const char* folder : target.corpora)
        for (const auto& entry :
             std::filesystem::directory_iterator(testsupport::FixturePath("../fuzz/") + folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

inline void PrintTo(const Target& target, std::ostream* out) {
    *out << target.name;
}

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryCommittedInputPasses) {
    const Target& target = GetParam();
    const std::vector<std::filesystem::path> files = CorpusFiles(target);
    ASSERT_FALSE(files.empty()) << target.name << ": no corpus";
    WatchForDeath();
    if (target.init) {
        char name[] = "fuzz-replay";
        char* args[] = {name, nullptr};
        int argc = 1;
        char** argv = args;
        ASSERT_EQ(target.init(&argc, &argv), 0) << target.name;
    }
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(in.bad()) << file;
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::snprintf(g_current, sizeof g_current, "fuzz replay: %s failed on %s\n", target.name,
                      file.c_str());
        EXPECT_EQ(target.entry(data.get(), bytes.size()), 0) << file;
    }
    g_current[0] = '\0';
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(Targets()),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace fuzzreplay
