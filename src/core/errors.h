#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qv {

// The kinds of failure that a caller without a window (a script running the command line) tells
// apart; everything else is `other`. The message stays the player's text whatever the kind.
enum class FailureKind {
  other,
  unreachable,       // no answer from the host: a name that does not resolve, a refused or timed-out connection
  disk_space,        // not enough free space for the download or the unpacked build
  damaged_download,  // the archive fails its checksum or is no usable ZIP archive
  busy,              // another launcher holds the install
  // The host's manifest is refused by its signature check (see sign/manifest_trust.h):
  bad_signature,      // the signature does not verify, or its file is malformed or too large
  key_changed,        // signed by another key than the pinned or given one
  unsigned_manifest,  // unsigned, from a host whose key is pinned or was given
  rollback,           // an older publication than one already accepted, or the same one changed
  damaged_pins,       // the file of pinned keys was damaged and has been set aside
  game_running,       // a game the launcher started still runs, and Game must not change under it
};

// Every failure the launcher raises carries the text a player reads; a few also carry their kind.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, FailureKind kind = FailureKind::other)
      : std::runtime_error(message), kind_(kind) {}
  explicit Failure(const char* message, FailureKind kind = FailureKind::other)
      : std::runtime_error(message), kind_(kind) {}

  FailureKind kind() const { return kind_; }

 private:
  FailureKind kind_;
};

// The kind of any failure: `other` for one that is no Failure.
inline FailureKind failure_kind(const std::exception& failure) {
  const auto* ours = dynamic_cast<const Failure*>(&failure);
  return ours != nullptr ? ours->kind() : FailureKind::other;
}

// Whether a write failed with `error` because the file system is full, or the player's quota used up.
inline bool is_disk_full(const std::error_code& error) {
  const std::error_condition condition = error.default_error_condition();
#ifdef EDQUOT
  if (condition == std::error_condition(EDQUOT, std::generic_category())) return true;
#endif
  return condition == std::errc::no_space_on_device;
}

// A write that failed for want of room: the file system is full. Its message names the file; an
// install that knows how much it still needs says so in its own sentence.
class DiskFull : public Failure {
 public:
  explicit DiskFull(const std::string& message) : Failure(message, FailureKind::disk_space) {}
};

// Throws the failure of a write that failed with `error`: DiskFull when the disk is full.
[[noreturn]] inline void fail_write(const std::string& message, const std::error_code& error) {
  if (is_disk_full(error)) throw DiskFull(message);
  throw Failure(message);
}

// Bytes that are not valid UTF-8.
class TextDecodingError : public Failure {
 public:
  using Failure::Failure;
};

// Text that is not valid JSON. Readers that tolerate a damaged file catch this one only.
class JsonSyntaxError : public Failure {
 public:
  using Failure::Failure;
};

}  // namespace qv
