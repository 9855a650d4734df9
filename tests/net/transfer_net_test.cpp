// Downloads into sinks and uploads from sources against the service double, and a whole
// hosted-upload session.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "core/data_stream.h"
#include "messages/srvmsg.h"
#include "net/crypto.h"
#include "net/http_pool.h"
#include "net/http_transfer.h"
#include "service_test_support.h"

namespace {

using nettest::ServiceTest;

// Keeps the highest values reported, so a later, smaller report does not lower them. The default
// of -1 never cancels; with 1 << 20, IsCancelled turns true once 1 MiB has been reported.
class RecordingProgress : public IDownloadProgressCallback {
  public:
    explicit RecordingProgress(std::int64_t cancel_after = -1) : cancel_after_(cancel_after) {}
    void OnProgress(std::int64_t done, std::int64_t total) override {
        ++calls;
        if (done > last_done) last_done = done;
        if (total > last_total) last_total = total;
    }
    bool IsCancelled() override { return cancel_after_ >= 0 && last_done >= cancel_after_; }
    int calls = 0;
    std::int64_t last_done = 0, last_total = 0;

  private:
    std::int64_t cancel_after_;
};

// Writes to a file and remembers the largest single write, so a test can see that the body
// was streamed, never held whole.
class FileSink : public ITNCDataSink {
  public:
    explicit FileSink(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}
    ~FileSink() override { std::fclose(file_); }
    std::size_t Write(const void* data, std::size_t length) override {
        largest = std::max(largest, length);
        return std::fwrite(data, 1, length, file_);
    }
    std::size_t largest = 0;

