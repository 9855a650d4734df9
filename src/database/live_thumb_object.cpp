/*
 * Keeps a thumbnail's rendition behind a mutex, so threads can read, replace or drop it while
 * others hold the object, and counts the living objects in an atomic.
 */
#include "database/live_thumb_object.h"

#include <atomic>

namespace {
std::atomic<int> g_thumb_objects{0};
}

CLiveThumbObject::CLiveThumbObject(const GuidKey& key) : CLiveContainerObject(key) {
    ++g_thumb_objects;
}

CLiveThumbObject::~CLiveThumbObject() {
    --g_thumb_objects;
}

RenditionPtr CLiveThumbObject::GetRendition() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rendition_;
}

bool CLiveThumbObject::HasRendition() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rendition_ != nullptr;
}

void CLiveThumbObject::SetRendition(RenditionPtr rendition) {
    // Declared before the lock, so it is destroyed after the unlock; a costly release does not
    // hold up readers.
    RenditionPtr old;  // freed outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::move(rendition_);
    rendition_ = std::move(rendition);
}

void CLiveThumbObject::ReleaseData() {
    SetRendition(nullptr);
}

CLiveContainerObject* CLiveThumbObject::NewOfKind() const {
    auto* next = new CLiveThumbObject(GetKey());
    next->SetRendition(GetRendition());
    return next;
}

int CLiveThumbObject::GetInstanceCount() {
    return g_thumb_objects.load();
}

namespace database {

const CT_FileInfo* FileInfoOf(const CLiveObject* object) {
    // A null object or one of another kind makes the cast null, and the result is null too.
    if (auto* container = dynamic_cast<const CLiveContainerObject*>(object))
        return container->GetData<CT_FileInfo>();
    return nullptr;
}

}  // namespace database
