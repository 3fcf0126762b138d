#include "app/key_change.h"

#include "core/errors.h"
#include "sign/fingerprint.h"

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

void refuse_unusable_host_key(const KeyTrust& trust) {
  if (trust.given_fingerprint.empty()) return;
  if (const auto problem = fingerprint_problem(trust.given_fingerprint)) {
    throw Failure(std::string(HOST_KEY_CAPTION) + ": " + *problem);
  }
}

Question invite_link_question(const InviteLink& link) {
  return {
      .title = "Connect to this host?",
      .text = "The invite link names this host and the key it signs its builds with:\n\n" + link.server_address() +
              "\n" + link.fingerprint +
              "  (key)\n\nTake it only if it came from your host. The launcher then installs builds from this host "
              "only when they are signed with this key, from the very first download.",
      .yes = "Use this host and key",
      .no = "Cancel",
  };
}

}  // namespace qv