  private:
    std::FILE* file_;
};

TEST_F(ServiceTest, LargeDownloadIsStreamedToAFile) {
    constexpr std::int64_t kSize = 24 << 20;
    RecordingProgress progress;
    {
        // The inner scope destroys the sink, which closes the file and flushes its buffer, before
        // the file is opened again for reading.
        FileSink sink(dir_.File("download.bin"));
        ASSERT_EQ(HttpGet(Url("/download/" + std::to_string(kSize)), &sink, &progress), TNC_OK) << log_.All();
        EXPECT_LE(sink.largest, std::size_t{1} << 20);
    }
    std::FILE* f = std::fopen(dir_.File("download.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<char> buffer(1 << 16);
    std::int64_t offset = 0;
    bool same = true;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0; offset += n) {
        // The expected byte is its offset modulo 251. As 251 does not divide the usual
        // power-of-two block sizes, a repeated or misplaced block shows up as a mismatch. After
        // the first mismatch the comparing stops, but offset still counts the full length.
        for (std::size_t i = 0; i < n && same; ++i) same = buffer[i] == static_cast<char>((offset + i) % 251);
    }
    std::fclose(f);
    EXPECT_EQ(offset, kSize);
    EXPECT_TRUE(same);
    EXPECT_GT(progress.calls, 0);
    EXPECT_EQ(progress.last_done, kSize);
    EXPECT_EQ(progress.last_total, kSize);
}

TEST_F(ServiceTest, DownloadEndsWithItsCode) {
    // Asks to stop after 1 MiB of a 16 MiB download, so the transfer is well short of its end when
    // it is cancelled.
    RecordingProgress cancel(1 << 20);
    FileSink sink(dir_.File("cancelled.bin"));
    EXPECT_EQ(HttpGet(Url("/download/" + std::to_string(16 << 20)), &sink, &cancel), TNC_Aborted);

    char small[10];
    FixedBufferSink fixed(small, sizeof(small));
    // The sink takes 10 of the 25 bytes; its short count ends the transfer as an error, and the
    // bytes already taken stay.
    EXPECT_EQ(HttpGet(Url("/download/25"), &fixed, nullptr), TNC_Error);  // the sink refused bytes
    EXPECT_EQ(fixed.Used(), 10u);
    char page[64];
    FixedBufferSink status(page, sizeof(page));
    EXPECT_EQ(HttpGet(Url("/status/500"), &status, nullptr), TNC_ServerError);
}

TEST_F(ServiceTest, DownloadToAnApplicationSink) {
    CLiveMemSink* sink = new CLiveMemSink();
    ASSERT_EQ(DownloadToSink(Url("/download/1000"), sink, nullptr), TNC_OK);
    EXPECT_EQ(sink->GetLength(), 1000u);
    // The download pattern is the offset modulo 251, so it starts again at 0 here. The sink is
    // still readable after the download, and the test gives up its own reference below.
    EXPECT_EQ(sink->GetData()[251], 0);
    sink->Release();
}

TEST_F(ServiceTest, UploadReportsProgressAndCountsCreatedAsStored) {
    std::string data(3 << 20, 'p');
    MemoryDataSource source(data.data(), data.size(), false);
    RecordingProgress progress;
    // The zeroed buffer and a sink one byte smaller keep a terminator after the reply, which the
    // string comparison below needs.
    char reply[64] = {};
    FixedBufferSink sink(reply, sizeof(reply) - 1);
    const std::vector<StringPair> headers = {{"X-Tarvo-Item-Token", "T1"}};
    // Starts below zero, so the later check shows that HttpPut wrote a speed.
    double speed = -1;
    EXPECT_EQ(HttpPut(Url("/upload"), &source, &sink, &progress, &headers, &speed), TNC_OK) << log_.All();
    EXPECT_EQ(service_->LastUploadSize(), static_cast<std::int64_t>(data.size()));
    EXPECT_STREQ(reply, "stored");
    EXPECT_GT(progress.calls, 0);
    EXPECT_EQ(progress.last_done, static_cast<std::int64_t>(data.size()));
    EXPECT_GE(speed, 0);
    const auto requests = service_->server().Requests();
    ASSERT_FALSE(requests.empty());
    // The line breaks on both sides make sure that the header stands as a complete line of its
    // own.
    EXPECT_NE(requests.back().raw.find("\r\nX-Tarvo-Item-Token: T1\r\n"), std::string::npos);

    // An upload without a source is refused as a wrong parameter; the other pointers are optional
    // in the call above only as far as they are given.
    EXPECT_EQ(HttpPut(Url("/upload"), nullptr, nullptr, nullptr, nullptr, nullptr), TNC_InvalidParameter);
}

TEST(TransferEnds, SourcesAndSinks) {
    const char block[60] = {};
    MemoryDataSource memory(block, sizeof(block), true);
    char out[100];
    EXPECT_EQ(memory.GetSize(), 60);
    // A read larger than what remains returns the remainder, here 60 of 100, and the next one
    // returns 0 for the end.
    EXPECT_EQ(memory.Read(out, 100), 60u);
    EXPECT_EQ(memory.Read(out, 100), 0u);

    FileDataSource file;
    // Before a file is opened its size is -1 and a read yields 0 bytes, so both calls are allowed
    // in that state.
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_EQ(file.Read(out, 10), 0u);
    EXPECT_EQ(file.Open("/nonexistent/file"), -1);

    char small[10];
    FixedBufferSink sink(small, sizeof(small));
    // Accepts what fits, 10 of 25, and then nothing; this short count is what makes HttpGet fail
    // in the download test.
    EXPECT_EQ(sink.Write(out, 25), 10u);
    EXPECT_EQ(sink.Write(out, 1), 0u);
}

TEST_F(ServiceTest, HostedUploadSession) {
    const std::string endpoint = Url("/upload");
    std::atomic<int> ends{0};
    // Plays the service's side of the session, telling start from end by the element in the body.
    // The start answer sends the client to the upload address, and the end must carry the code for
    // success. The handler refers to the local ends, which is atomic because requests can be
    // served while the test runs.
    service_->SetRoute("/msh", [&](const testsupport::HttpRequest& request) {
        testsupport::HttpResponse r;
        const char* head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><message><response>";
        if (request.body.find("<UploadSessionStart>") != std::string::npos) {
            r.body = std::string(head) + "<UploadSessionStartResponse><Endpoint>" + endpoint +
                     "</Endpoint></UploadSessionStartResponse></response></message>";
        } else if (request.body.find("<UploadSessionEnd>") != std::string::npos) {
            ++ends;
            EXPECT_NE(request.body.find("<CompletionCode>0000</CompletionCode>"), std::string::npos);
            r.body = std::string(head) + "<UploadSessionEndResponse/></response></message>";
        }
        return r;
    });
    UploadSessionConnection session("TICKET1");
    ASSERT_EQ(session.Open(), TNC_OK) << log_.All();
    EXPECT_EQ(session.GetEndpoint(), endpoint);
    const std::string picture(5000, 'j');
    MemoryDataSource source(picture.data(), picture.size(), false);
    EXPECT_EQ(session.PutItem(&source, "ITEM1", nullptr), TNC_OK);
    // Taken before Close, which posts another request: the last entry is still the upload, with
    // the session's ticket and the item's token as neighbouring header lines.
    const auto requests = service_->server().Requests();
    EXPECT_NE(requests.back().raw.find("\r\nX-Tarvo-Session-Token: TICKET1\r\nX-Tarvo-Item-Token: ITEM1\r\n"),
              std::string::npos);
    EXPECT_EQ(session.Close(true), TNC_OK);
    EXPECT_EQ(ends.load(), 1);

    // A store that answers at length (here 10 KB) has stored the item all the same.
    service_->SetRoute("/upload", [](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.status = 201;
        r.body = "<stored>" + std::string(10000, 'k') + "</stored>";
        return r;
    });
    // The /msh route still answers the start as before, so this session differs only in the long
    // reply to its upload. PutItem must judge by the status 201 and not fail because the body is
    // large.
    UploadSessionConnection verbose("TICKET3");
    ASSERT_EQ(verbose.Open(), TNC_OK);
    MemoryDataSource again(picture.data(), picture.size(), false);
    EXPECT_EQ(verbose.PutItem(&again, "ITEM2", nullptr), TNC_OK);

    UploadSessionConnection refused("TICKET2");
    // Replaces the session route, so the start request itself fails and Open passes the server
    // error on.
    service_->SetRoute("/msh", [](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.status = 500;
        return r;
    });
    EXPECT_EQ(refused.Open(), TNC_ServerError);
}

}  // namespace
