#include "core/registered_messages.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/ascii.h"

namespace core {
namespace {

struct MessageTable {
    std::mutex mutex;  // guards ids and next
    std::map<std::string, unsigned, std::less<>> ids;
    unsigned next = kFirstRegisteredMessage;
};

MessageTable& Table() {
    static MessageTable table;
    return table;
}

// One character of the user-name pattern [a-zA-Z0-9._-], by character code as the
// pattern's ranges are.
bool IsUserNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

unsigned RegisterMessage(std::string_view name) {
    if (name.empty()) return 0;
    MessageTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.ids.find(name);
    if (it != table.ids.end()) return it->second;
    if (table.next > kLastRegisteredMessage) return 0;
    unsigned id = table.next++;
    table.ids.emplace(std::string(name), id);
    return id;
}

void RegisterAllMessages() {
    for (const char* name : kSharedMessageNames) RegisterMessage(name);
    for (const char* name : kControlNotificationNames) RegisterMessage(name);
    for (const char* name : kSingleMessageNames) RegisterMessage(name);
}

bool IsBuiltInAlbumGuid(std::string_view album_id) {
    return platform::EqualsNoCase(album_id, PublicPicturesAlbumGuid) ||
           platform::EqualsNoCase(album_id, PrivatePicturesAlbumGuid);
}

bool MatchesUserNamePattern(std::string_view text) {
    // Checked by hand: a regular expression object here costs a compile at start-up and,
    // with GCC 12's optimiser and the sanitisers, false "may be used uninitialised" reports
    // from inside the library.
    if (text.size() < 3) return false;
    for (char c : text) {
        if (!IsUserNameChar(c)) return false;
    }
    return true;
}

}  // namespace core
