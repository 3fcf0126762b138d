#include "sign/manifest_trust.h"

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "core/hex.h"
#include "core/json_text.h"
#include "core/path_text.h"
#include "core/utc_time.h"
#include "sign/fingerprint.h"
#include "sign/signature_file.h"
#include "sign/signed_manifest.h"

namespace qv {
namespace {

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return to_hex(digest);
}

bool is_retired(const HostPin& pin, const PublicKey& key) {
  return std::find(pin.retired.begin(), pin.retired.end(), key) != pin.retired.end();
}

// The keys that `statements` (oldest first, the last one vouching for `signer`) lead through from
// the pinned key to `signer`, that key last; nullopt unless every statement from the pinned key's
// on is the signature of the key before over the key after, and the way never comes back to the
// pinned key, a key this host retired or one it already passed. Statements before the pinned key's
// are not this player's concern.
std::optional<std::vector<PublicKey>> chain_from_pin(const std::vector<KeyRotation>& statements,
                                                     const PublicKey& signer, const HostPin& pin) {
  auto statement = std::find_if(statements.begin(), statements.end(),
                                [&](const KeyRotation& rotation) { return rotation.previous == pin.key; });
  if (statement == statements.end()) return std::nullopt;
  std::vector<PublicKey> passed;
  for (; statement != statements.end(); ++statement) {
    const PublicKey& next = statement + 1 != statements.end() ? (statement + 1)->previous : signer;
    if (next == pin.key || is_retired(pin, next) || std::find(passed.begin(), passed.end(), next) != passed.end()) {
      return std::nullopt;
    }
    if (!ed25519_verify(statement->previous, rotation_message(statement->previous, next), statement->signature)) {
      return std::nullopt;
    }
    passed.push_back(next);
  }
  return passed;
}

// A replayed manifest is genuine but old: past its expiry it may hide newer builds, so no update is
// taken from it (the installed build still plays).
void check_freshness(const SignedMembers& members, std::chrono::system_clock::time_point now) {
  if (members.expires && now >= *members.expires) {
    throw Failure("The host's game description expired on " + utc_stamp(*members.expires) +
                      ", so nothing was updated. Someone may be holding back the host's updates, or the host has "
                      "been away (a host that runs signs its description again before it expires). The build "
                      "already installed still plays; try again later, and tell the host if it keeps happening.",
                  FailureKind::stale_manifest);
  }
  if (members.signed_at && *members.signed_at > now + MAX_SIGNED_AHEAD) {
    throw Failure("The host's game description says it was signed on " + utc_stamp(*members.signed_at) +
                      ", more than a day ahead of this computer's clock, so nothing was updated. Check that this "
                      "computer's date and time are right; if they are, tell the host to check theirs.",
                  FailureKind::stale_manifest);
  }
}

KeyChangedFailure key_changed(const std::string& pinned, const std::string& served) {
  return KeyChangedFailure(
      "The host's signing key has changed since you first connected (it was " + pinned + ", it is now " + served +
          "), so nothing was installed. Someone between you and the host may be posing as the host. If "
          "the host really made a new key, ask them for its fingerprint; only if it is " +
          served +
          ", accept it: with --trust-new-key on the command line, or by entering it as the host key in "
          "the advanced settings.",
      pinned, served);
}

}  // namespace

