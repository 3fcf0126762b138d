#pragma once

#include <string>

#include "app/reporter.h"
#include "sign/invite_link.h"
#include "sign/manifest_trust.h"

namespace qv {

// The question put to the player when the host signs with another key than the one pinned for it
// and no statement by the pinned key vouches for the new one: both fingerprints, to compare with
// the one the host gives, and the pin replaced only on an explicit yes.
Question key_change_question(const std::string& pinned_fingerprint, const std::string& served_fingerprint);

// The failure when the player kept the pinned key: nothing installed, and how to take the new key
// later.
std::string kept_pinned_key_text(const std::string& pinned_fingerprint, const std::string& served_fingerprint);

// The caption of the field of the advanced settings where the player gives the host's key.
inline constexpr std::string_view HOST_KEY_CAPTION = "Host key";

// Throws Failure when the key given in the window is no fingerprint, in the words of the command
// line's --trust-key after the field's caption: nothing is fetched or saved with a typo in place of the
// host's key, which would read as an impostor.
void refuse_unusable_host_key(const KeyTrust& trust);

// The question put to the player who opened or pasted an invite link: its host and its key, taken
// (the server address set, the key required from the first contact) only on an explicit yes.
Question invite_link_question(const InviteLink& link);

}  // namespace qv
