/*
 * Moves bodies between curl and the caller's sources and sinks, and wraps uploads in a session
 * agreed with the central service. Each transfer borrows one pool handle, sets its options, runs
 * it on the calling thread and gives it back. Curl pulls a request body through ReadFromSource and
 * pushes a reply through WriteToSink; a sink that takes fewer bytes than offered ends the
 * transfer. A session must be opened before items are put, since the opening reply supplies the
 * address every item goes to.
 */
#include "net/http_transfer.h"

#include <sys/stat.h>

#include <cstring>

#include "core/data_stream.h"
#include "core/log_window.h"
#include "messages/srvmsg.h"
#include "net/http_internal.h"
#include "net/http_pool.h"

namespace {

size_t WriteToSink(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<ITNCDataSink*>(user);
    // Without a sink the bytes count as taken, so a caller that does not want the reply still gets
    // a completed transfer.
    if (!sink) return size * count;
    return sink->Write(data, size * count);
}

size_t ReadFromSource(char* buffer, size_t size, size_t count, void* user) {
    // Returning 0 tells curl that the body is finished.
    if (size * count == 0) return 0;
    return static_cast<ITNCDataSource*>(user)->Read(buffer, size * count);
}

curl_slist* BuildHeaderList(const std::vector<StringPair>* headers) {
    curl_slist* list = nullptr;
    if (!headers) return list;
    for (const StringPair& pair : *headers) {
        // The pair {"X-Tarvo-Item-Token", "abc"} becomes "X-Tarvo-Item-Token: abc". Curl copies
        // the line, so the temporary string may go; the finished list is the caller's to free.
        const std::string line = pair.first + ": " + pair.second;
        list = curl_slist_append(list, line.c_str());
    }
    return list;
}

// An upload's answer, kept whole up to the service reply limit.
class ReplySink : public ITNCDataSink {
  public:
    explicit ReplySink(std::size_t limit) : buffer_(limit) {}
    // The count from the buffer goes back to curl unchanged, so an append that takes less than it
    // was given ends the upload with an error.
    std::size_t Write(const void* data, std::size_t length) override { return buffer_.Append(data, length); }
    const std::string& Text() const { return buffer_.text; }

  private:
    ReplyBuffer buffer_;
};

// The most of an upload's answer that goes to the log.
constexpr std::size_t kLoggedReplyBytes = 2047;

ServerConnectionPool* Pool() {
    TarvoNetCore* core = TarvoNetCore::Instance();
    return core ? core->GetHttpPool() : nullptr;
}

}  // namespace

MemoryDataSource::MemoryDataSource(const void* data, std::size_t length, bool copy)
    : data_(static_cast<const std::uint8_t*>(data)), length_(length), owns_(copy) {
    if (copy) {
        auto* own = new std::uint8_t[length ? length : 1];
        // Skipped for an empty block, whose pointer may be null.
        if (length) std::memcpy(own, data, length);
        data_ = own;
    }
}

MemoryDataSource::~MemoryDataSource() {
    if (owns_) delete[] data_;
}

