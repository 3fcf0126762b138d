#include "app/key_change.h"

namespace qv {

Question key_change_question(const std::string& pinned_fingerprint, const std::string& served_fingerprint) {
  return {
      .title = "The host's signing key has changed",
      .text =
          "The host's builds are signed with another key than the one you pinned when you first connected, "
          "and the pinned key does not vouch for it.\n\n" +
          pinned_fingerprint + "  (pinned)\n" + served_fingerprint +
          "  (new)\n\nIf the host made a new key, ask them for its fingerprint. Replace the pinned key only if it "
          "is the new key above; otherwise someone between you and the host may be posing as the host.",
      .yes = "Replace the pinned key",
      .no = "Keep the pinned key",
  };
}

std::string kept_pinned_key_text(const std::string& pinned_fingerprint, const std::string& served_fingerprint) {
  return "You kept the host's pinned key " + pinned_fingerprint +
         ", so nothing was installed. If the host confirms "
         "that its new key is " +
         served_fingerprint + ", install again and replace the pinned key.";
}

}  // namespace qv
