/*
 * Answers requests for address books from one worker thread that starts with the first request.
 * Load queues a request under the mutex and wakes Run, which takes requests in order, stamps their
 * files and calls the reader when the paths or stamps differ from the last read. The result then
 * goes to the UI thread as a copy. The kept read needs no lock because Run alone touches it.
 */
#include "dialogs/model/contacts/address_book_loader.h"

#include <sys/stat.h>

#include <exception>
#include <utility>

#include "core/log_window.h"
#include "core/os_thread_name.h"
#include "platform/ui_dispatch.h"

namespace dialogs::contacts {

CAddressBookLoader::CAddressBookLoader(Reader reader) : reader_(std::move(reader)) {}

// Requests still queued are abandoned and their `done` never runs. The join happens outside the
// lock, since Run needs the mutex to see stop_ and leave.
CAddressBookLoader::~CAddressBookLoader() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void CAddressBookLoader::Load(std::vector<std::string> files, Done done) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stop_) return;
        queue_.push_back({std::move(files), std::move(done)});
        // Started under the mutex, so two callers cannot both find the thread missing and start it
        // twice.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
}

int CAddressBookLoader::Reads() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return reads_;
}

std::vector<CAddressBookLoader::Stamp> CAddressBookLoader::StampsOf(const std::vector<std::string>& files) {
    std::vector<Stamp> stamps;
    stamps.reserve(files.size());
    for (const std::string& path : files) {
        Stamp stamp;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            // A path that cannot be examined keeps the default stamp, so a file missing twice
            // compares equal, and its appearing later counts as a change.
            stamp.exists = true;
            stamp.device = static_cast<unsigned long long>(st.st_dev);
            stamp.inode = static_cast<unsigned long long>(st.st_ino);
            stamp.size = static_cast<unsigned long long>(st.st_size);
            stamp.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
            stamp.changed_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
        }
        stamps.push_back(stamp);
    }
    return stamps;
}

void CAddressBookLoader::Run() {
    core::SetCurrentThreadName("Address books");
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            wake_.wait(hold, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        // Taken before the read: a file that changes while it is read is read again next time.
        std::vector<Stamp> stamps = StampsOf(request.files);
        // The order of the paths counts too: the same files listed differently are read again.
        if (!have_kept_ || request.files != kept_files_ || stamps != kept_stamps_) {
            Books books;
            try {
                books.found = reader_ && reader_(request.files, &books.entries);
            } catch (const std::exception& e) {
                LogPrintf("The address books could not be read: %s\n", e.what());
                // A reader that throws may have filled part of the map, so the result is replaced
                // by an empty one. That is kept like any other read and answers until a path or
                // stamp changes.
                books = Books{};
            } catch (...) {
                books = Books{};
            }
            {
                std::lock_guard<std::mutex> hold(mutex_);
                ++reads_;
            }
            kept_ = std::move(books);
            kept_files_ = request.files;
            kept_stamps_ = std::move(stamps);
            have_kept_ = true;
        }
        if (!request.done) continue;
        // The window gets its own copy; the kept read stays the loader's.
        platform::PostToUiThread([done = std::move(request.done), books = kept_]() mutable { done(std::move(books)); });
    }
}

CAddressBookLoader& ProgramAddressBookLoader() {
    // Built at the first call and destroyed at program exit, where the destructor joins the
    // thread.
    static CAddressBookLoader loader(
        [](const std::vector<std::string>& files, services::AddressBookMap* out) {
            return services::ImportAddressBook(files, out);
        });
    return loader;
}

}  // namespace dialogs::contacts
