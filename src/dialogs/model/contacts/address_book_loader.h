// Reading the address books off the user-interface thread, and only again once they changed.
//
// A picker asks Load(files, done): the files are read on the loader's own thread (an export of
// several megabytes takes a while), and `done` runs on the UI thread (platform::PostToUiThread)
// with a copy of what was read, so the window never waits for a file. The loader keeps its last
// read together with each file's identity, size and modification time: asked again for the
// same files while none of them changed, it answers from what it kept without reading them; a
// changed, added or removed file makes it read the list again. Requests are served in order,
// so a second picker opened while a read runs is answered from that read once it ends.
//
// Threading: Load from any thread (the UI thread in the program); the reader runs on the
// loader's thread; `done` runs on the UI thread, and is dropped when no dispatcher runs.
// Ownership: the loader owns its thread; destroying it waits for a read under way.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/album_records.h"

namespace dialogs::contacts {

class CAddressBookLoader {
  public:
    // Reads the files into the map; true when it found entries (services::ImportAddressBook).
    using Reader = std::function<bool(const std::vector<std::string>& files, services::AddressBookMap* out)>;
    struct Books {
        bool found = false;
        services::AddressBookMap entries;
    };
    using Done = std::function<void(Books books)>;

    explicit CAddressBookLoader(Reader reader);
    ~CAddressBookLoader();
    CAddressBookLoader(const CAddressBookLoader&) = delete;
    CAddressBookLoader& operator=(const CAddressBookLoader&) = delete;

    void Load(std::vector<std::string> files, Done done);
    // How many times the reader ran.
    int Reads() const;

  private:
    struct Request {
        std::vector<std::string> files;
        Done done;
    };
    // What identifies a file's content without reading it; empty fields for a file that is not there.
    struct Stamp {
        unsigned long long device = 0, inode = 0, size = 0;
        long long modified_ns = 0, changed_ns = 0;
        bool exists = false;
        bool operator==(const Stamp&) const = default;
    };
    static std::vector<Stamp> StampsOf(const std::vector<std::string>& files);
    void Run();

    const Reader reader_;
    mutable std::mutex mutex_;  // guards queue_, stop_, reads_ and the start of thread_
    std::condition_variable wake_;
    std::deque<Request> queue_;
    bool stop_ = false;
    int reads_ = 0;
    std::thread thread_;
    // The last read; touched by the loader's thread only.
    std::vector<std::string> kept_files_;
    std::vector<Stamp> kept_stamps_;
    Books kept_;
    bool have_kept_ = false;
};

// The program's loader, over services::ImportAddressBook; kept for the program's life, so that
// every picker shares its last read.
CAddressBookLoader& ProgramAddressBookLoader();

}  // namespace dialogs::contacts
