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
#include "sign/fingerprint.h"
#include "sign/signature_file.h"

namespace qv {
namespace {

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return to_hex(digest);
}

// The manifest's publication number. Read only from bytes whose signature has been checked. A
// manifest that is signed but names no whole number from 0 up is refused as damaged: the host's
// publisher always writes one, and a number made up for it here would hold back every later build
// published under the same number, or let a replay of it pass.
std::int64_t publication_of(std::string_view bytes) {
  Json number;
  try {
    const Json manifest = decode_json_body(bytes);
    if (!manifest.is_object()) return 0;  // the manifest's own reading refuses it after this check
    number = manifest.value("publication", Json());
  } catch (const Failure&) {
    return 0;  // not JSON: the manifest's own reading refuses it after this check
  }
  if (number.is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(number.get<std::uint64_t>(), INT64_MAX));
  }
  if (number.is_number_integer() && number.get<std::int64_t>() >= 0) return number.get<std::int64_t>();
  throw Failure(
      "The host's game description is signed but names no publication number, so nothing was installed: it is "
      "damaged. Tell the host to publish the build again.",
      FailureKind::bad_signature);
}

bool is_retired(const HostPin& pin, const PublicKey& key) {
  return std::find(pin.retired.begin(), pin.retired.end(), key) != pin.retired.end();
}

// The keys that the file's statements lead through from the pinned key to the file's key, that
// key last; nullopt unless every statement from the pinned key's on is the signature of the key
// before over the key after, and the way never comes back to the pinned key, a key this host
// retired or one it already passed. Statements before the pinned key's are not this player's
// concern.
std::optional<std::vector<PublicKey>> chain_from_pin(const SignatureFile& file, const HostPin& pin) {
  const auto& statements = file.rotations;
  auto statement = std::find_if(statements.begin(), statements.end(),
                                [&](const KeyRotation& rotation) { return rotation.previous == pin.key; });
  if (statement == statements.end()) return std::nullopt;
  std::vector<PublicKey> passed;
  for (; statement != statements.end(); ++statement) {
    const PublicKey& next = statement + 1 != statements.end() ? (statement + 1)->previous : file.key;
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
  const auto pinned = pins.find(host);
  const bool has_pin = pinned != pins.end();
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
  const std::int64_t publication = publication_of(served.bytes);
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
    if (const auto chain = chain_from_pin(file, next)) {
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
      // A key the player took by hand starts its own count: a host that made a new key may have
      // started counting its publications afresh too.
      next.publication = 0;
      next.manifest_sha256.clear();
    } else {
      throw key_changed(old_fingerprint, fingerprint);
    }
    next.retired.push_back(next.key);
    next.key = file.key;
  }

  const std::string digest = sha256_hex(served.bytes);
  if (publication < next.publication) {
    // No numbers in the sentence: the failure wording reads some (a status code) as what went wrong.
    throw Failure(
        "The host's game description is older than one you already had, so nothing was installed. "
        "Someone may be trying to hand you an old build; tell the host.",
        FailureKind::rollback);
  }
  if (publication == next.publication && !next.manifest_sha256.empty() && next.manifest_sha256 != digest) {
    throw Failure(
        "The host's game description differs from the one you already had under the same publication "
        "number, so nothing was installed. Someone between you and the host may have changed it; tell the "
        "host.",
        FailureKind::rollback);
  }
  next.publication = publication;
  next.manifest_sha256 = digest;
  pins[host] = std::move(next);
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
  KeyPins before = loaded.pins;
  ManifestTrust outcome = decide_manifest_trust(served, trust, loaded.pins);
  const auto changed = [&] {
    if (before.size() != loaded.pins.size()) return true;
    for (const auto& [host, pin] : loaded.pins) {
      const auto was = before.find(host);
      if (was == before.end() || was->second.key != pin.key || was->second.publication != pin.publication ||
          was->second.manifest_sha256 != pin.manifest_sha256 || was->second.retired != pin.retired) {
        return true;
      }
    }
    return false;
  };
  if (changed()) save_key_pins(pins_path, loaded.pins);
  return outcome;
}

BuildSigning preview_manifest_trust(const std::filesystem::path& pins_path, const ServedManifest& served,
                                    const KeyTrust& trust) {
  KeyPins pins;
  if (auto pin = pinned_key(pins_path, served.host)) pins.emplace(pin_host(served.host), std::move(*pin));
  try {
    const ManifestTrust outcome = decide_manifest_trust(served, trust, pins);
    if (!outcome.is_signed) return {.state = BuildSigning::State::unsigned_host};
    return {.state = BuildSigning::State::signed_host, .fingerprint = outcome.fingerprint};
  } catch (const Failure& refusal) {
    return {.state = BuildSigning::State::refused, .refusal_kind = refusal.kind(), .refusal = refusal.what()};
  }
}

}  // namespace qv