ManifestTrust decide_manifest_trust(const ServedManifest& served, const KeyTrust& trust, KeyPins& pins) {
  const std::string host = pin_host(served.host);
  const auto pinned = pins.hosts.find(host);
  const bool has_pin = pinned != pins.hosts.end();
  const std::string given = trust.given_fingerprint;

  if (!served.signature_file) {
    if (has_pin) {
      throw Failure(
          "The host sent its game description without a signature, although it signed its builds before "
          "(key " +
              key_fingerprint(pinned->second.key) +
              "), so nothing was installed. Someone between you and the host may be posing as the host; "
              "tell the host.",
          FailureKind::unsigned_manifest);
    }
    if (!given.empty()) {
      throw Failure("The host sent its game description without a signature, but you gave its key (" + given +
                        "), so nothing was installed. Check the server address, and ask the host whether it signs its "
                        "builds.",
                    FailureKind::unsigned_manifest);
    }
    return {};
  }

  const SignatureFile file = parse_signature_file(*served.signature_file);
  if (!ed25519_verify(file.key, manifest_message(served.bytes), file.signature)) {
    throw Failure(
        "The host's game description does not match its signature, so nothing was installed. Someone "
        "between you and the host may have changed it; try again later or on another network, and tell "
        "the host if it keeps happening.",
        FailureKind::bad_signature);
  }
  const SignedMembers members = signed_members(served.bytes);
  const std::string fingerprint = key_fingerprint(file.key);
  if (!given.empty() && given != fingerprint) {
    throw Failure("The host's signing key (" + fingerprint + ") is not the one you were given (" + given +
                      "), so nothing was installed. Check the fingerprint with the host; someone between you and "
                      "the host may be posing as the host.",
                  FailureKind::key_changed);
  }

  HostPin next = has_pin ? pinned->second : HostPin{.key = file.key};
  std::string notice;
  if (!has_pin) {
    notice = "This host signs its builds; key " + fingerprint + ".";
  } else if (next.key != file.key) {
    const std::string old_fingerprint = key_fingerprint(next.key);
    // The signature file's statements, else the whole chain the manifest carries.
    auto chain = chain_from_pin(file.rotations, file.key, next);
    if (!chain) chain = chain_from_pin(members.rotations, file.key, next);
    if (chain) {
      notice = "The host moved to a new signing key, " + fingerprint + "; its old key " + old_fingerprint +
               " vouched for it.";
      // The keys passed on the way are retired with the pinned one: none of them is taken again.
      next.retired.insert(next.retired.end(), chain->begin(), chain->end() - 1);
    } else if (trust.trust_new_key && given.empty() && is_retired(next, file.key)) {
      throw Failure("The host signed this build with " + fingerprint +
                        ", a key it has already left behind, so nothing was installed, even though you asked to take "
                        "a new key. Someone may be using the host's old key; tell the host.",
                    FailureKind::key_changed);
    } else if (!given.empty() || trust.trust_new_key) {
      notice = "The host's signing key is now " + fingerprint + " (it was " + old_fingerprint + "), as you asked.";
    } else {
      throw key_changed(old_fingerprint, fingerprint);
    }
    next.retired.push_back(next.key);
    next.key = file.key;
  }

  check_freshness(members, served.now);

  // The count is the key's own: a new key, taken by a statement or by hand, starts afresh.
  const std::int64_t publication = members.publication;
  const std::string digest = sha256_hex(served.bytes);
  const auto counted = pins.counts.find(file.key);
  const KeyCount last = counted == pins.counts.end() ? KeyCount{} : counted->second;
  if (publication < last.publication) {
    // No numbers in the sentence: the failure wording reads some (a status code) as what went wrong.
    throw Failure(
        "The host's game description is older than one you already had, so nothing was installed. "
        "Someone may be trying to hand you an old build; tell the host.",
        FailureKind::rollback);
  }
  if (publication == last.publication && !last.manifest_sha256.empty() && last.manifest_sha256 != digest) {
    throw Failure(
        "The host's game description differs from the one you already had under the same publication "
        "number, so nothing was installed. Someone between you and the host may have changed it; tell the "
        "host.",
        FailureKind::rollback);
  }
  pins.counts[file.key] = {publication, digest};
  pins.hosts[host] = std::move(next);
  return {.is_signed = true, .fingerprint = fingerprint, .notice = notice};
}

ManifestTrust check_manifest_trust(const std::filesystem::path& pins_path, const ServedManifest& served,
                                   const KeyTrust& trust) {
  LoadedPins loaded = load_key_pins(pins_path);
  if (loaded.set_aside) {
    const std::string where = loaded.set_aside->empty()
                                  ? "it could not be moved aside"
                                  : "it was kept beside it as " + path_to_utf8(loaded.set_aside->filename());
    throw Failure("The file of the hosts' signing keys (" + path_to_utf8(pins_path.filename()) +
                      ") was damaged, so nothing was installed this time; " + where +
                      ". The next try takes the key the host then shows, as at a first contact: if you have the "
                      "host's fingerprint, give it as the host key first.",
                  FailureKind::damaged_pins);
  }
  const KeyPins before = loaded.pins;
  ManifestTrust outcome = decide_manifest_trust(served, trust, loaded.pins);
  if (loaded.pins != before) save_key_pins(pins_path, loaded.pins);
  return outcome;
}

BuildSigning preview_manifest_trust(const std::filesystem::path& pins_path, const ServedManifest& served,
                                    const KeyTrust& trust) {
  KeyPins pins = peek_key_pins(pins_path);
  try {
    const ManifestTrust outcome = decide_manifest_trust(served, trust, pins);
    if (!outcome.is_signed) return {.state = BuildSigning::State::unsigned_host};
    return {.state = BuildSigning::State::signed_host, .fingerprint = outcome.fingerprint};
  } catch (const Failure& refusal) {
    return {.state = BuildSigning::State::refused, .refusal_kind = refusal.kind(), .refusal = refusal.what()};
  }
}

}  // namespace qv
