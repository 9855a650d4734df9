/*
 * Draws the cells of the thumbnail views: picture or placeholder, shadow, selection frame, focus
 * and label, plus the text blocks of album and detail rows. A usual draw fetches the live object
 * of an item, finds its rendition on the object or in the cache or queues a request for it, then
 * runs Render over state_, which RenderWith fills and empties around the call. Pixels come from a
 * shared bitmap cache with a worker that can decode ahead; the worker meets the drawing thread in
 * two lists under a mutex, while the cached entries belong to the drawing thread alone. A second
 * shared cache keeps whole finished cells. Objects from ObjectAt carry a reference, so a draw that
 * takes one must release it on every way out.
 */
#include "mainwnd/thumbs/thumb_render.h"

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "controls/painters.h"
#include "controls/resource_images.h"
#include "controls/theme.h"
#include "core/live_collection.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "core/time_format.h"
#include "database/db_files.h"
#include "database/live_thumb_object.h"
#include "database/record_helpers.h"
#include "mainwnd/model/thumbs/finer_renditions.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "pictures/album_cards.h"
#include "pictures/bitmap.h"
#include "pictures/decoders.h"
#include "pictures/picture_info.h"
#include "pictures/sized_decoder.h"
#include "services/album_records.h"

using mainwnd::ThumbRect;

// ---- ThumbBitmapCache ----

struct ThumbBitmapCache::Impl {
    // A width and height of 0 stand for the turned picture's own size; Lookup turns a request for
    // exactly that size into 0, 0. Renditions are told apart by address, so two with equal bytes
    // are two keys.
    struct Key {
        const void* rendition;
        int rotation, w, h;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::size_t h = std::hash<const void*>()(k.rendition);
            for (int v : {k.rotation, k.w, k.h}) h = h * 1000003u ^ static_cast<std::size_t>(v);
            return h;
        }
    };
    // One picture at one size and turn. The image is the source; the two toolkit bitmaps are made
    // from it by whichever drawing path first needs them, so an entry may hold up to three copies
    // of its pixels.
    struct Entry {
        Key key;
        RenditionPtr rendition;     // keeps the key's address from being reused while cached
        wxImage image;              // not ok: the bytes do not decode
        wxBitmap bitmap;            // made on first use from the image
        wxGraphicsBitmap picture;   // the same for graphics contexts
    };
    std::list<Entry> lru;  // front: most recently used
    // Holding list iterators here works because splicing a node to the front of the list, as each
    // hit does, leaves iterators to it valid.
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> map;

    // Decoding ahead. The worker takes the pictures wanted in order and leaves their pixels in
    // `done`; both lists are guarded by `mutex`. The renditions go back to this thread with
    // the pixels, so the last reference is never dropped on the worker (but at exit).
    struct Decoded {
        RenditionPtr rendition;
        int rotation = 0;
        bool ok = false;
        // Packed RGB rows from malloc, as the toolkit image takes them over without a copy.
        int width = 0, height = 0;
        unsigned char* rgb = nullptr;
        Decoded() = default;
        Decoded(Decoded&& o) noexcept { *this = std::move(o); }
        // The pixels have one owner at a time: the target frees what it held, then takes the
        // pointer and leaves null behind, so the source's destructor frees nothing. Without the
        // self check an assignment to itself would free its own pixels.
        Decoded& operator=(Decoded&& o) noexcept {
            if (this != &o) {
                std::free(rgb);
                rendition = std::move(o.rendition);
                rotation = o.rotation;
                ok = o.ok;
                width = o.width;
                height = o.height;
                rgb = std::exchange(o.rgb, nullptr);
            }
            return *this;
        }
        ~Decoded() { std::free(rgb); }
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<AheadPicture> wanted;
    std::list<Decoded> done;  // front: the newest
    // `done` by rendition, so that a draw finds its picture without walking the list.
    std::unordered_multimap<const void*, std::list<Decoded>::iterator> done_index;
    // Removes only the index entry; the caller holds the mutex and takes the node out of `done`
    // afterwards, as the rendition is still read from it here. One rendition may be listed several
    // times, under different turns, so the entry is matched by its iterator and not by its key.
    void DropDone(std::list<Decoded>::iterator it) {
        auto [first, last] = done_index.equal_range(it->rendition.get());
        for (auto at = first; at != last; ++at)
            if (at->second == it) {
                done_index.erase(at);
                break;
            }
    }
    bool stop = false;
    std::thread worker;

    // The stop flag is set under the mutex so that the worker cannot miss it between testing its
    // condition and going to sleep. A decode under way is finished first, and the join waits for
    // it, because the worker uses this object's members until it returns.
    ~Impl() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            wanted.clear();
        }
        wake.notify_all();
        if (worker.joinable()) worker.join();
    }
    void Work();
    // The pixels decoded ahead for that picture, if any (taken out of `done`).
    bool Take(const void* rendition, int rotation, Decoded* out) {
        std::lock_guard<std::mutex> lock(mutex);
        auto [first, last] = done_index.equal_range(rendition);
        for (auto at = first; at != last; ++at) {
            // Copied out of the index before the erase below, which destroys the index entry that
            // holds it.
            const auto it = at->second;
            if (it->rotation == rotation) {
                done_index.erase(at);
                *out = std::move(*it);
                done.erase(it);
                return true;
            }
        }
        return false;
    }
};

// Made on first use, so counting or clearing a cache that was never drawn from allocates nothing.
ThumbBitmapCache::Impl& ThumbBitmapCache::impl() {
    if (!impl_) impl_ = std::make_shared<Impl>();
    return *impl_;
}

namespace {

// The most pixels a rendition drawn here may have: more than a 4K screen's worth. Renditions
// are made for the box a view asks (what a peer sends is made to fit it before it is kept), so
// one past this is none of ours and is not decoded, least of all on the window's thread.
constexpr std::int64_t kMaxDrawnRenditionPixels = std::int64_t{4096} * 4096;

// The rendition's picture turned, as plain pixels (no toolkit: the worker decodes with it too).
bool DecodePixels(const CLiveImageObject& rendition, int rotation, pictures::Bitmap* out) {
    // A rendition without bytes counts as one that does not decode.
    if (!rendition.HasBytes()) return false;
    // The product is taken in 64 bits so that large sides cannot overflow an int. The limit is
    // 16,777,216 pixels: 5000 by 3000 (15,000,000) passes, 5000 by 4000 (20,000,000) is refused
    // before any decoding.
    if (std::int64_t{rendition.GetWidth()} * rendition.GetHeight() > kMaxDrawnRenditionPixels) return false;
    const auto& jpeg = rendition.GetJpeg();
    if (!pictures::DecodeJpegToBitmap(jpeg.data(), jpeg.size(), out) || out->Empty()) return false;
    if (rotation != 0) *out = pictures::Rotate(*out, rotation);
    return true;
}

// Those pixels as packed RGB rows.
void ToRgb(const pictures::Bitmap& bitmap, unsigned char* rgb) {
    // The target must have room for width times height times 3 bytes. Source pixels take four
    // bytes with blue first, so the bytes 10, 20, 30, x become 30, 20, 10 and the fourth is
    // dropped.
    const std::size_t n = static_cast<std::size_t>(bitmap.width) * bitmap.height;
    const std::uint8_t* bgrx = bitmap.pixels.data();
    for (std::size_t i = 0; i < n; ++i, bgrx += 4, rgb += 3) {
        rgb[0] = bgrx[2];
        rgb[1] = bgrx[1];
        rgb[2] = bgrx[0];
    }
}

// Those pixels as a toolkit image.
void ToImage(const pictures::Bitmap& bitmap, wxImage* out) {
    // The last argument leaves the new image's memory uncleared, as every pixel is written next.
    wxImage image(bitmap.width, bitmap.height, false);
    ToRgb(bitmap, image.GetData());
    *out = std::move(image);
}

// The rendition's picture turned, as a toolkit image; false when it does not decode.
bool DecodeTurned(const RenditionPtr& rendition, int rotation, wxImage* out) {
    pictures::Bitmap bitmap;
    if (!rendition || !DecodePixels(*rendition, rotation, &bitmap)) return false;
    ToImage(bitmap, out);
    return true;
}

}  // namespace

