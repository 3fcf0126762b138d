#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "install/digest.h"

namespace qv {

// A SHA-256 digest computed on a thread of its own, so hashing a download overlaps receiving and
// writing it. Bytes are copied into a few queued blocks; a caller that gets ahead of the hashing
// waits, so memory stays bounded.
class BackgroundSha256 {
 public:
  BackgroundSha256();
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  void update(std::string_view bytes);
  // The same for a whole block, without copying it: `block` is taken and left empty (holding a
  // buffer that was hashed before, so its capacity is reused).
  void update(std::string& block);
  // Starts over as if nothing had been fed.
  void reset();
  // The digest of everything fed so far, as 64 lower-case hexadecimal digits, once it is all hashed;
  // feeding may go on. Throws Failure when the digest is unavailable.
  std::string hex_digest();

 private:
  void hash_queued_blocks();
  // Waits until every queued block is hashed; rethrows a failure of the hashing thread.
  void wait_until_idle(std::unique_lock<std::mutex>& lock);

  Sha256 digest_;  // used by the hashing thread, and by callers only while it is idle
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queued_;
  std::vector<std::string> spare_;  // hashed blocks kept for reuse
  bool hashing_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last, so it starts once everything it uses exists
};

}  // namespace qv
