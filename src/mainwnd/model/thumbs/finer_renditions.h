// Larger renditions of a member's own pictures for one thumbnail view on a doubled screen.
// There a cell's picture is drawn at twice its size in device pixels, larger than the stored
// thumbnail: the view asks for a decode of the picture file at that size, draws the stored
// thumbnail until it arrives, and keeps it here, in its own memory only. What is stored as
// the thumbnail and what peers are sent stays as it is; contacts' pictures keep coming from
// the thumbnails their owners send.
//
// A picture has one size at a time (the view's style decides it): asking at another size
// forgets the one held. A picture whose file does not decode is not asked for again at that
// size. The least recently drawn renditions go first beyond the capacity.
//
// Threading: FinerRenditions on the view's thread only. FinerMailbox carries arrivals from
// the decoding thread to the view's: Put from any thread, Take on the view's; its lock is
// held only to move the list.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/picture_services.h"

namespace mainwnd {

// Whether a picture drawn `device_w` x `device_h` device pixels gains from a larger rendition
// than its thumbnail of `thumb_w` x `thumb_h`: drawn larger than the thumbnail, on a screen of
// more than one device pixel a pixel, and its file (`res_w` x `res_h`, 0 when unknown) larger
// than the thumbnail too.
bool WantsFinerRendition(int scale, int device_w, int device_h, int thumb_w, int thumb_h, int res_w, int res_h);

class FinerRenditions {
  public:
    explicit FinerRenditions(std::size_t capacity = 240) : capacity_(capacity) {}

    // The rendition made for the picture at w x h (unturned device pixels), or null; `ask`
    // (when given) is set when it is to be asked for now: not held, not on its way and not
    // failed at that size. The caller asks, then calls Asked.
    RenditionPtr Find(const std::string& guid, int w, int h, bool* ask);
    void Asked(const std::string& guid, int w, int h);
    // Whatever is held for the picture at any size (what a cell drawn now may show), or null.
    RenditionPtr Held(const std::string& guid) const;
    // A decode asked for has ended (`rendition` null: the file did not decode). False when
    // the picture is no longer wanted at that size (nothing is kept then).
    bool Arrived(const std::string& guid, int w, int h, RenditionPtr rendition);
    // Forgets a request that could not be posted (asked again on the next draw).
    void Unasked(const std::string& guid, int w, int h);
    void Clear();
    std::size_t GetCount() const { return made_.size(); }
    std::size_t GetBytesHeld() const;

  private:
    enum class State { kAsked, kMade, kFailed };
    struct Entry {
        int w = 0, h = 0;
        State state = State::kAsked;
        RenditionPtr rendition;
        std::list<std::string>::iterator lru;  // in made_ when kMade
    };
    void Unlist(Entry& e);
    std::size_t capacity_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> made_;  // front: the most recently drawn
};

// One finished decode on its way to the view.
struct FinerArrival {
    std::string guid;
    int w = 0, h = 0;
    RenditionPtr rendition;
};

class FinerMailbox {
  public:
    void Put(FinerArrival arrival) {
        std::lock_guard<std::mutex> lock(mutex_);
        arrivals_.push_back(std::move(arrival));
    }
    std::vector<FinerArrival> Take() {
        std::vector<FinerArrival> out;
        std::lock_guard<std::mutex> lock(mutex_);
        out.swap(arrivals_);
        return out;
    }

  private:
    std::mutex mutex_;
    std::vector<FinerArrival> arrivals_;
};

}  // namespace mainwnd