// Runs on the worker thread. The mutex is held except during the decode itself, so the drawing
// thread can take finished pixels or replace the wanted list meanwhile. Failures are handed over
// too, with ok false, so that Lookup learns of them without decoding the picture again.
void ThumbBitmapCache::Impl::Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // The condition is tested before sleeping and after each wake, so a picture queued while a
        // decode was running is found even though its notification met nobody waiting.
        wake.wait(lock, [this] { return stop || !wanted.empty(); });
        if (stop) return;
        Decoded d;
        // The picture leaves the queue before the lock is dropped: DecodeAhead and Clear swap the
        // whole queue out, and a reference to its front would not survive that.
        d.rendition = std::move(wanted.front().rendition);
        d.rotation = wanted.front().rotation;
        wanted.pop_front();
        lock.unlock();
        pictures::Bitmap pixels;
        d.ok = DecodePixels(*d.rendition, d.rotation, &pixels);
        if (d.ok) {
            const std::size_t n = static_cast<std::size_t>(pixels.width) * pixels.height;
            d.rgb = static_cast<unsigned char*>(std::malloc(n * 3));
            // When the memory cannot be had, the picture is reported as not decoding.
            d.ok = d.rgb != nullptr;
            if (d.ok) {
                d.width = pixels.width;
                d.height = pixels.height;
                ToRgb(pixels, d.rgb);
            }
        }
        lock.lock();
        done.push_front(std::move(d));
        // The index entry is added under the same lock as the list node, as Take finds pictures
        // through the index alone.
        done_index.emplace(done.front().rendition.get(), done.begin());
    }
}

// Replaces the pictures wanted so far with these, so what was asked for a place since scrolled
// past is forgotten unless it is named again. Empty renditions, those whose own size is already
// cached and those beyond kAheadLimit are left out. Called on the drawing thread, since it reads
// the entry map without a lock.
void ThumbBitmapCache::DecodeAhead(std::vector<AheadPicture> pictures) {
    Impl& d = impl();
    std::vector<AheadPicture> keep;
    keep.reserve(std::min(pictures.size(), kAheadLimit));
    for (auto& p : pictures) {
        if (!p.rendition || !p.rendition->HasBytes() || keep.size() >= kAheadLimit) continue;
        if (d.map.count(Impl::Key{p.rendition.get(), p.rotation, 0, 0})) continue;  // held already
        keep.push_back(std::move(p));
    }
    // Both lists are declared outside the locked block so that the references and pixels moved
    // into them are freed after the mutex is released and on this thread. Freed inside, they would
    // hold up the worker.
    std::deque<AheadPicture> dropped;
    std::list<Impl::Decoded> stale;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        dropped.swap(d.wanted);
        std::unordered_set<const void*> decoded;
        for (const auto& x : d.done) decoded.insert(x.rendition.get());
        for (auto& p : keep)
            if (!decoded.count(p.rendition.get())) d.wanted.push_back(std::move(p));
        // Pixels nobody took: the oldest go first.
        while (d.done.size() + d.wanted.size() > kAheadLimit && !d.done.empty()) {
            // Finished and wanted pictures share one limit. Were it 10, with 7 finished and 5
            // wanted, the two oldest finished ones would go. New results enter at the front, so
            // the oldest stand at the back.
            d.DropDone(std::prev(d.done.end()));
            stale.splice(stale.end(), d.done, std::prev(d.done.end()));
        }
        // The thread starts with the first picture there is to decode and then serves all later
        // calls. It refers to the Impl directly, which is why the destructor has to join it.
        if (!d.worker.joinable() && !d.wanted.empty()) d.worker = std::thread([&d] { d.Work(); });
    }
    d.wake.notify_one();
}

// Finds or makes the entry for a picture at a turn and size and moves it to the front. Returns
// null only for a null rendition; a picture that does not decode gets an entry whose image is not
// ok, so callers test both. The pointer holds until the entry is evicted or the cache is cleared,
// so it must not be kept past the call that asked.
void* ThumbBitmapCache::Lookup(const RenditionPtr& rendition, int rotation, int w, int h) {
    if (!rendition) return nullptr;
    Impl& d = impl();
    // The picture's own size (from its header) shares the entry of "its own size".
    int own_w = rendition->GetWidth(), own_h = rendition->GetHeight();
    // A quarter turn exchanges the sides: a 160 by 120 picture turned by 90 is 120 by 160, and a
    // request for 120 by 160 then shares the entry of the own size.
    if (rotation == 90 || rotation == 270) std::swap(own_w, own_h);
    if (w == own_w && h == own_h) w = h = 0;
    const Impl::Key key{rendition.get(), rotation, w, h};
    if (auto it = d.map.find(key); it != d.map.end()) {
        d.lru.splice(d.lru.begin(), d.lru, it->second);
        return &*it->second;
    }
    wxImage image;
    bool ok = false;
    // A scaled size starts from the picture's own when that is cached, else decodes.
    if (w > 0 && h > 0) {
        if (auto it = d.map.find(Impl::Key{rendition.get(), rotation, 0, 0}); it != d.map.end()) {
            if (it->second->image.IsOk()) {
                // A real copy of the pixels, so that scaling below leaves the own-size entry as it
                // was.
                image = it->second->image.Copy();
                ok = true;
            }
        }
    }
    if (!ok) {
        // Pixels decoded ahead are used at most once, as Take removes them from the list. Without
        // any, the picture is decoded here and the draw waits for it.
        Impl::Decoded ahead;
        if (d.Take(rendition.get(), rotation, &ahead)) {
            ++ahead_taken_;
            ok = ahead.ok;
            // The toolkit image now owns the buffer and will release it with free, which is why
            // the worker used malloc. The pointer is exchanged for null so that the Decoded
            // destructor does not free it a second time.
            if (ok) image = wxImage(ahead.width, ahead.height, std::exchange(ahead.rgb, nullptr), false);
        } else {
            ok = DecodeTurned(rendition, rotation, &image);
            ++decodes_;
        }
    }
    if (ok && w > 0 && h > 0 && (image.GetWidth() != w || image.GetHeight() != h)) {
        // Averaging serves only when neither side grows: 400 by 300 to 200 by 150 is averaged,
        // while 100 by 100 to 120 by 90 goes the bicubic way because its width grows.
        const bool shrink = w <= image.GetWidth() && h <= image.GetHeight();
        image.Rescale(w, h, shrink ? wxIMAGE_QUALITY_BOX_AVERAGE : wxIMAGE_QUALITY_BICUBIC);
    }
    // A failure is stored like a success, so a broken picture is not decoded again at this size on
    // every repaint while its entry lasts.
    if (!ok) image = wxImage();
    d.lru.push_front(Impl::Entry{key, rendition, std::move(image), wxBitmap(), wxGraphicsBitmap()});
    d.map[key] = d.lru.begin();
    while (d.lru.size() > capacity_) {
        // The map entry goes first because its key is read from the list node that the next line
        // destroys. The entry just added stands at the front, at the other end from the evictions.
        d.map.erase(d.lru.back().key);
        d.lru.pop_back();
    }
    return &d.lru.front();
}

