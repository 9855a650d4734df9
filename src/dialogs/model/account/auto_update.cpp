/*
 * Downloads an update package to a temporary file, fetches its signature into memory and hands out
 * the path only when the two match. Failures after the file was opened delete it again. A separate
 * sweep recognises packages left by earlier runs purely by the shape of their names, so the naming
 * here and the pattern tested there must change together.
 */
#include "dialogs/model/account/auto_update.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "core/data_stream.h"
#include "core/log_window.h"
#include "core/paths.h"
#include "net/crypto.h"
#include "net/http_transfer.h"
#include "net/net_result.h"

namespace dialogs {

namespace {

// The signature is a short text; anything much longer is not one.
constexpr std::size_t kSignatureReserve = 1024;

// Lets unique_ptr give a sink back through Release instead of delete.
struct SinkRelease {
    void operator()(CLiveDataSink* sink) const {
        if (sink) sink->Release();
    }
};

// Learns the folder by making a temporary name and cutting it at the last slash: "/t/tavAbC123"
// gives "/t". An empty result makes the sweep do nothing.
std::string TempFolder() {
    std::string probe;
    if (!MakeTempFileName(&probe, kUpdateFilePrefix)) return {};
    const std::size_t slash = probe.rfind('/');
    return slash == std::string::npos ? std::string() : probe.substr(0, slash);
}

}  // namespace

std::string GetUpdateSigningKey() { return BuiltInUpdateSigningKey(); }

// For "/t/tavAbC123" and a URL ending in "/setup.pkg" this gives "/t/tavAbC123.setup.pkg".
std::string UpdateFileName(const std::string& temp_name, const std::string& url) {
    std::string segment = SkipToFileName(url);
    // A URL ending in a separator names no file; the package still needs a name.
    if (segment.empty()) segment = "update";
    return temp_name + "." + segment;
}

int DownloadVerifiedUpdate(const std::string& url, const std::string& public_key,
                           IDownloadProgressCallback* progress, std::string* path) {
    // Without a key nothing could verify: the package is not fetched for nothing.
    if (public_key.empty()) {
        LogPrintf("No update-signing key is built into this program; the update cannot be verified.\n");
        return TNC_SecurityError;
    }
    std::string temp;
    if (!MakeTempFileName(&temp, kUpdateFilePrefix)) return kUpdateNoTempName;
    const std::string file = UpdateFileName(temp, url);

    int result = TNC_OK;
    {
        std::unique_ptr<CLiveFileSink, SinkRelease> sink(new CLiveFileSink);
        // A file that cannot be made is a failed download, not an empty package.
        if (!sink->Open(file)) {
            LogPrintf("The update could not be written to %s.\n", file.c_str());
            return TNC_Error;
        }
        result = DownloadToSink(url, sink.get(), progress);
        // A failing close means the last bytes may not have reached the file, so it turns success
        // into an error. An earlier error code is kept, so a cancelled download still reports
        // itself as cancelled.
        if (sink->Close() != 0 && result == TNC_OK) result = TNC_Error;
    }
    if (result != TNC_OK) {
        std::remove(file.c_str());
        return result;
    }

    std::unique_ptr<CLiveMemSink, SinkRelease> signature(new CLiveMemSink);
    signature->Reserve(kSignatureReserve);
    if (DownloadToSink(url + ".sig", signature.get(), nullptr) != TNC_OK) {
        LogPrintf("The update's signature could not be fetched.\n");
        std::remove(file.c_str());
        return TNC_SecurityError;
    }
    const std::string text(reinterpret_cast<const char*>(signature->GetData()), signature->GetLength());
    // The check reads the package back from disk, which is why the file sink had to be closed
    // first.
    if (!RsaVerifyFile(public_key, file, text)) {
        LogPrintf("The update's signature does not verify; the download was deleted.\n");
        std::remove(file.c_str());
        return TNC_SecurityError;
    }
    *path = file;
    return TNC_OK;
}

int RemoveUpdateLeftovers() {
    const std::string folder = TempFolder();
    if (folder.empty()) return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    // Only our own packages: "tav" + six characters + "." + a name, regular files.
    const std::string prefix = kUpdateFilePrefix;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // With the three-letter prefix the shortest match has 11 characters, such as
        // "tavAbC123.x", with the dot at index 9. The length test comes first and keeps that index
        // in range.
        if (name.size() < prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0 ||
            name[prefix.size() + 6] != '.') {
            continue;
        }
        const std::string full = folder + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone. Only
        // files really removed are counted.
        if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(full.c_str()) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

}  // namespace dialogs
