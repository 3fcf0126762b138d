#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// An invite link, which a host hands its friends in place of a server address: the address and the
// fingerprint of the host's signing key in one line, so that the key is checked from the very first
// contact. Its form, read strictly and whole:
//   quarnvale://HOST[:PORT][/]?key=FINGERPRINT[&scheme=https][&NAME=VALUE...]
// HOST a host name (labels of letters, digits and "-"), an IPv4 address or a bracketed IPv6
// address; PORT the auth service's port, 1 to 65535, when it is not the usual one; members named
// by lower-case letters, digits and "_", their values letters, digits and "-", each at most once;
// `key` is required, `scheme` (http or https) says how the auth service is reached, unknown
// members are ignored. Nothing is percent-decoded, and a link past
// MAX_INVITE_LINK_BYTES or holding any byte outside printable ASCII is refused unread.
inline constexpr std::string_view INVITE_LINK_SCHEME = "quarnvale";
inline constexpr std::size_t MAX_INVITE_LINK_BYTES = 512;

struct InviteLink {
  std::string host;           // as the link names it, brackets of an IPv6 address kept
  std::optional<int> port{};  // the auth port, when the link names one
  std::string fingerprint;    // normal_fingerprint's form
  bool https = false;         // the auth service signs players in over TLS
  // The server address the link stands for, as a player would type it: https kept.
  std::string server_address() const;
};

// Whether `text` is meant as an invite link: it begins with the scheme and ":" (any letter case).
bool is_invite_link(std::string_view text);

// The link in `text`, or nothing when it is not one of the form above.
std::optional<InviteLink> parse_invite_link(std::string_view text);

// The link for `address` ("HOST" or "HOST:PORT", either after "https://") and `fingerprint`, or
// nothing when the address is not one a link can carry.
std::optional<std::string> make_invite_link(std::string_view address, std::string_view fingerprint);

// What the player reads when a link is refused.
inline constexpr std::string_view INVITE_LINK_REFUSAL =
    "This invite link is damaged or not one the launcher reads, so nothing was done. Ask your host for the link "
    "again (quarnvale-devhost invite ADDRESS prints it), or type the server address and give the key the host "
    "gave you (the Host key of the advanced settings, or --trust-key).";

}  // namespace qv