// Here the size is in the picture's own pixels, with no screen scale. An invalid bitmap means a
// null or undecodable rendition.
wxBitmap ThumbBitmapCache::Get(const RenditionPtr& rendition, int rotation, int w, int h) {
    auto* e = static_cast<Impl::Entry*>(Lookup(rendition, rotation, w, h));
    if (!e || !e->image.IsOk()) return wxBitmap();
    if (!e->bitmap.IsOk()) e->bitmap = wxBitmap(e->image);
    return e->bitmap;
}

// The width and height are those on the screen, and the pixels fetched are scale times as many: 96
// by 72 at scale 2 looks up a 192 by 144 image and draws it into 96 by 72. Returns false, having
// drawn nothing, when the picture does not decode, so that the caller can show another.
bool ThumbBitmapCache::Draw(const RenditionPtr& rendition, int rotation, int w, int h, wxDC& dc, int x, int y,
                            int scale) {
    scale = std::max(1, scale);
    auto* e = static_cast<Impl::Entry*>(Lookup(rendition, rotation, w * scale, h * scale));
    if (!e || !e->image.IsOk()) return false;
    if (wxGraphicsContext* gc = dc.GetGraphicsContext()) {
        if (e->picture.IsNull()) e->picture = gc->GetRenderer()->CreateBitmapFromImage(e->image);
        gc->DrawBitmap(e->picture, x, y, e->image.GetWidth() / scale, e->image.GetHeight() / scale);
    } else {
        // The key holds the pixel size but not the scale: 192 by 144 at scale 1 and 96 by 72 at
        // scale 2 meet in one entry. The bitmap is therefore made anew when its scale factor is
        // not the one asked for.
        if (!e->bitmap.IsOk() || e->bitmap.GetScaleFactor() != scale) e->bitmap = wxBitmap(e->image, -1, scale);
        dc.DrawBitmap(e->bitmap, x, y, false);
    }
    return true;
}

// Gives the size after turning. The first call for a picture decodes it and caches its own size,
// from which a following Draw at another size is scaled. On failure the two outputs are left
// untouched.
bool ThumbBitmapCache::SizeOf(const RenditionPtr& rendition, int rotation, int* w, int* h) {
    auto* e = static_cast<Impl::Entry*>(Lookup(rendition, rotation, 0, 0));
    if (!e || !e->image.IsOk()) return false;
    *w = e->image.GetWidth();
    *h = e->image.GetHeight();
    return true;
}

std::size_t ThumbBitmapCache::GetCount() const { return impl_ ? impl_->lru.size() : 0; }

std::size_t ThumbBitmapCache::GetBytesHeld() const {
    if (!impl_) return 0;
    std::size_t bytes = 0;
    for (const auto& e : impl_->lru) {
        // An estimate: three bytes a pixel for the image, four for each bitmap made from it, plus
        // the compressed bytes. A 100 by 100 entry with both bitmaps counts 30,000 + 40,000 +
        // 40,000 and its JPEG. A rendition cached at several sizes has its JPEG counted each time.
        const std::size_t px = e.image.IsOk() ? static_cast<std::size_t>(e.image.GetWidth()) * e.image.GetHeight() : 0;
        bytes += px * 3 + (e.bitmap.IsOk() ? px * 4 : 0) + (e.picture.IsNull() ? 0 : px * 4) +
                 (e.rendition ? e.rendition->GetLength() : 0);
    }
    return bytes;
}

void ThumbBitmapCache::Clear() {
    if (!impl_) return;
    impl_->map.clear();
    impl_->lru.clear();
    // Declared before the lock, so they are destroyed after it is released and the freeing does
    // not hold up the worker. A picture being decoded at this moment is in neither list and still
    // arrives in `done` afterwards.
    std::deque<AheadPicture> wanted;
    std::list<Impl::Decoded> done;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    wanted.swap(impl_->wanted);
    done.swap(impl_->done);
    impl_->done_index.clear();
}

ThumbBitmapCache& SharedThumbBitmaps() {
    // A few screens of the largest grid: enough that scrolling back finds its cells.
    static ThumbBitmapCache cache(600);
    return cache;
}

// ---- ThumbCellCache ----

struct ThumbCellCache::Impl {
    // Mixes the object and rendition addresses, the size, turn, state and scale, the name and the
    // renderer. Selection and focus add different values, so a cell that is only selected and one
    // that is only focused feed different numbers into the mix.
    struct Hash {
        std::size_t operator()(const Key& k) const {
            std::size_t h = std::hash<const void*>()(k.object) ^ (std::hash<const void*>()(k.rendition.get()) << 1);
            for (int v : {k.width, k.height, k.rotation, k.selected ? 1 : 0, k.focus ? 2 : 0, k.scale})
                h = h * 1000003u ^ static_cast<std::size_t>(v);
            return h ^ std::hash<std::string>()(k.name) ^ std::hash<const void*>()(k.renderer);
        }
    };
    struct Entry {
        Key key;
        wxImage image;
        wxGraphicsBitmap picture;  // made on the first copy through a graphics context
        wxBitmap bitmap;           // made on the first copy without one
    };
    std::list<Entry> lru;
    std::unordered_map<Key, std::list<Entry>::iterator, Hash> map;
};

// Copies a finished cell to the given place and returns true, or counts a miss and returns false,
// upon which the caller has to draw the cell itself. A cell found becomes the most recently used.
bool ThumbCellCache::DrawCell(const Key& key, wxDC& dc, int x, int y) {
    // Without an Impl there is no map to search, so a blank iterator takes the result's place; the
    // test below looks at impl_ first and never compares it.
    auto it = impl_ ? impl_->map.find(key) : decltype(impl_->map.find(key)){};
    if (!impl_ || it == impl_->map.end()) {
        ++misses_;
        return false;
    }
    ++hits_;
    impl_->lru.splice(impl_->lru.begin(), impl_->lru, it->second);
    Impl::Entry& e = *it->second;
    const int scale = std::max(1, key.scale);
    if (wxGraphicsContext* gc = dc.GetGraphicsContext()) {
        if (e.picture.IsNull()) e.picture = gc->GetRenderer()->CreateBitmapFromImage(e.image);
        gc->DrawBitmap(e.picture, x, y, e.image.GetWidth() / scale, e.image.GetHeight() / scale);
    } else {
        // The scale is part of the cell's key, so a bitmap once made fits later copies of the
        // entry and needs no check of its scale factor.
        if (!e.bitmap.IsOk()) e.bitmap = wxBitmap(e.image, -1, scale);
        dc.DrawBitmap(e.bitmap, x, y, false);
    }
    return true;
}

void ThumbCellCache::Put(const Key& key, const wxImage& image) {
    if (!impl_) impl_ = std::make_shared<Impl>();
    // A cell stored under a key already present replaces the old one. Both the list node and its
    // map entry have to go, or the old node would stay in the list with nothing pointing at it.
    if (auto it = impl_->map.find(key); it != impl_->map.end()) {
        impl_->lru.erase(it->second);
        impl_->map.erase(it);
    }
    // The graphics context's picture is made now: cells are often made ahead, while idle.
    wxGraphicsBitmap picture;
    // Where there is no default renderer the picture stays null, and DrawCell makes it on the
    // first copy through a graphics context.
    if (wxGraphicsRenderer* renderer = wxGraphicsRenderer::GetDefaultRenderer())
        picture = renderer->CreateBitmapFromImage(image);
    impl_->lru.push_front(Impl::Entry{key, image, picture, wxBitmap()});
    impl_->map[key] = impl_->lru.begin();
    while (impl_->lru.size() > capacity_) {
        impl_->map.erase(impl_->lru.back().key);
        impl_->lru.pop_back();
    }
}

