// The text a thumbnail view shows in its middle while a collection it shows has no items
// ("Searching...", "This album does not contain any pictures." and the like). Any part of
// the program sets it by firing the named event "UI_SET_COLLECTION_MESSAGE" with
// [the collection id, the text], both owned copies; the viewer keeps the latest text of each
// collection for as long as it lives.
//
// Threading: any thread (the event posts to the viewer's window).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace mainwnd {

inline constexpr const char* kSetCollectionMessageEvent = "UI_SET_COLLECTION_MESSAGE";

// Fires the event (when it exists) with the collection id and string-table text `string_id`.
void SetCollectionMessage(std::string_view collection_id, int string_id);

// The texts by collection id (the first 32 characters, compared without case).
class CollectionMessages {
  public:
    void Set(std::string_view collection_id, std::string text);
    // Null when no text was set for the collection.
    const std::string* Find(std::string_view collection_id) const;

  private:
    static std::string KeyOf(std::string_view collection_id);
    std::map<std::string, std::string> texts_;
};

}  // namespace mainwnd
