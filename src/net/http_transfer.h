// HTTP downloads (GET into a sink) and uploads (PUT from a source, inside an upload session
// the central service opens and closes), over the handle pool of http_pool.h.
//
// A transfer ends when no byte moved for the stall time (45 s), however long it runs while
// bytes flow. Progress figures are 64-bit. A PUT answered 200 or 201 has been stored.
//
// Threading: each call runs on the calling thread (never the UI thread: it blocks); progress
// callbacks come on that thread. Sources and sinks belong to the caller and are used only
// during the call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "net/net_interfaces.h"

using StringPair = std::pair<std::string, std::string>;

// Reads a block of memory; with `copy` it keeps its own copy, else the caller's block must
// outlive it.
class MemoryDataSource : public ITNCDataSource {
  public:
    MemoryDataSource(const void* data, std::size_t length, bool copy);
    ~MemoryDataSource() override;
    std::size_t Read(void* buffer, std::size_t length) override;
    std::int64_t GetSize() override { return static_cast<std::int64_t>(length_); }

  private:
    const std::uint8_t* data_;
    std::size_t length_;
    bool owns_;
    std::size_t position_ = 0;
};

// Reads a file opened with Open ("rb").
class FileDataSource : public ITNCDataSource {
  public:
    FileDataSource() = default;
    ~FileDataSource() override { Close(); }
    // 0, or -1 when the file cannot be opened.
    int Open(const std::string& path);
    void Close();
    std::size_t Read(void* buffer, std::size_t length) override;
    // -1 without an open file.
    std::int64_t GetSize() override;

  private:
    std::FILE* file_ = nullptr;
};

// Writes into the caller's buffer; bytes beyond its capacity are refused (the transfer then
// fails).
class FixedBufferSink : public ITNCDataSink {
  public:
    FixedBufferSink(void* buffer, std::size_t capacity)
        : buffer_(static_cast<char*>(buffer)), capacity_(capacity) {}
    std::size_t Write(const void* data, std::size_t length) override;
    std::size_t Used() const { return used_; }

  private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

// Passes the bytes to an application stream's counted write.
class CLiveDataSinkConnector : public ITNCDataSink {
  public:
    explicit CLiveDataSinkConnector(CLiveDataSink* sink) : sink_(sink) {}
    std::size_t Write(const void* data, std::size_t length) override;

  private:
    CLiveDataSink* sink_;
};

// Follows at most kMaxGetRedirects redirects, to https only. TNC_OK for status 200; another
// status TNC_ServerError; transfer failures their mapped code
// (a sink that refuses bytes: TNC_Error; a cancel: TNC_Aborted).
int HttpGet(const std::string& url, ITNCDataSink* sink, IDownloadProgressCallback* progress);
// TNC_InvalidParameter without a source. Headers go out as "name: value". *speed gets the
// upload speed in bytes per second whatever the result. A PUT follows no redirect: its body
// and headers (session tokens) would go along to wherever the redirect points.
int HttpPut(const std::string& url, ITNCDataSource* source, ITNCDataSink* response,
            IDownloadProgressCallback* progress, const std::vector<StringPair>* headers, double* speed);
int DownloadToSink(const std::string& url, CLiveDataSink* sink, IDownloadProgressCallback* progress);

// One hosted-upload session with the central service: Open, any number of PutItem, Close.
class UploadSessionConnection {
  public:
    explicit UploadSessionConnection(std::string ticket) : token_(std::move(ticket)) {}
    // UploadSessionStart; TNC_OK with the endpoint known, else TNC_ServerError.
    int Open();
    // UploadSessionEnd with CompletionCode "0000" (success) or "0001".
    int Close(bool success);
    // TNC_OK when the endpoint stored the item (200 or 201), whatever the length of its
    // answer up to ServiceReplyLimit(); else TNC_ServerError.
    int PutItem(ITNCDataSource* source, const std::string& item_token, double* speed);
    const std::string& GetEndpoint() const { return endpoint_; }

  private:
    std::string token_;
    std::string endpoint_;
};