bool ThumbCellCache::Contains(const Key& key) const { return impl_ && impl_->map.count(key) != 0; }

std::size_t ThumbCellCache::GetCount() const { return impl_ ? impl_->lru.size() : 0; }

std::size_t ThumbCellCache::GetBytesHeld() const {
    std::size_t bytes = 0;
    if (impl_)
        for (const auto& e : impl_->lru)
            bytes += static_cast<std::size_t>(e.image.GetWidth()) * e.image.GetHeight() * (3 + (e.picture.IsNull() ? 0 : 4));
    return bytes;
}

void ThumbCellCache::Clear() {
    if (!impl_) return;
    impl_->map.clear();
    impl_->lru.clear();
}

ThumbCellCache& SharedThumbCells() {
    // About three screens of medium cells.
    static ThumbCellCache cache(240);
    return cache;
}

// ---- CRenderBase ----

namespace {

wxFont LabelFont() { return wxSystemSettings::GetFont(wxSYS_ANSI_VAR_FONT); }

// Outline only, one pixel wide; the transparent brush keeps the picture inside from being painted
// over.
void FrameRect(wxDC& dc, const ThumbRect& r, const wxColour& colour) {
    dc.SetPen(wxPen(colour, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r.left, r.top, r.Width(), r.Height());
}

wxRect ToWx(const ThumbRect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

// Puts the value in place of the first %s by cutting the string, not through printf, so percent
// signs inside the value have no effect. With "Seen %s." and "Monday" the result is "Seen
// Monday.". An unknown id gives the bare value, and a string without %s is returned as it is.
std::string Format1(int id, const std::string& value) {
    const char* format = LoadTarvoString(id);
    const std::string f = format ? format : "%s";
    std::string out;
    const auto at = f.find("%s");
    if (at == std::string::npos) return f;
    return f.substr(0, at) + value + f.substr(at + 2);
}

// Replaces each %u in turn with the next value: "%u x %u" with 800 and 600 gives "800 x 600". A %u
// beyond the last value stays in the text, surplus values are ignored, and an unknown id gives an
// empty string.
std::string FormatUnsigned(int id, std::initializer_list<unsigned> values) {
    std::string f = LoadTarvoString(id) ? LoadTarvoString(id) : "";
    std::string out;
    auto it = values.begin();
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 'u' && it != values.end()) {
            out += std::to_string(*it++);
            ++i;
        } else {
            out += f[i];
        }
    }
    return out;
}

}  // namespace

// The five colours come from the style's fixed table or from five consecutive theme entries
// starting at 18. They are read once, here, so a renderer keeps the colours it was made with.
CRenderBase::CRenderBase(int style) : style_(style), spec_(mainwnd::ThumbStyleOf(style)) {
    if (spec_.fixed_colours) {
        for (int i = 0; i < 5; ++i) colours_[i] = mainwnd::kMediumColours[i];
    } else {
        for (int i = 0; i < 5; ++i) colours_[i] = GetTheme().GetColor(18 + i);
    }
    {
        // The label height is measured on the screen because no control is needed for that, in the
        // same font DrawLabel uses. It enters into the cell extent, so changing only one of the
        // two fonts would cut labels or leave gaps.
        wxScreenDC screen;
        if (screen.IsOk()) {
            screen.SetFont(LabelFont());
            label_height_ = screen.GetCharHeight();
        }
    }
    if (spec_.placeholder_id != 0) {
        // The placeholder's size follows from its resource id: 64 for 1000, 96 for 1001 and 128
        // for any other. Id 0 means that the style has none, and a resource that is not found
        // leaves placeholder_ invalid, so that nothing is drawn in its place.
        const int size = spec_.placeholder_id == 1000 ? 64 : spec_.placeholder_id == 1001 ? 96 : 128;
        bool found = false;
        wxBitmap bitmap = LoadResourceBitmap(spec_.placeholder_id, size, size, &found);
        if (found && bitmap.IsOk()) placeholder_ = bitmap;
    }
}

CRenderBase::~CRenderBase() {
    ClearRequests();
    // Cells are known by their renderer; a later renderer at this address must not find them.
    SharedThumbCells().Clear();
}

// Gathers what decides how a cell looks. The rendition is read from the object without searching
// the cache or asking for it, so the key changes once a rendition arrives and a cell stored with
// the placeholder is no longer matched. The name and turn are in it so that renaming or rotating
// has the same effect.
ThumbCellCache::Key CRenderBase::CellKeyOf(CLiveObject* object, bool selected, bool focus, int width,
                                           int height) const {
    ThumbCellCache::Key key;
    key.renderer = this;
    key.object = object;
    if (auto* thumb = dynamic_cast<CLiveThumbObject*>(object)) key.rendition = thumb->GetRendition();
    key.width = width;
    key.height = height;
    key.selected = selected;
    key.focus = focus;
    if (const CT_FileInfo* row = database::FileInfoOf(object)) {
        key.rotation = row->FI_Rotate.value;
        key.name = row->FI_Name.GetValue();
    }
    return key;
}

wxWindow* CRenderBase::GetTargetWindow() const { return ctrl_; }

// Either output may be null when the caller needs only the other.
void CRenderBase::GetCellExtent(int* width, int* height) const {
    const auto e = mainwnd::CellExtentOf(GetThumbWidth(), GetThumbHeight(), spec_, label_height_);
    if (width) *width = e.width;
    if (height) *height = e.height;
}

// Takes over the caller's reference to the object. It is kept with the queued request, or released
// at once when there is no control to serve it.
void CRenderBase::QueueRequest(CLiveObject* object, int priority) {
    if (!object) return;
    if (!ctrl_) {
        object->Release();
        return;
    }
    requests_.Queue(object, priority);
    ctrl_->PostThumbRequests();
}

void CRenderBase::ClearRequests() {
    // Each queued request owns a reference, which is given back here as the queue is emptied.
    for (const auto& r : requests_.Take()) r.object->Release();
}

// Gives the object with a reference that the caller must release, or null. The control's own
// collection goes before the one set on the renderer. The control's item index must be positive,
// as 0 and below mean no object.
CLiveObject* CRenderBase::ObjectAt(int item) const {
    CLiveCollection* collection = ctrl_ && ctrl_->GetCollection() ? ctrl_->GetCollection() : collection_;
    if (!ctrl_ || !collection) return nullptr;
    const int index = ctrl_->GetItemIndex(item);
    if (index <= 0) return nullptr;
    CLiveObject* object = nullptr;
    return collection->GetAt(index, &object) ? object : nullptr;
}