std::size_t MemoryDataSource::Read(void* buffer, std::size_t length) {
    // position_ never passes length_, so the subtraction cannot wrap. With 10 bytes, 8 of them
    // read, a request for 4 copies 2; the next read returns 0, which ends the body.
    const std::size_t n = std::min(length, length_ - position_);
    if (n) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

int FileDataSource::Open(const std::string& path) {
    // An earlier file is closed first, so a failed open leaves the source without a file rather
    // than with the old one.
    Close();
    file_ = std::fopen(path.c_str(), "rb");
    return file_ ? 0 : -1;
}

void FileDataSource::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::size_t FileDataSource::Read(void* buffer, std::size_t length) {
    return file_ ? std::fread(buffer, 1, length, file_) : 0;
}

std::int64_t FileDataSource::GetSize() {
    struct stat st;
    if (!file_ || fstat(fileno(file_), &st) != 0) return -1;
    // This is the size of the whole file, whatever has been read from it so far.
    return st.st_size;
}

std::size_t FixedBufferSink::Write(const void* data, std::size_t length) {
    // With a capacity of 100 and 90 used, a write of 20 stores 10 and returns 10. Those 10 stay in
    // the buffer although curl then fails the transfer.
    const std::size_t n = std::min(length, capacity_ - used_);
    if (n) std::memcpy(buffer_ + used_, data, n);
    used_ += n;
    return n;
}

std::size_t CLiveDataSinkConnector::Write(const void* data, std::size_t length) {
    // A null stream takes nothing, so the first body bytes end the transfer; WriteToSink without a
    // sink discards them instead.
    return sink_ ? sink_->WriteData(data, length) : 0;
}

int HttpGet(const std::string& url, ITNCDataSink* sink, IDownloadProgressCallback* progress) {
    ServerConnectionPool* pool = Pool();
    HttpHandle* handle = pool ? pool->Acquire() : nullptr;
    if (!handle) return TNC_Error;
    CURL* curl = handle->curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToSink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // A GET carries no body and no secret header; a few hops (to https only) are allowed.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    handle->progress = progress;
    handle->upload = false;
    int result = MapCurlResult(curl_easy_perform(curl));
    if (result == TNC_OK) {
        long status = 0;
        // After redirects this is the status of the last response. It must be read before the
        // handle is released, because another thread may then start a transfer on it.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) result = TNC_ServerError;
    }
    pool->Release(handle);
    return result;
}

int HttpPut(const std::string& url, ITNCDataSource* source, ITNCDataSink* response,
            IDownloadProgressCallback* progress, const std::vector<StringPair>* headers, double* speed) {
    // ReadFromSource uses the source unchecked, so a missing one has to be turned away here.
    if (!source) return TNC_InvalidParameter;
    ServerConnectionPool* pool = Pool();
    HttpHandle* handle = pool ? pool->Acquire() : nullptr;
    if (!handle) return TNC_Error;
    CURL* curl = handle->curl;
    curl_slist* list = BuildHeaderList(headers);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFromSource);
    curl_easy_setopt(curl, CURLOPT_READDATA, source);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToSink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
    // A source that reports -1 leaves the length unknown to curl, which then relies on the read
    // callback returning 0 to find the end.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source->GetSize()));
    if (list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    handle->progress = progress;
    handle->upload = true;
    int result = MapCurlResult(curl_easy_perform(curl));
    if (result == TNC_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // 201 Created is how a store that made a new item answers: the bytes are kept.
        if (status != 200 && status != 201) result = TNC_ServerError;
    }
    if (speed) {
        curl_off_t bytes_per_second = 0;
        curl_easy_getinfo(curl, CURLINFO_SPEED_UPLOAD_T, &bytes_per_second);
        *speed = static_cast<double>(bytes_per_second);
    }
    // Curl keeps only a pointer to the list. It is detached before the list is freed, or the
    // handle would return to the pool pointing at freed memory.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    pool->Release(handle);
    return result;
}

int DownloadToSink(const std::string& url, CLiveDataSink* sink, IDownloadProgressCallback* progress) {
    CLiveDataSinkConnector connector(sink);
    return HttpGet(url, &connector, progress);
}

int UploadSessionConnection::Open() {
    srvmsg::Message request;
    request.request = std::make_unique<srvmsg::Request>();
    request.request->UploadSessionStart = std::make_unique<srvmsg::UploadSessionStart>();
    request.request->UploadSessionStart->Ticket = token_;
    srvmsg::Message reply;
    const int result = PostServerMessage(GetServerURL(), request, &reply);
    // The order matters: a good reply is known to have a response, so only then may its members be
    // looked at.
    if (!IsGoodServerReply(result, reply) || !reply.response->UploadSessionStartResponse)
        return TNC_ServerError;
    // Set only on success; PutItem sends each item to this address.
    endpoint_ = reply.response->UploadSessionStartResponse->Endpoint;
    return TNC_OK;
}

int UploadSessionConnection::Close(bool success) {
    srvmsg::Message request;
    request.request = std::make_unique<srvmsg::Request>();
    request.request->UploadSessionEnd = std::make_unique<srvmsg::UploadSessionEnd>();
    // The ticket given to the constructor serves here as the session token, as it does in
    // PutItem's header.
    request.request->UploadSessionEnd->SessionToken = token_;
    request.request->UploadSessionEnd->CompletionCode = success ? "0000" : "0001";
    srvmsg::Message reply;
    const int result = PostServerMessage(GetServerURL(), request, &reply);
    if (!IsGoodServerReply(result, reply) || !reply.response->UploadSessionEndResponse)
        return TNC_ServerError;
    return TNC_OK;
}

int UploadSessionConnection::PutItem(ITNCDataSource* source, const std::string& item_token, double* speed) {
    const std::vector<StringPair> headers = {{"X-Tarvo-Session-Token", token_},
                                             {"X-Tarvo-Item-Token", item_token}};
    // The answer is read whole: a store that answers at length has still stored the item.
    ReplySink sink(ServiceReplyLimit());
    const int result = HttpPut(endpoint_, source, &sink, nullptr, &headers, speed);
    // Logged before the result is checked, so the text of a refusal is kept too. An answer of 5000
    // bytes is logged as its first 2047.
    if (!sink.Text().empty()) {
        LogPrintf("Server PUT response: %s\n", sink.Text().substr(0, kLoggedReplyBytes).c_str());
    }
    if (result != TNC_OK) {
        LogPrintf("Server error during PUT: %s\n", GetResultName(result));
        return TNC_ServerError;
    }
    return TNC_OK;
}
