#include "mainwnd/model/thumbs/collection_message.h"

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/string_table.h"
#include "platform/ascii.h"

namespace mainwnd {

void SetCollectionMessage(std::string_view collection_id, int string_id) {
    CLiveEvent* event = GetLiveEventRegistry()->Find(kSetCollectionMessageEvent);
    if (!event) return;
    const char* text = LoadTarvoString(string_id);
    ArgList list;
    list.PushOwnedText(collection_id.substr(0, 32));
    list.PushOwnedText(text ? text : "");
    event->Fire(list);
}

std::string CollectionMessages::KeyOf(std::string_view collection_id) {
    return platform::AsciiUpper(collection_id.substr(0, 32));
}

void CollectionMessages::Set(std::string_view collection_id, std::string text) {
    texts_[KeyOf(collection_id)] = std::move(text);
}

const std::string* CollectionMessages::Find(std::string_view collection_id) const {
    auto it = texts_.find(KeyOf(collection_id));
    return it == texts_.end() ? nullptr : &it->second;
}

}  // namespace mainwnd