// Looks in three places, cheapest first: the object itself, the rendition cache, then a queued
// request. A cache hit is stored on the object, so the next draw ends at the first step. Null
// means that the placeholder is to be drawn for now.
RenditionPtr CRenderBase::RenditionFor(CLiveObject* object, int item) {
    auto* thumb = dynamic_cast<CLiveThumbObject*>(object);
    if (!thumb) return nullptr;
    if (RenditionPtr own = thumb->GetRendition()) return own;
    CLiveImageDescriptor descriptor;
    if (cache_ && mainwnd::FillThumbDescriptor(thumb, &descriptor)) {
        if (RenditionPtr cached = cache_->Find(descriptor); cached && cached->HasBytes()) {
            thumb->SetRendition(cached);
            return cached;
        }
    }
    // Repeated draws of a cell that is still waiting must not queue it again, hence the check. The
    // reference added here is the one QueueRequest takes over; the item number serves as the
    // priority.
    if (ctrl_ && !requests_.Contains(object)) {
        object->AddRef();
        QueueRequest(object, item);
    }
    return nullptr;
}

// The same search as RenditionFor but without queueing a request, for callers that want only what
// is at hand. The rotation is written as soon as the object is a thumbnail, even if null is
// returned, and is left alone otherwise.
RenditionPtr CRenderBase::KnownRenditionOf(CLiveObject* object, int* rotation) {
    auto* thumb = dynamic_cast<CLiveThumbObject*>(object);
    if (!thumb) return nullptr;
    const CT_FileInfo* row = database::FileInfoOf(object);
    *rotation = mainwnd::ThumbRotationOf(row ? row->FI_Rotate.value : 0);
    if (RenditionPtr own = thumb->GetRendition()) return own;
    CLiveImageDescriptor descriptor;
    if (cache_ && mainwnd::FillThumbDescriptor(thumb, &descriptor)) {
        if (RenditionPtr cached = cache_->Find(descriptor); cached && cached->HasBytes()) {
            thumb->SetRendition(cached);
            return cached;
        }
    }
    return nullptr;
}

int CRenderBase::DrawItem(bool selected, bool focus, int item, wxDC& dc) {
    if (!ctrl_) return 0;
    CLiveObject* object = ObjectAt(item);
    if (!object) return 0;
    mainwnd::ThumbItemRects rects;
    ctrl_->GetItemRects(item, &rects);
    const int result = RenderWith(object, RenditionFor(object, item), false, rects, selected, focus, dc);
    object->Release();
    return result;
}

// Draws an object into rectangles given by the caller, with no item number. It uses the rendition
// the object already holds and asks for none, and the reference to the object stays with the
// caller.
int CRenderBase::DrawObject(CLiveObject* object, const mainwnd::ThumbItemRects& rects, bool selected, bool focus,
                            wxDC& dc) {
    if (!object) return 0;
    auto* thumb = dynamic_cast<CLiveThumbObject*>(object);
    return RenderWith(object, thumb ? thumb->GetRendition() : nullptr, false, rects, selected, focus, dc);
}

// The way in to Render for all the styles. state_ carries the arguments to the drawing steps and
// is emptied afterwards, as it holds bare pointers to the object and the device context that are
// good only during the call. An explicit rendition is one not tied to a file row: it is drawn
// unturned and without a label.
int CRenderBase::RenderWith(CLiveObject* object, RenditionPtr rendition, bool explicit_rendition,
                            const mainwnd::ThumbItemRects& rects, bool selected, bool focus, wxDC& dc) {
    state_ = DrawState{};
    state_.rects = rects;
    state_.selected = selected;
    state_.focus = focus;
    state_.dc = &dc;
    state_.object = object;
    state_.rendition = std::move(rendition);
    state_.explicit_rendition = explicit_rendition;
    const int result = Render();
    state_ = DrawState{};
    return result;
}

// Returns 1 when there was something to draw and 0 when neither an object nor a rendition was
// given. The style can switch off the selection and focus looks, so the flags passed on may differ
// from those in state_.
int CRenderBase::Render() {
    if (!state_.object && !state_.rendition) return 0;
    const bool sel = state_.selected && spec_.selection_look;
    const bool foc = state_.focus && spec_.focus_look;
    int w = 0, h = 0;
    const int rotation = state_.explicit_rendition ? 0 : mainwnd::ThumbRotationOf(
        database::FileInfoOf(state_.object) ? database::FileInfoOf(state_.object)->FI_Rotate.value : 0);
    // SizeOf is asked for more than the size: it fails for a picture that does not decode, which
    // then gets the placeholder like one not yet loaded.
    if (state_.rendition && SharedThumbBitmaps().SizeOf(state_.rendition, rotation, &w, &h)) {
        DrawBackground(sel, foc);
        DrawImage(state_.rendition, sel, foc, true);
    } else {
        DrawPlaceholder(sel, foc);
    }
    DrawLabel(sel, foc);
    return 1;
}

void CRenderBase::DrawBackground(bool sel, bool foc) {
    wxDC& dc = *state_.dc;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColorRefToWx(GetBackColor())));
    dc.DrawRectangle(ToWx(state_.rects.icon));
    if (foc) DrawFocus();
}

void CRenderBase::DrawPlaceholder(bool sel, bool foc) {
    if (placeholder_.IsOk()) DrawImage(nullptr, sel, foc, false);
}

