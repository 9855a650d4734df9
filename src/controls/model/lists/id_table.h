// IdTable: a map from a 32-bit handle (a tree item, a collection index) to a value, kept in one
// open-addressed array (linear probing, erased cells marked until the next growth). Unlike a
// node-based map it allocates nothing per entry, which counts when a list of thousands of
// items is filled or refilled in one go.
//
// Keys 0 and 0xFFFFFFFF are reserved (they mark empty and erased cells): Find answers null for
// them, and operator[] hands out a scratch value that no lookup ever finds. A pointer or reference into the table stays
// valid only until the next insertion.
//
// Threading: one thread. Ownership: values are held by value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace controls {

template <class V>
class IdTable {
  public:
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kErased = 0xFFFFFFFFu;

    static bool Usable(std::uint32_t key) { return key != kEmpty && key != kErased; }

    const V* Find(std::uint32_t key) const {
        if (cells_.empty() || !Usable(key)) return nullptr;
        for (std::size_t i = Home(key);; i = (i + 1) & Mask()) {
            const Cell& c = cells_[i];
            if (c.key == key) return &c.value;
            if (c.key == kEmpty) return nullptr;
        }
    }
    V* Find(std::uint32_t key) { return const_cast<V*>(std::as_const(*this).Find(key)); }
    bool Contains(std::uint32_t key) const { return Find(key) != nullptr; }

    // The key's value, made (value-initialised) when missing.
    V& operator[](std::uint32_t key) {
        if (!Usable(key)) {
            scratch_ = V{};
            return scratch_;
        }
        if (V* v = Find(key)) return *v;
        if ((used_ + 1) * 4 > cells_.size() * 3) Grow();
        std::size_t i = Home(key);
        while (cells_[i].key != kEmpty && cells_[i].key != kErased) i = (i + 1) & Mask();
        if (cells_[i].key == kEmpty) ++used_;
        ++live_;
        cells_[i].key = key;
        cells_[i].value = V{};
        return cells_[i].value;
    }

    bool Erase(std::uint32_t key) {
        if (cells_.empty() || !Usable(key)) return false;
        for (std::size_t i = Home(key);; i = (i + 1) & Mask()) {
            Cell& c = cells_[i];
            if (c.key == kEmpty) return false;
            if (c.key == key) {
                c.key = kErased;
                c.value = V{};  // what the value holds goes now, not at the next growth
                --live_;
                return true;
            }
        }
    }

    // Room for `count` entries in all: filling them then grows the table at most once.
    void Reserve(std::size_t count) {
        if ((count + 1) * 2 > cells_.size()) Grow(count);
    }
    void Clear() {
        cells_.clear();
        used_ = live_ = 0;
    }
    std::size_t Size() const { return live_; }
    // Calls f(key, value) for every entry, in no particular order; f must not add or erase.
    template <class F>
    void ForEach(F&& f) const {
        for (const Cell& c : cells_) {
            if (Usable(c.key)) f(c.key, c.value);
        }
    }

  private:
    struct Cell {
        std::uint32_t key = kEmpty;
        V value{};
    };
    std::size_t Mask() const { return cells_.size() - 1; }
    // The top bits of a multiplication by the golden ratio: handles given out one after another
    // land far apart, so linear probing meets no long runs.
    std::size_t Home(std::uint32_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    // Doubles the table while it would be more than half live, else only sweeps out the
    // erased cells.
    void Grow(std::size_t want = 0) {
        std::size_t size = cells_.empty() ? 64 : cells_.size();
        while ((std::max(live_, want) + 1) * 2 > size) size *= 2;
        std::vector<Cell> old(size);
        old.swap(cells_);
        shift_ = 64;
        for (std::size_t n = size; n > 1; n >>= 1) --shift_;
        used_ = live_ = 0;
        for (Cell& c : old) {
            if (!Usable(c.key)) continue;
            std::size_t i = Home(c.key);
            while (cells_[i].key != kEmpty) i = (i + 1) & Mask();
            cells_[i].key = c.key;
            cells_[i].value = std::move(c.value);
            ++used_;
            ++live_;
        }
    }

    std::vector<Cell> cells_;
    V scratch_{};
    unsigned shift_ = 64;   // 64 - log2(cells)
    std::size_t used_ = 0;  // live and erased cells
    std::size_t live_ = 0;
};

}  // namespace controls
