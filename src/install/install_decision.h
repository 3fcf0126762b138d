#pragma once

#include <cstdint>
#include <string>

#include "core/json_text.h"

namespace qv {

// The client path inside Game that the manifest (or the version record) names; "Quarnvale.exe"
// when it names none.
std::string install_relative_client(const Json& manifest);

// What decides whether the install in Game is current.
struct InstallState {
  bool force = false;
  std::string local_version;   // the record's version, "" when empty
  std::string remote_version;  // the manifest's version as text
  std::string found_client;    // what client discovery returned
  bool found_client_exists = false;
  Json record_sha256;    // the record's sha256 member (null when absent)
  Json manifest_sha256;  // the manifest's sha256 member (null when absent)
};

// True when nothing needs downloading: not forced, same version, client present, and the checksum
// of the record equal to the manifest's (letter case included) unless the manifest carries none.
bool is_up_to_date(const InstallState& state);

// The manifest's size_bytes as a whole number (1048576.0 counts as 1048576); 0 when empty, negative
// or not a whole number.
std::int64_t stated_size(const Json& manifest);

}  // namespace qv