// Draws the rendition when real is set, else the placeholder, in which case the picture argument
// is null and must not be used. The order matters: the shadow goes first because the picture
// covers its middle, and the selection frame last because it lies on the picture's edge.
void CRenderBase::DrawImage(const RenditionPtr& picture, bool sel, bool foc, bool real) {
    wxDC& dc = *state_.dc;
    const CT_FileInfo* row = database::FileInfoOf(state_.object);
    const int rotation = state_.explicit_rendition ? 0 : mainwnd::ThumbRotationOf(row ? row->FI_Rotate.value : 0);
    int pic_w = 0, pic_h = 0;
    if (real) {
        if (!SharedThumbBitmaps().SizeOf(picture, rotation, &pic_w, &pic_h)) return;
    } else {
        pic_w = placeholder_.GetWidth();
        pic_h = placeholder_.GetHeight();
    }
    const ThumbRect rect = mainwnd::PlaceThumbnail(spec_, GetThumbWidth(), GetThumbHeight(), state_.rects.icon,
                                                   state_.rects.bounds, pic_w, pic_h, real, state_.explicit_rendition,
                                                   row ? row->FI_ResX.value : 0, row ? row->FI_ResY.value : 0);
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    if (spec_.shadow) DrawShadow(dc, rect, sel, real);
    if (real) {
        const int scale = ArtScaleOf(ctrl_);
        RenditionPtr shown = picture;
        if (ctrl_ && !state_.explicit_rendition) {
            // Drawn larger than the thumbnail at device pixels: the picture's own larger rendition
            // once its control has it (asked for meanwhile; the thumbnail shows until then).
            int device_w = rect.Width() * scale, device_h = rect.Height() * scale;
            // The larger rendition is asked for unturned, while the rectangle is that of the
            // turned picture. At scale 2 a 96 by 128 rectangle is 192 by 256 device pixels, and
            // with a turn of 90 the request is for 256 by 192.
            if (rotation == 90 || rotation == 270) std::swap(device_w, device_h);
            if (mainwnd::WantsFinerRendition(scale, device_w, device_h, picture->GetWidth(), picture->GetHeight(),
                                             row ? row->FI_ResX.value : 0, row ? row->FI_ResY.value : 0)) {
                if (RenditionPtr finer = ctrl_->FinerRenditionOf(state_.object, device_w, device_h)) shown = finer;
            }
        }
        // When the larger rendition turns out not to decode, the thumbnail is drawn instead; when
        // the two are the same there is nothing else to try.
        if (!SharedThumbBitmaps().Draw(shown, rotation, rect.Width(), rect.Height(), dc, rect.left, rect.top, scale) &&
            shown != picture)
            SharedThumbBitmaps().Draw(picture, rotation, rect.Width(), rect.Height(), dc, rect.left, rect.top, scale);
    } else {
        wxBitmap bitmap = placeholder_;
        if (rect.Width() != pic_w || rect.Height() != pic_h) {
            // Scaled once for the size a view draws it at, not for every cell.
            if (!placeholder_scaled_.IsOk() || placeholder_scaled_.GetWidth() != rect.Width() ||
                placeholder_scaled_.GetHeight() != rect.Height()) {
                // Scaled from the original placeholder and not from the last scaled copy, so
                // repeated size changes do not add up their losses.
                wxImage image = placeholder_.ConvertToImage();
                image.Rescale(rect.Width(), rect.Height(), wxIMAGE_QUALITY_BILINEAR);
                placeholder_scaled_ = wxBitmap(image);
            }
            bitmap = placeholder_scaled_;
        }
        dc.DrawBitmap(bitmap, rect.left, rect.top, /*useMask=*/true);
    }
    if (sel) {
        // Two outlines, the second a pixel further in, make a frame two pixels wide. Styles
        // without a frame get a single line in the theme's colour.
        if (spec_.frame) {
            const wxColour ring = ColorRefToWx(mainwnd::kSelectedRingColour);
            FrameRect(dc, rect, ring);
            FrameRect(dc, ThumbRect{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, ring);
        } else {
            FrameRect(dc, rect, ColorRefToWx(GetTheme().GetColor(19)));
        }
    }
    dc.SetBrush(wxNullBrush);
}

namespace {
// The shadow's outermost ring holds all the others (DrawShadow keeps the filled rings as one
// bitmap of its size).
constexpr bool OuterRingHoldsTheOthers() {
    const auto& o = mainwnd::kShadowRings[0];
    for (const auto& ring : mainwnd::kShadowRings)
        if (ring.dl < o.dl || ring.dt < o.dt || ring.dr > o.dr || ring.db > o.db) return false;
    return true;
}
// The plate in DrawShadow has the size of the first ring, so a later ring reaching past it would
// be cut off. A change of the ring table that breaks this stops the build here.
static_assert(OuterRingHoldsTheOthers());
}  // namespace

// Draws the rings around the picture's rectangle. With covered set, an opaque picture will hide
// the middle, so the rings may be filled; the caller must then draw that picture afterwards.
void CRenderBase::DrawShadow(wxDC& dc, const ThumbRect& r, bool sel, bool covered) {
    if (covered) {
        // The rings are nested one pixel apart and an opaque picture covers what lies inside
        // the innermost: each ring filled whole, outermost first, leaves the same pixels as its
        // outline, and filling a rectangle costs far less than stroking one. The outermost ring
        // covers all the others, so the filled rings of a picture size are kept as one bitmap
        // and copied: most pictures of a view share their size.
        const auto& outer = mainwnd::kShadowRings[0];
        // The offsets are counted from the picture's edges, so those to the left and above are
        // subtracted. With a picture 100 wide and outer offsets of, say, -2 and 3, the plate is
        // 105 wide.
        const int w = r.Width() + outer.dr - outer.dl, h = r.Height() + outer.db - outer.dt;
        if (w > 0 && h > 0) {
            // At device pixels on a doubled screen, as the picture it frames.
            const int scale = ArtScaleOf(ctrl_);
            auto found = std::find_if(shadow_plates_.begin(), shadow_plates_.end(), [&](const ShadowPlate& p) {
                return p.width == w && p.height == h && p.selected == sel && p.scale == scale;
            });
            if (found == shadow_plates_.end()) {
                // A few sizes are kept (landscape and portrait, selected or not), the oldest replaced.
                if (shadow_plates_.size() < 8) {
                    found = shadow_plates_.emplace(shadow_plates_.end());
                } else {
                    // With all eight places taken they are overwritten in turn: next_plate_ runs
                    // from 0 to 7 and starts over.
                    found = shadow_plates_.begin() + static_cast<std::ptrdiff_t>(next_plate_);
                    next_plate_ = (next_plate_ + 1) % shadow_plates_.size();
                }
                ShadowPlate& plate = *found;
                plate.width = w;
                plate.height = h;
                plate.selected = sel;
                plate.scale = scale;
                plate.bitmap = wxBitmap();
                plate.bitmap.CreateScaled(w, h, 24, scale);
                // This context ends with the block, before the plate is drawn below: a bitmap
                // should not be drawn while it is still selected into a memory context.
                wxMemoryDC memory(plate.bitmap);
                memory.SetPen(*wxTRANSPARENT_PEN);
                for (const auto& ring : mainwnd::kShadowRings) {
                    memory.SetBrush(wxBrush(ColorRefToWx(sel ? ring.selected : ring.normal)));
                    // Moves the ring from the picture's corner to the plate's. With outer offsets
                    // of -2 and 3 and a ring at -1 and 2 around a picture 100 wide, the left edge
                    // is 1 and the width 100 + 2 + 2 - 1 = 103, which ends one pixel inside the
                    // plate's 105.
                    const int l = ring.dl - outer.dl, t = ring.dt - outer.dt;
                    memory.DrawRectangle(l, t, r.Width() + ring.dr - outer.dl - l, r.Height() + ring.db - outer.dt - t);
                }
            }
            dc.DrawBitmap(found->bitmap, r.left + outer.dl, r.top + outer.dt, false);
            return;
        }
        // A plate needs a positive size; without one the filled rings are drawn straight to the
        // target.
        dc.SetPen(*wxTRANSPARENT_PEN);
        for (const auto& ring : mainwnd::kShadowRings) {
            dc.SetBrush(wxBrush(ColorRefToWx(sel ? ring.selected : ring.normal)));
            const int l = r.left + ring.dl, t = r.top + ring.dt;
            dc.DrawRectangle(l, t, r.right + ring.dr - l, r.bottom + ring.db - t);
        }
        return;
    }
    // The placeholder is drawn with its mask and may let the background through, so here the rings
    // are only outlined. Filled ones would show inside it.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    for (const auto& ring : mainwnd::kShadowRings) {
        dc.SetPen(wxPen(ColorRefToWx(sel ? ring.selected : ring.normal), 1));
        const int l = r.left + ring.dl, t = r.top + ring.dt;
        dc.DrawRectangle(l, t, r.right + ring.dr - l, r.bottom + ring.db - t);
    }
}

void CRenderBase::DrawFocus() {
    if (!ctrl_) return;
    const auto& r = state_.rects;
    // The focus rectangle surrounds the label, not the picture: as wide as the icon area and
    // starting one pixel above the label.
    wxRect focus(r.icon.left, r.label.top - 1, r.icon.Width() + 1, label_height_ + 1);
    wxRendererNative::Get().DrawFocusRect(ctrl_, *state_.dc, focus);
}

// Adds up the widths of the single characters in the font now set on dc, so the label font must be
// set first. Returns -1 when a character lies outside 32 to 255, telling the caller to measure the
// whole text. The advances are kept for later names and belong to that one font.
int CRenderBase::EstimateLabelWidth(const wxString& text, wxDC& dc) {
    // Advances in tenths of a pixel, measured over ten copies of the character so that the
    // rounding of one does not add up along a name. Names with other than Latin-1 characters
    // are measured whole (shaping may join or reorder them).
    int tenths = 0;
    for (wxUniChar c : text) {
        const wxUint32 code = c.GetValue();
        if (code < 32 || code > 255) return -1;
        int& advance = advances_[code];
        // Zero marks a character not measured yet. That is why a measured width is stored as at
        // least 1: a character without width would otherwise be measured each time it is met.
        if (advance == 0) {
            wxCoord w = 0, h = 0;
            dc.GetTextExtent(wxString(c, 10), &w, &h);
            advance = std::max(1, static_cast<int>(w));
        }
        tenths += advance;
    }
    // Rounds tenths to whole pixels: five characters of 72 tenths make 360, which gives 36, while
    // 365 gives 37.
    return (tenths + 5) / 10;
}

