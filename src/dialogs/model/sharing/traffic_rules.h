// The traffic monitor's rules, without windows: the texts of a transfer's cells, the order of
// the rows, and the refresh that reconciles the shown rows with the transfers the sharing
// services list.
//
// A refresh walks the shown rows by id: a row whose transfer is still listed is filled again,
// a row whose transfer is gone is deleted; the transfers left over are appended (downloads,
// uploads, hosted uploads), then the rows are sorted. The view is told only what changed:
// deleted and appended rows and each cell whose text differs from the text it shows, so
// unchanged rows are never written (four refreshes a second must not flicker or cost).
//
// Time left shows whole hours as they are (a day and an hour read 25:00:00), never wrapped at
// a day.
//
// Threading: UI thread (one refresh at a time); the transfer source reads the services under
// their own locks. Ownership: the table owns its rows; the source and view are borrowed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace services {
struct TransferInfo;
struct HostedUploadProgress;
}  // namespace services

namespace dialogs {

enum class TransferKind : int { kUpload = 0, kDownload = 1, kHosted = 2 };
inline constexpr int kTrafficColumns = 5;
inline constexpr int kDefaultTrafficSortKey = 3;  // Status, ascending

struct TransferRow {
    TransferKind kind = TransferKind::kDownload;
    std::string id;
    std::string name;
    std::string user_name;
    double speed = 0;
    std::int64_t seconds_left = -1;
    int state = 0;
    std::array<std::string, kTrafficColumns> cells;
};

std::string FormatDownloadState(int state, std::int64_t done, std::int64_t total);
std::string FormatUploadState(int state, std::int64_t done, std::int64_t total);
std::string FormatHostedStage(int stage, int index, int count);
// "%.2f KB/s"; "" for a rate of 0.
std::string FormatSpeed(double bytes_per_second);
// -1 when there is no rate.
std::int64_t SecondsLeft(std::int64_t total, std::int64_t done, double bytes_per_second);
// "HH:MM:SS" with every whole hour (25:01:01); "" for -1.
std::string FormatTimeLeft(std::int64_t seconds);

// The sort key is ±(column + 1): positive ascending. A click on the column sorted by turns
// the order round, another column sorts ascending by it.
int NextTrafficSortKey(int key, int column);
// <0, 0, >0 as `a` sorts before, with or after `b` under `key`.
int CompareTransferRows(const TransferRow& a, const TransferRow& b, int key);

// Fills a row's fields and cells from a progress record.
void FillDownloadRow(TransferRow* row, const services::TransferInfo& info, const std::string& contact_name);
void FillUploadRow(TransferRow* row, const services::TransferInfo& info, const std::string& contact_name);
void FillHostedRow(TransferRow* row, const services::HostedUploadProgress& progress);

// What the monitor lists: the sharing services' transfers.
class ITrafficSource {
  public:
    virtual ~ITrafficSource() = default;
    virtual std::vector<std::string> ListDownloads() = 0;
    virtual std::vector<std::string> ListUploads() = 0;
    virtual std::vector<std::string> ListHosted() = 0;
    // False when the transfer is gone.
    virtual bool GetDownload(const std::string& id, services::TransferInfo* info) = 0;
    virtual bool GetUpload(const std::string& id, services::TransferInfo* info) = 0;
    virtual bool GetHosted(const std::string& id, services::HostedUploadProgress* progress) = 0;
    // "(Unknown Contact)" for an unknown id.
    virtual std::string ContactName(const std::string& peer_id) = 0;
    // Cancels by kind: an upload, a download, or a hosted upload (removed from the pool).
    virtual void Cancel(TransferKind kind, const std::string& id) = 0;
};
// The program's: the running transfer manager and the hosted-upload pool.
std::shared_ptr<ITrafficSource> DefaultTrafficSource();

// What the table tells its list.
class ITrafficView {
  public:
    virtual ~ITrafficView() = default;
    virtual void DeleteRow(int index) = 0;
    virtual void AppendRow() = 0;
    virtual void SetCell(int index, int column, const std::string& text) = 0;
    virtual void SetRowKind(int index, TransferKind kind) = 0;
};

class TrafficTable {
  public:
    void Refresh(ITrafficSource& source, ITrafficView& view);
    // Sorts by `key` now and writes the cells that changed place.
    void SetSortKey(int key, ITrafficView& view);
    int sort_key() const { return sort_key_; }
    const std::vector<TransferRow>& rows() const { return rows_; }

  private:
    void SortAndShow(ITrafficView& view);

    struct Shown {
        std::array<std::string, kTrafficColumns> cells;
        int kind = -1;
    };
    std::vector<TransferRow> rows_;  // in the list's order after each refresh
    std::vector<Shown> shown_;       // what each list position shows
    int sort_key_ = kDefaultTrafficSortKey;
};

}  // namespace dialogs
