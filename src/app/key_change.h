#pragma once

#include <string>

#include "app/reporter.h"

namespace qv {

// The question put to the player when the host signs with another key than the one pinned for it
// and no statement by the pinned key vouches for the new one: both fingerprints, to compare with
// the one the host gives, and the pin replaced only on an explicit yes.
Question key_change_question(const std::string& pinned_fingerprint, const std::string& served_fingerprint);

// The failure when the player kept the pinned key: nothing installed, and how to take the new key
// later.
std::string kept_pinned_key_text(const std::string& pinned_fingerprint, const std::string& served_fingerprint);

}  // namespace qv
