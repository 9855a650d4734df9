/*
 * Keeps all values in one array and, beside it, a pair of value and function for each owned one,
 * so that only the last Release frees them. Copies take the pairs along without duplicating what
 * they point to, so just one of the lists sharing them may run its clean-ups.
 */
#include "core/arg_list.h"

#include <cstring>

namespace {
void FreeText(std::intptr_t value) {
    delete[] reinterpret_cast<char*>(value);
}
}  // namespace

ArgList::ArgList() = default;

ArgList::ArgList(const ArgList& other)
    : values_(other.values_), cleanups_(other.cleanups_), refs_(other.GetRefCount()), name_(other.name_) {}

ArgList& ArgList::operator=(const ArgList& other) {
    if (this != &other) {
        values_ = other.values_;
        cleanups_ = other.cleanups_;
        refs_.store(other.GetRefCount(), std::memory_order_release);
        name_ = other.name_;
    }
    return *this;
}

ArgList::ArgList(ArgList&& other) noexcept
    : values_(std::move(other.values_)),
      cleanups_(std::move(other.cleanups_)),
      refs_(other.GetRefCount()),
      name_(std::move(other.name_)) {}

ArgList& ArgList::operator=(ArgList&& other) noexcept {
    if (this != &other) {
        values_ = std::move(other.values_);
        cleanups_ = std::move(other.cleanups_);
        refs_.store(other.GetRefCount(), std::memory_order_release);
        name_ = std::move(other.name_);
    }
    return *this;
}

ArgList::~ArgList() = default;

void ArgList::Push(std::intptr_t value) {
    values_.push_back(value);
}

void ArgList::PushOwned(std::intptr_t value, ArgCleanup cleanup) {
    values_.push_back(value);
    cleanups_.emplace_back(value, cleanup);
}

void ArgList::PushOwnedText(std::string_view text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    // FreeText uses delete[] to match the new char[] above.
    PushOwned(reinterpret_cast<std::intptr_t>(copy), &FreeText);
}

void ArgList::Release() {
    // fetch_sub returns the count before the drop: with three references the calls see 3, 2 and 1,
    // and only the one that sees 1 goes on to clean up.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (const auto& [value, cleanup] : cleanups_) {
        if (cleanup) cleanup(value);
    }
    delete this;
}
