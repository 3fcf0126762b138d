#pragma once

#include <optional>
#include <string>

#include "core/errors.h"
#include "sign/manifest_trust.h"

namespace qv {

class AppState;
class Reporter;

// The connection check: probes the auth service's health, the game server's health and the
// patch service's manifest one after the other, each failing on its own, and reports the texts
// of the service status values (form_values.h), then refreshes of the client hint and the top bar
// and "Connection check finished.". A manifest received becomes the last remote manifest. Throws
// only when a step outside the probes fails (a game port that is not a whole number).
// Returns how the probes came out, for a caller that judges the connection as a whole. A quiet
// check, run after another flow changed what the top bar shows, leaves the status line to that flow.
struct ConnectionCheck {
  // The kind of each probe's failure; nullopt for a probe that was answered.
  std::optional<FailureKind> auth;
  std::optional<FailureKind> game;
  std::optional<FailureKind> patches;
  bool build_published = false;  // the manifest received describes a published build
  // How the manifest received stands with the player's trust (kept in the state as well): unknown
  // when none was received or its signature file could not be had.
  BuildSigning signing{};
};
enum class CheckKind { told, quiet };
ConnectionCheck check_connection(AppState& state, Reporter& reporter, CheckKind kind = CheckKind::told);

// The top bar's summaries and version label.
struct TopBar {
  std::string server;     // "Server · …"
  std::string downloads;  // "Downloads · …"
  std::string version;    // "v…" or "Version —"
  std::string signing;    // signing_summary of the state's build signing
};

// The top bar's word on the host's signatures: "Builds · unsigned" for a host that does not sign,
// "Builds · signed" for one whose key passes, "Builds · refused" when an install would refuse the
// manifest, "" while unknown.
std::string signing_summary(const BuildSigning& signing);
// The same for a line of its own (--check): a signed host's with the key's fingerprint, and
// "Builds · —" while unknown.
std::string signing_line(const BuildSigning& signing);

// The top bar for the given service status texts: the installed version read from Game now, the
// last remote manifest's version winning over it.
TopBar top_bar(const AppState& state, const std::string& auth_status, const std::string& patches_status);

}  // namespace qv
