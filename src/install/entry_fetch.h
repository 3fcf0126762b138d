#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/errors.h"
#include "install/archive_download.h"
#include "install/file_index.h"

namespace qv {

// The server or the index cannot serve an update entry by entry; the whole archive is downloaded
// instead.
class DeltaUnusable : public Failure {
 public:
  using Failure::Failure;
};

// Neighbouring entries closer than this are fetched in one request, gap included.
inline constexpr std::int64_t COALESCE_GAP = 64 * 1024;

// One Range request: the bytes [first, end) of the archive and the entries that lie in them.
struct FetchRun {
  std::int64_t first = 0;
  std::int64_t end = 0;
  std::vector<const IndexEntry*> entries;
};

// `entries` (files) grouped into requests in archive order, neighbours closer than COALESCE_GAP
// joined. Throws DeltaUnusable when two entries overlap.
std::vector<FetchRun> plan_fetch_runs(std::vector<const IndexEntry*> entries);

// The path of a fetched entry's content in `parts_dir`: named by its SHA-256, written only once the
// content matched it, so a part found there is whole.
std::filesystem::path part_path(const std::filesystem::path& parts_dir, const std::string& sha256);

// Fetches the runs' entries from the archive at `url`, each unpacked into its part in `parts_dir`
// once its content matches the index's digest. The requests share one connection. `progress_cb`
// runs after every 262144 bytes and at the end of each run, with the bytes received of all runs and
// their sum.
//
// Throws DeltaUnusable when an answer is not exactly the range asked for or an entry's content is
// not what the index says; RequestFailure with the transport's text for a failed request; Failure
// with the system's text for a failed write (parts already whole stay for the next attempt);
// Cancelled when `cancel` is set.
void fetch_entries(const std::string& url, const std::vector<FetchRun>& runs, const std::filesystem::path& parts_dir,
                   const ProgressCallback& progress_cb, const DownloadLimits& limits, const CancelFlag* cancel);

}  // namespace qv