// Draws the file name centred under the picture, shortened at its end when it is too wide.
// Explicit renditions, objects without a file row and empty names get no label, and with it no
// focus rectangle from here.
void CRenderBase::DrawLabel(bool sel, bool foc) {
    if (!spec_.label || (!state_.object && !state_.rendition)) return;
    if (state_.explicit_rendition) return;
    const CT_FileInfo* row = database::FileInfoOf(state_.object);
    if (!row) return;
    const std::string name = mainwnd::FileNamePartOf(row->FI_Name.GetValue().c_str());
    if (name.empty()) return;
    wxDC& dc = *state_.dc;
    dc.SetFont(LabelFont());
    dc.SetTextForeground(ColorRefToWx(sel ? GetSelTextColor() : GetTextColor()));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    wxRect rect = ToWx(state_.rects.label);
    rect.y += spec_.inset;
    // A name is measured (and shortened when long) once for its width: a scroll draws many
    // new cells, and the measure costs as much as the drawing.
    auto found = labels_.find(name);
    // A fit depends on the room as well as on the name, so after a change of cell width the name
    // is fitted again and its entry overwritten.
    if (found == labels_.end() || found->second.room != rect.width) {
        // A simple bound on memory: the table is emptied as a whole, and the names in view are
        // measured again as they are drawn.
        if (labels_.size() >= 4096) labels_.clear();
        LabelFit fit;
        fit.room = rect.width;
        fit.text = wxString::FromUTF8(name);
        // Most names are short: their width is the sum of their characters' advances, known
        // after the first time each character is met. Only a name near the room is measured
        // as a whole (and shortened when it does not fit).
        int width = EstimateLabelWidth(fit.text, dc);
        // The sum of single advances can differ a little from the true width, so a name is trusted
        // to fit only when it stays kLabelSlack below the room. Closer than that, the whole text
        // is measured.
        if (width < 0 || width > rect.width - kLabelSlack) {
            wxCoord w = 0, h = 0;
            dc.GetTextExtent(fit.text, &w, &h);
            if (w > rect.width) {
                fit.text = wxControl::Ellipsize(fit.text, dc, wxELLIPSIZE_END, rect.width, wxELLIPSIZE_FLAGS_NONE);
                // Measured again after shortening, as the width is what centres the text; the old
                // one would push it to the left.
                dc.GetTextExtent(fit.text, &w, &h);
            }
            width = w;
        }
        fit.width = width;
        found = labels_.insert_or_assign(name, std::move(fit)).first;
    }
    // Half of the free room goes to the left: with a room of 120 and a text of 91 the text starts
    // 14 pixels in.
    const int x = rect.x + (rect.width - found->second.width) / 2;
    // Straight to a graphics context where there is one: the device context would measure the
    // text again only to track the area drawn, which costs as much as the drawing.
    if (wxGraphicsContext* gc = dc.GetGraphicsContext()) gc->DrawText(found->second.text, x, rect.y);
    else dc.DrawText(found->second.text, x, rect.y);
    if (foc) DrawFocus();
}

// ---- the styles with a text block ----

namespace {

// Works without a window too, as before a renderer is attached; the width function is told so by
// its first argument and gets a client width of 0.
int ListWidthOf(const CRenderBase& r, bool detail) {
    wxWindow* window = r.GetTargetWindow();
    const int client = window ? window->GetClientSize().x : 0;
    return mainwnd::ThumbListWidth(window != nullptr, client, r.Spec(), wxSystemSettings::GetMetric(wxSYS_EDGE_X),
                                   wxSystemSettings::GetMetric(wxSYS_VSCROLL_X), detail);
}

struct TextFonts {
    wxFont bold, normal;
    int line = 0, half = 0;  // L and H
};
// Makes both fonts and derives the line steps from the bold one, which it leaves set on dc. The
// larger step is a line and a half in whole pixels: a line of 15 gives 22.
TextFonts MeasureFonts(wxDC& dc) {
    TextFonts f;
    CreateAppFont(&f.bold, true, 0);
    CreateAppFont(&f.normal, false, 0);
    dc.SetFont(f.bold);
    const wxFontMetrics m = dc.GetFontMetrics();
    f.line = m.height + m.externalLeading;
    f.half = f.line + f.line / 2;
    return f;
}

}  // namespace

// List rows are as wide as the view allows, so this changes with the window's size.
int CThumbRenderAlbum::GetThumbWidth() const { return ListWidthOf(*this, false); }

// Follows from the app font's metrics, so a row grows with the font; without a window a fixed
// height is returned.
int CThumbRenderAlbum::GetThumbHeight() const {
    wxWindow* window = GetTargetWindow();
    if (!window) return 97;
    wxFont font;
    CreateAppFont(&font, false, 0);
    wxScreenDC dc;
    dc.SetFont(font);
    const wxFontMetrics m = dc.GetFontMetrics();
    return mainwnd::AlbumTextBlockHeight(m.height + m.externalLeading, m.height);
}

// Draws the album's card as an explicit rendition and the text lines beside it. Without an album
// record, an album id or a card nothing is drawn and 0 is returned.
int CThumbRenderAlbum::DrawItem(bool selected, bool focus, int item, wxDC& dc) {
    if (!ctrl_) return 0;
    CLiveObject* object = ObjectAt(item);
    if (!object) return 0;
    auto* container = dynamic_cast<CLiveContainerObject*>(object);
    const CT_AlbumInfo* album = container ? container->GetData<CT_AlbumInfo>() : nullptr;
    RenditionPtr card;
    if (!album || album->AI_AlbumGU.GetValue().empty() || !pictures::GetAlbumCardThumbnail(*album, &card)) {
        object->Release();
        return 0;
    }
    mainwnd::ThumbItemRects rects;
    ctrl_->GetItemRects(item, &rects);
    // No object is passed: the card is not the picture of a file row, so Render applies no turn
    // and draws no file name under it.
    RenderWith(nullptr, card, true, rects, selected, focus, dc);

    const int line_y = rects.icon.top + GetThumbHeight();
    dc.SetPen(wxPen(ColorRefToWx(0x808080), 1));
    dc.DrawLine(1, line_y, ctrl_->GetClientSize().x, line_y);

    TextFonts fonts = MeasureFonts(dc);
    dc.SetTextForeground(ColorRefToWx(selected ? GetSelTextColor() : GetTextColor()));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const int x = rects.bounds.left + 296;
    // Each line moves y on before its text is drawn. With a line of 15 and a larger step of 22,
    // the six lines start 1, 23, 38, 60, 75 and 90 pixels below the top of the icon area.
    int y = rects.icon.top + 1;
    // Names and descriptions come from their owners' programs too: each shown on its line.
    auto text = [&](const std::string& s) {
        dc.DrawText(wxString::FromUTF8(core::DisplayableLine(s)), x, y);
    };
    dc.SetFont(fonts.bold);
    text(FormatAlbumDisplayName(album));
    dc.SetFont(fonts.normal);
    y += fonts.half;
    text(album->AI_AlbumDe.GetValue());
    y += fonts.line;
    const auto str = [](int id) { return std::string(LoadTarvoString(id) ? LoadTarvoString(id) : ""); };
    text(str(album->AI_AlbumRa.GetValue() == "9999" ? 1015 : 1016) + " | " +
         str(album->AI_AlbumTy.GetValue() == "0002" ? 1013 : 1014) + " (" +
         str(album->AI_Offline.GetValue() == "0001" ? 1018 : 1017) + ")");
    y += fonts.half;
    text(Format1(1022, FormatStampLocal(album->AI_AlbumLa.GetValue())));
    y += fonts.line;
    const int files = services::GetAlbumFileCountCached(album->AI_AlbumGU.GetValue());
    // A count below zero is shown as 0; cast to unsigned it would appear as a huge number.
    text(FormatUnsigned(1019, {static_cast<unsigned>(files > 0 ? files : 0)}));
    const std::string types = album->AI_AlbumIm.GetValue();
    bool any = false;
    std::string names[4];
    const int ids[4] = {1023, 1024, 1025, 1027};
    // Each of the first four characters is a flag for the string at the same position in ids:
    // "1010" shows strings 1023 and 1025. A shorter text leaves the remaining flags off, and
    // without any flag set the line is left out.
    for (int i = 0; i < 4; ++i) {
        if (i < static_cast<int>(types.size()) && types[static_cast<std::size_t>(i)] == '1') {
            names[i] = str(ids[i]);
            any = true;
        }
    }
    if (any) {
        y += fonts.line;
        text(names[0] + " " + names[1] + " " + names[2] + " " + names[3]);
    }
    // The album record is reached through the object, so the reference is given back only after
    // the last text has been drawn from it.
    object->Release();
    return 1;
}

