// ArgList: the argument list that a named event hands to its subscribers.
//
// A list is an ordered array of pointer-sized values (numbers, or pointers passed as
// values) plus clean-up pairs for the values it owns. A raiser builds a list, usually on its
// stack, pushes the values and fires it; the event makes one heap copy per firing whose
// reference count equals the number of subscribers, so ownership of every owned value passes
// to that copy. Each receiver pops the copy and calls Release() once; the last Release() runs
// every clean-up function, in push order, on whichever thread releases last, and deletes the
// list. Clean-up functions must therefore be safe to call on any thread.
//
// Destroying a list (the raiser's original, a listener queue's entry) never runs its
// clean-ups: only Release() does.
//
// Threading: the reference count is atomic, so different threads may Release() the same
// list. Everything else is a plain value; a list is filled by one thread before it is shared
// and only read afterwards.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Frees one owned value; called with the value that was pushed.
using ArgCleanup = void (*)(std::intptr_t value);

class ArgList {
  public:
    ArgList();
    // Copies values, clean-up pairs, reference count and name.
    ArgList(const ArgList& other);
    ArgList& operator=(const ArgList& other);
    ArgList(ArgList&& other) noexcept;
    ArgList& operator=(ArgList&& other) noexcept;
    // Never runs the clean-ups.
    virtual ~ArgList();

    void Push(std::intptr_t value);
    // Room for `count` values in all (a collection's notice pushes thousands of indexes).
    void Reserve(std::size_t count) { values_.reserve(count); }
    // Appends `value` and remembers to call `cleanup(value)` when the last reference goes.
    void PushOwned(std::intptr_t value, ArgCleanup cleanup);
    template <typename T>
    void Push(T* pointer) {
        Push(reinterpret_cast<std::intptr_t>(pointer));
    }
    // Appends a copy of `text` as an owned, NUL-terminated character buffer (the form every
    // text and 32-character id travels in); read it back with Text().
    void PushOwnedText(std::string_view text);

    // Drops one reference; the call that brings the count to 0 runs the clean-ups in push
    // order and deletes the list. Only for lists made with new.
    void Release();

    // Value `i` (0 is the first pushed); 0 past the end.
    std::intptr_t operator[](std::size_t i) const { return i < values_.size() ? values_[i] : 0; }
    // Value `i` read as a text pushed with PushOwnedText (or any NUL-terminated buffer);
    // null past the end.
    const char* Text(std::size_t i) const { return reinterpret_cast<const char*>((*this)[i]); }
    std::size_t GetCount() const { return values_.size(); }
    const std::vector<std::intptr_t>& Values() const { return values_; }

    // The name of the event that delivered the list ("" before it was fired).
    const std::string& GetName() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    int GetRefCount() const { return refs_.load(std::memory_order_acquire); }
    void SetRefCount(int count) { refs_.store(count, std::memory_order_release); }

  private:
    std::vector<std::intptr_t> values_;
    std::vector<std::pair<std::intptr_t, ArgCleanup>> cleanups_;
    std::atomic<int> refs_{1};
    std::string name_;
};

// Holds one reference of a popped list and releases it on scope exit.
struct ArgListReleaser {
    void operator()(ArgList* list) const {
        if (list) list->Release();
    }
};
using ArgListRef = std::unique_ptr<ArgList, ArgListReleaser>;
