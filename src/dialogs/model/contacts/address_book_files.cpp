/*
 * Reads a list of address book files into one map and keeps that list in a user setting as text
 * with one path a line. Each file passes a size test, is loaded whole and goes to the format
 * readers; a file that fails is logged and skipped, so the others still count. Split and join
 * convert between the setting's text and the list.
 */
#include "dialogs/model/contacts/address_book_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/live_option.h"
#include "core/log_window.h"
#include "dialogs/model/contacts/address_book_formats.h"

namespace dialogs::contacts {
namespace {

// The setting is this program's own addition: declared on first use (not in the shipped
// table), keeping a value the store already holds.
void DeclareSetting() {
    std::uint32_t type = 0;
    if (!g_userOptions.GetType(kAddressBookFilesSetting, &type))
        g_userOptions.RegisterString(kAddressBookFilesSetting, "Application", "", true);
}

}  // namespace

bool ReadAddressBookFiles(const std::vector<std::string>& files, services::AddressBookMap* out) {
    if (!out) return false;
    int stored = 0;
    for (const std::string& path : files) {
        if (path.empty()) continue;
        // The error_code form reports a missing file here instead of throwing, so one bad path
        // does not end the whole import.
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) {
            LogPrintf("The address book %s could not be read: %s\n", path.c_str(), ec.message().c_str());
            continue;
        }
        // Testing the size before opening keeps a huge file out of memory. A file of exactly
        // kMaxAddressBookBytes is still read.
        if (size > kMaxAddressBookBytes) {
            LogPrintf("The address book %s was not read: %llu bytes, more than the %zu allowed\n", path.c_str(),
                      static_cast<unsigned long long>(size), kMaxAddressBookBytes);
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        std::string bytes;
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The file may have grown since its size was taken.
        if (!in.good() && !in.eof()) {
            LogPrintf("The address book %s could not be read\n", path.c_str());
            continue;
        }
        if (bytes.size() > kMaxAddressBookBytes) {
            LogPrintf("The address book %s was not read: more than the %zu bytes allowed\n", path.c_str(),
                      kMaxAddressBookBytes);
            continue;
        }
        stored += ReadAddressBookBytes(path, bytes, out);
    }
    return stored > 0;
}

void RegisterAddressBookReader() { services::SetAddressBookReader(&ReadAddressBookFiles); }

std::vector<std::string> SplitAddressBookFiles(const std::string& text) {
    std::vector<std::string> files;
    std::size_t start = 0;
    // The <= lets the piece after the last line break be handled too. For "a\r\nb" the first pass
    // ends at 2 and drops the "\r", giving "a"; the second starts at 3 and gives "b"; start is
    // then 5, past the size of 4.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.push_back(std::move(line));
        start = end + 1;
    }
    return files;
}

std::string JoinAddressBookFiles(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) {
        if (f.empty() || f.find('\n') != std::string::npos) continue;  // a path with a line break cannot be kept
        if (!text.empty()) text += '\n';
        text += f;
    }
    return text;
}

std::vector<std::string> StoredAddressBookFiles() {
    // Reading and storing both declare the setting first, so either may be its first use.
    DeclareSetting();
    std::string text;
    if (!g_userOptions.GetString(kAddressBookFilesSetting, &text)) return {};
    return SplitAddressBookFiles(text);
}

void StoreAddressBookFiles(const std::vector<std::string>& files) {
    DeclareSetting();
    g_userOptions.SetString(kAddressBookFilesSetting, JoinAddressBookFiles(files));
}

}  // namespace dialogs::contacts
