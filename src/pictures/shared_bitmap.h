// A picture that a loader fills while a view shows it.
//
// The viewer's loader decodes into one of these pass by pass; the window side reads it on
// the UI thread, converting it to a window-system bitmap under the same lock, so no worker
// ever touches a window-system object and no reader sees a half-written pass. Owners hold
// it by std::shared_ptr: releasing the view drops a reference while a fetch may still hold
// another, so nothing leaks and nothing is freed under a writer.
//
// Threading: every member may be called from any thread; Read and Write hold the lock for
// the call of their function, which must not call back into the same object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "pictures/bitmap.h"

namespace pictures {

class SharedBitmap {
public:
    SharedBitmap() = default;
    explicit SharedBitmap(Bitmap bitmap) : bitmap_(std::move(bitmap)) {}
    SharedBitmap(const SharedBitmap&) = delete;
    SharedBitmap& operator=(const SharedBitmap&) = delete;

    // Runs fn on the pixels under the lock and counts a new generation.
    void Write(const std::function<void(Bitmap&)>& fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        fn(bitmap_);
        ++generation_;
    }
    // Replaces the pixels with a finished pass.
    void Replace(Bitmap bitmap) {
        std::lock_guard<std::mutex> lock(mutex_);
        bitmap_ = std::move(bitmap);
        ++generation_;
    }
    // Runs fn on the pixels under the lock; fn must not keep pointers into them.
    void Read(const std::function<void(const Bitmap&)>& fn) const {
        std::lock_guard<std::mutex> lock(mutex_);
        fn(bitmap_);
    }
    // Counts the writes; a reader that remembers it knows when to convert again.
    std::uint64_t Generation() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return generation_;
    }
    void Size(int* width, int* height) const {
        std::lock_guard<std::mutex> lock(mutex_);
        *width = bitmap_.width;
        *height = bitmap_.height;
    }

private:
    mutable std::mutex mutex_;
    Bitmap bitmap_;
    std::uint64_t generation_ = 0;
};

using SharedBitmapPtr = std::shared_ptr<SharedBitmap>;

}  // namespace pictures