int CThumbRenderDetail::GetThumbWidth() const { return ListWidthOf(*this, true); }

// Draws the thumbnail as the base class does, then a line along the bottom of the row and the
// file's details to the right. The details are left out when nothing was drawn or there is no file
// row. Returns what RenderWith returned.
int CThumbRenderDetail::DrawItem(bool selected, bool focus, int item, wxDC& dc) {
    if (!ctrl_) return 0;
    CLiveObject* object = ObjectAt(item);
    if (!object) return 0;
    mainwnd::ThumbItemRects rects;
    ctrl_->GetItemRects(item, &rects);
    const int drawn = RenderWith(object, RenditionFor(object, item), false, rects, selected, focus, dc);
    const CT_FileInfo* row = database::FileInfoOf(object);
    if (drawn && row) {
        dc.SetPen(wxPen(ColorRefToWx(0x808080), 1));
        dc.DrawLine(rects.icon.left, rects.icon.bottom - 1, rects.icon.right, rects.icon.bottom - 1);
        TextFonts fonts = MeasureFonts(dc);
        dc.SetTextForeground(ColorRefToWx(selected ? GetSelTextColor() : GetTextColor()));
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        const int x = rects.icon.left + 112;
        int y = rects.icon.top + 1;
        // An empty text draws nothing, but y moves on all the same, so that each detail keeps its
        // place from row to row whichever fields are filled in.
        auto text = [&](const std::string& s) {
            if (!s.empty()) dc.DrawText(wxString::FromUTF8(core::DisplayableLine(s)), x, y);
        };
        dc.SetFont(fonts.bold);
        text(row->FI_Name.GetValue());
        dc.SetFont(fonts.normal);
        y += fonts.half;
        text(row->FI_Descrip.GetValue());
        y += fonts.line;
        if (row->FI_Size.value > 0) text(FormatStampLocal(row->FI_Date.GetValue()));
        y += fonts.half;
        // The resolution is shown only when both sides are known; a negative colour depth is shown
        // as 0.
        if (row->FI_ResX.value > 0 && row->FI_ResY.value > 0)
            text(FormatUnsigned(1010, {static_cast<unsigned>(row->FI_ResX.value), static_cast<unsigned>(row->FI_ResY.value),
                                       static_cast<unsigned>(std::max(row->FI_ColorDe.value, 0))}));
        y += fonts.line;
        if (row->FI_Size.value > 0) text(FormatByteSize(row->FI_Size.value));
    }
    object->Release();
    return drawn;
}

// The preview takes the client width less the gap and the margins; without a window it takes the
// width set beforehand.
int CPreRender::GetThumbWidth() const {
    wxWindow* window = GetTargetWindow();
    if (!window) return fallback_width_;
    return window->GetClientSize().x - GetGap() - Spec().margin_left - Spec().margin_right;
}

// Reads and decodes the whole file on the first call for a file id, within the draw that asks, and
// answers from packages_ after that. An invalid bitmap means that the file was not found, could
// not be read or does not decode.
wxBitmap CPreRender::PackagePicture(const std::string& file_guid) {
    if (auto it = packages_.find(file_guid); it != packages_.end()) return it->second;
    wxBitmap bitmap;
    std::string path;
    std::vector<std::uint8_t> bytes;
    pictures::Bitmap decoded;
    pictures::PictureInfo info;
    std::string error;
    if (DBGetFilenameFromGuid(file_guid, &path) && pictures::ReadFileBytes(path, &bytes, &error) &&
        pictures::DecodeAny(bytes.data(), bytes.size(), &info, &decoded, &error) && !decoded.Empty()) {
        wxImage image(decoded.width, decoded.height, false);
        unsigned char* rgb = image.GetData();
        const std::uint8_t* bgrx = decoded.pixels.data();
        for (std::size_t i = 0, n = static_cast<std::size_t>(decoded.width) * decoded.height; i < n;
             ++i, bgrx += 4, rgb += 3) {
            rgb[0] = bgrx[2];
            rgb[1] = bgrx[1];
            rgb[2] = bgrx[0];
        }
        bitmap = wxBitmap(image);
    }
    // Failures are stored as well, as an invalid bitmap, so that a broken package is not read from
    // disk again on every repaint.
    packages_[file_guid] = bitmap;
    return bitmap;
}

// Shows a package file by the picture decoded from the file itself, and other files the way the
// base class does. Packages are drawn without selection, focus or label.
int CPreRender::DrawItem(bool selected, bool focus, int item, wxDC& dc) {
    if (!ctrl_) return 0;
    CLiveObject* object = ObjectAt(item);
    if (!object) return 0;
    const CT_FileInfo* row = database::FileInfoOf(object);
    static const std::string package_type = pictures::ImageTypeToCode(1000);
    wxBitmap picture;
    if (row && row->FI_Type.GetValue() == package_type) picture = PackagePicture(row->FI_FileGUI.GetValue());
    if (!picture.IsOk()) {
        // Not a package, or one that does not decode: the object's own thumbnail.
        object->Release();
        // The base class fetches the object again by its item number, which is why this reference
        // could be released just before.
        return CRenderBase::DrawItem(selected, focus, item, dc);
    }
    mainwnd::ThumbItemRects rects;
    ctrl_->GetItemRects(item, &rects);
    const mainwnd::ThumbRect at =
        mainwnd::PlaceThumbnail(Spec(), GetThumbWidth(), GetThumbHeight(), rects.icon, rects.bounds, picture.GetWidth(),
                                picture.GetHeight(), true, true, 0, 0);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColorRefToWx(GetBackColor())));
    dc.DrawRectangle(ToWx(rects.icon));
    // Called outside RenderWith, so state_ is empty here and the drawing uses only what is passed
    // in. The picture drawn next covers the middle of the filled shadow.
    if (Spec().shadow) DrawShadow(dc, at, false, true);
    dc.DrawBitmap(picture, at.left, at.top, false);
    object->Release();
    return 1;
}
