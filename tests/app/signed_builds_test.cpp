// Signed builds against a fake host: a host that signs what it publishes is pinned at the first
// contact, and every way someone on the path could swap, edit, strip or replay what it serves is
// refused with Game left byte for byte as it was and none of the attacker's archive fetched.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/app_state.h"
#include "app/connection_check_flow.h"
#include "app/fields.h"
#include "app/install_flow.h"
#include "app/reporter.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/utc_time.h"
#include "net/failure_wording.h"
#include "sign/base64.h"
#include "sign/ed25519.h"
#include "sign/fingerprint.h"
#include "sign/key_pins.h"
#include "sign/signature_file.h"
#include "sign/signed_manifest.h"
#include "support/fake_host.h"
#include "support/own_temp_location.h"
#include "support/published_build.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHost;
using testing_support::read_file;
using testing_support::write_file;
using Service = FakeHost::Service;

// The messages that tell of a key pinned or replaced; everything else is dropped.
class NoticeReporter : public Reporter {
 public:
  void status(const std::string&) override {}
  void progress(double) override {}
  void dialog(DialogKind kind, const std::string& text) override {
    if (kind == DialogKind::information && text.find("key") != std::string::npos) notices.push_back(text);
  }
  void write_value(std::string_view, const std::string&) override {}
  void refresh(Refresh) override {}

  std::vector<std::string> notices;
};

// What one publication serves: the manifest's exact bytes and its signature file (nullopt for none).
struct Served {
  Json manifest;
  std::string bytes;
  std::optional<std::string> signature;
};

std::string sign_file(const SigningKey& key, std::string_view bytes, std::vector<KeyRotation> rotations = {}) {
  return format_signature_file(
      {.key = key.public_key(), .signature = key.sign(manifest_message(bytes)), .rotations = std::move(rotations)});
}

KeyRotation vouch(const SigningKey& previous, const SigningKey& next) {
  return {previous.public_key(), previous.sign(rotation_message(previous.public_key(), next.public_key()))};
}

struct SignedHost {
  SignedHost() : state(write_config(), dir.path(), fields) { fields.take_from_config(state.config_snapshot()); }

  fs::path write_config() {
    write_file(dir / "config.json", testing_support::config_for(host));
    return dir / "config.json";
  }

  // Publishes a build whose data file holds `marker` (the archive and its index served), with
  // `publication` in its manifest, and serves the manifest signed by `key` (unsigned without one).
  Served publish(const std::string& version, const std::string& marker, int publication, const SigningKey* key,
                 std::vector<KeyRotation> rotations = {}) {
    Json manifest =
        testing_support::publish_indexed_build(host, temp.path(), version, testing_support::game_build(marker));
    manifest["publication"] = publication;
    Served served{manifest, manifest.dump(2), std::nullopt};
    if (key != nullptr) served.signature = sign_file(*key, served.bytes, std::move(rotations));
    serve(served);
    return served;
  }

  // Serves `served` with its manifest written out anew from its members and signed by `by`.
  void serve_signed(Served& served, const SigningKey& by, std::vector<KeyRotation> rotations = {}) {
    served.bytes = served.manifest.dump(2);
    served.signature = sign_file(by, served.bytes, std::move(rotations));
    serve(served);
  }

  void serve(const Served& served) {
    host.answer(Service::patches, "/manifest.json", FakeHost::Answer{.body = served.bytes});
    host.answer(Service::patches, "/manifest.json.sig",
                served.signature ? FakeHost::Answer{.body = *served.signature, .content_type = "text/plain"}
                                 : FakeHost::Answer{.status = 404, .body = "not found"});
  }

  // Runs an install as the window's task runner would; the failure's kind and player's message,
  // or nothing when it installed.
  std::optional<std::pair<FailureKind, std::string>> install(KeyTrust trust = {}) {
    state.set_key_trust(std::move(trust));
    try {
      ensure_game_installed(state, reporter);
    } catch (const std::exception& failure) {
      return std::pair{failure_kind(failure), friendly_http_error(failure)};
    }
    return std::nullopt;
  }

  fs::path pins_path() const { return dir / KEY_PINS_FILE_NAME; }
  // The one pin kept; throws (a failed test rather than a crash) when there is not exactly one.
  HostPin only_pin() const {
    const KeyPins pins = load_key_pins(pins_path()).pins;
    if (pins.hosts.size() != 1) {
      throw std::runtime_error("expected one pinned key, found " + std::to_string(pins.hosts.size()));
    }
    return pins.hosts.begin()->second;
  }
  // The highest publication accepted from the pinned key.
  std::int64_t pinned_publication() const {
    const KeyPins pins = load_key_pins(pins_path()).pins;
    const auto found = pins.counts.find(only_pin().key);
    return found == pins.counts.end() ? -1 : found->second.publication;
  }
  std::string game_marker() const { return read_file(dir / "Game" / "data" / "build.txt"); }
  std::map<std::string, std::string> game() const { return testing_support::snapshot(dir / "Game"); }

  testing_support::OwnTempLocation temp;  // first: everything below lives in it
  testing_support::TempDir dir;
  FakeHost host;
  PlainFields fields;
  AppState state;
  NoticeReporter reporter;
  SigningKey key = SigningKey::generate();
};

TEST(SignedBuilds, TheFirstContactPinsTheKeyAndSaysSoOnce) {
  SignedHost t;
  t.publish("1.0", "genuine 1.0", 1, &t.key);
  ASSERT_EQ(t.install(), std::nullopt);
  EXPECT_EQ(t.game_marker(), "genuine 1.0");
  const std::string fingerprint = key_fingerprint(t.key.public_key());
  EXPECT_EQ(t.reporter.notices, std::vector<std::string>{"This host signs its builds; key " + fingerprint + "."});
  EXPECT_EQ(t.only_pin().key, t.key.public_key());
  EXPECT_EQ(t.pinned_publication(), 1);

  // A normal update: a higher publication by the same key, and nothing more to say.
  t.publish("2.0", "genuine 2.0", 2, &t.key);
  ASSERT_EQ(t.install(), std::nullopt);
  EXPECT_EQ(t.game_marker(), "genuine 2.0");
  EXPECT_EQ(t.reporter.notices.size(), 1u);
  EXPECT_EQ(t.pinned_publication(), 2);
}

TEST(SignedBuilds, AGivenFingerprintIsCheckedAtTheFirstContact) {
  SignedHost t;
  t.publish("1.0", "genuine 1.0", 1, &t.key);
  const std::string other = key_fingerprint(SigningKey::generate().public_key());
  const auto refused = t.install({.given_fingerprint = other});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, FailureKind::key_changed);
  EXPECT_TRUE(refused->second.starts_with("The host's signing key (" + key_fingerprint(t.key.public_key()) +
                                          ") is not the one you were given (" + other + ")"))
      << refused->second;
  EXPECT_TRUE(t.game().empty());
  EXPECT_FALSE(fs::exists(t.pins_path()));

  ASSERT_EQ(t.install({.given_fingerprint = key_fingerprint(t.key.public_key())}), std::nullopt);
  EXPECT_EQ(t.game_marker(), "genuine 1.0");
}

TEST(SignedBuilds, AHostThatDoesNotSignWorksAsBeforeAndPinsNothing) {
  SignedHost t;
  t.publish("1.0", "plain 1.0", 1, nullptr);
  ASSERT_EQ(t.install(), std::nullopt);
  EXPECT_EQ(t.game_marker(), "plain 1.0");
  EXPECT_TRUE(t.reporter.notices.empty());
  EXPECT_FALSE(fs::exists(t.pins_path()));
}

TEST(SignedBuilds, ARotationVouchedForByThePinnedKeyIsTakenWithoutAsking) {
  SignedHost t;
  t.publish("1.0", "genuine 1.0", 1, &t.key);
  ASSERT_EQ(t.install(), std::nullopt);
  const SigningKey next = SigningKey::generate();
  t.publish("2.0", "genuine 2.0", 2, &next, {vouch(t.key, next)});
  ASSERT_EQ(t.install(), std::nullopt);
  EXPECT_EQ(t.game_marker(), "genuine 2.0");
  ASSERT_FALSE(t.reporter.notices.empty());
  EXPECT_EQ(t.reporter.notices.back(), "The host moved to a new signing key, " + key_fingerprint(next.public_key()) +
                                           "; its old key " + key_fingerprint(t.key.public_key()) + " vouched for it.");
  const HostPin pin = t.only_pin();
  EXPECT_EQ(pin.key, next.public_key());
  EXPECT_EQ(pin.retired, std::vector<PublicKey>{t.key.public_key()});
}

TEST(SignedBuilds, OnlyThePlayerReplacesAPinWithoutAStatement) {
  SignedHost t;
  t.publish("1.0", "genuine 1.0", 1, &t.key);
  ASSERT_EQ(t.install(), std::nullopt);
  // The host lost its key and made a new one; its count started afresh.
  const SigningKey fresh = SigningKey::generate();
  t.publish("2.0", "genuine 2.0", 1, &fresh);
  const auto refused = t.install();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, FailureKind::key_changed);
  EXPECT_TRUE(refused->second.starts_with("The host's signing key has changed since you first connected (it was " +
                                          key_fingerprint(t.key.public_key()) + ", it is now " +
                                          key_fingerprint(fresh.public_key()) + ")"))
      << refused->second;
  EXPECT_EQ(t.game_marker(), "genuine 1.0");
  ASSERT_EQ(t.install({.trust_new_key = true}), std::nullopt);
  EXPECT_EQ(t.game_marker(), "genuine 2.0");
  EXPECT_EQ(t.only_pin().key, fresh.public_key());
}

// One attack: what the attacker serves once the player has installed 2.0 (publication 2) from a
// host that signs with its key, after the host had published 1.0 (publication 1).
struct Attack {
  const char* name;
  std::function<void(SignedHost&, const Served& old, const Served& current)> serve;
  std::optional<FailureKind> refusal;  // nullopt: the host's own build is installed instead
};

const SigningKey& attacker_key() {
  static const SigningKey key = SigningKey::generate();
  return key;
}

// The attacker's build 3.0, published on the host's paths; its manifest as served.
Served evil_build(SignedHost& t, int publication, const SigningKey* key) {
  return t.publish("3.0", "attacker", publication, key);
}

TEST(SignedBuilds, EveryAttackOnThePathIsRefusedAndGameStaysAsItWas) {
  const std::vector<Attack> attacks = {
      {"archive and manifest digest replaced",
       [](SignedHost& t, const Served&, const Served& current) {
         Served evil = evil_build(t, 3, nullptr);
         evil.signature = current.signature;
         t.serve(evil);
       },
       FailureKind::bad_signature},
      {"index replaced, manifest untouched",
       [](SignedHost& t, const Served&, const Served&) {
         // The host publishes 3.0 as it should; the attacker swaps the index that the update reads.
         const Served genuine = t.publish("3.0", "genuine 3.0", 3, &t.key);
         t.host.answer(Service::patches, "/" + genuine.manifest["index_filename"].get<std::string>(),
                       FakeHost::Answer{.body = R"({"format":1,"entries":[]})"});
       },
       std::nullopt},
      {"manifest edited after signing, one byte",
       [](SignedHost& t, const Served&, const Served& current) {
         Served edited = current;
         edited.bytes[edited.bytes.find("2.0")] = '3';
         t.serve(edited);
       },
       FailureKind::bad_signature},
      {"manifest edited after signing, white space only",
       [](SignedHost& t, const Served&, const Served& current) {
         Served edited = current;
         edited.bytes += "\n";
         t.serve(edited);
       },
       FailureKind::bad_signature},
      {"signed by another key", [](SignedHost& t, const Served&, const Served&) { evil_build(t, 3, &attacker_key()); },
       FailureKind::key_changed},
      {"signature file missing after pinning",
       [](SignedHost& t, const Served&, const Served&) { evil_build(t, 3, nullptr); }, FailureKind::unsigned_manifest},
      {"an older genuine manifest and signature replayed",
       [](SignedHost& t, const Served& old, const Served&) { t.serve(old); }, FailureKind::rollback},
      {"the same publication number with other content",
       [](SignedHost& t, const Served&, const Served&) { evil_build(t, 2, &t.key); }, FailureKind::rollback},
      {"a rotation statement signed by the wrong key",
       [](SignedHost& t, const Served&, const Served&) {
         const SigningKey& evil = attacker_key();
         const KeyRotation forged{t.key.public_key(),
                                  evil.sign(rotation_message(t.key.public_key(), evil.public_key()))};
         t.publish("3.0", "attacker", 3, &evil, {forged});
       },
       FailureKind::key_changed},
      {"a signature file of 10 MB",
       [](SignedHost& t, const Served&, const Served& current) {
         Served huge = evil_build(t, 3, &t.key);
         huge.signature = *current.signature + std::string(10 << 20, '\n');
         t.serve(huge);
       },
       FailureKind::bad_signature},
      {"malformed base64",
       [](SignedHost& t, const Served&, const Served& current) {
         Served bad = current;
         bad.signature->replace(bad.signature->find("signature ") + 10, 4, "!!!!");
         t.serve(bad);
       },
       FailureKind::bad_signature},
      {"a truncated signature",
       [](SignedHost& t, const Served&, const Served& current) {
         Served bad = current;
         bad.signature->erase(bad.signature->size() - 9, 8);
         t.serve(bad);
       },
       FailureKind::bad_signature},
      {"a damaged file of pinned keys",
       [](SignedHost& t, const Served&, const Served&) {
         write_file(t.pins_path(), "{ damaged");
         evil_build(t, 3, &attacker_key());
       },
       FailureKind::damaged_pins},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    SignedHost t;
    const Served old = t.publish("1.0", "genuine 1.0", 1, &t.key);
    ASSERT_EQ(t.install(), std::nullopt);
    const Served current = t.publish("2.0", "genuine 2.0", 2, &t.key);
    ASSERT_EQ(t.install(), std::nullopt);
    const auto before = t.game();
    t.host.forget_requests();

    attack.serve(t, old, current);
    const auto outcome = t.install();
    if (attack.refusal) {
      ASSERT_TRUE(outcome);
      EXPECT_EQ(outcome->first, *attack.refusal) << outcome->second;
      EXPECT_TRUE(outcome->second.find("nothing was installed") != std::string::npos) << outcome->second;
      EXPECT_EQ(t.game(), before);
    } else {
      ASSERT_EQ(outcome, std::nullopt);
      EXPECT_EQ(t.game_marker(), "genuine 3.0");
    }
    // Nothing of the attacker's build was fetched, nor kept anywhere.
    if (attack.refusal) {
      EXPECT_EQ(t.host.count(Service::patches, "/builds/quarnvale-3.0.zip"), 0);
    }
    for (const auto& [name, bytes] : testing_support::snapshot(t.temp.path())) {
      EXPECT_EQ(bytes.find("attacker"), std::string::npos) << name;
    }
    EXPECT_TRUE(testing_support::launcher_leftovers(t.temp.path()).empty());
  }
}

TEST(SignedBuilds, ARotationStatementReplayedCannotTakeThePlayerBackToTheOldKey) {
  SignedHost t;
  t.publish("1.0", "genuine 1.0", 1, &t.key);
  ASSERT_EQ(t.install(), std::nullopt);
  const SigningKey next = SigningKey::generate();
  t.publish("2.0", "genuine 2.0", 2, &next, {vouch(t.key, next)});
  ASSERT_EQ(t.install(), std::nullopt);
  const auto before = t.game();

  // The old key (retired now, perhaps stolen) signs a new manifest and replays the statement it made.
  t.publish("3.0", "attacker", 3, &t.key, {vouch(t.key, next)});
  auto refused = t.install();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, FailureKind::key_changed);
  // Nor does a statement by the new key that names the retired one bring it back.
  t.publish("3.0", "attacker", 3, &t.key, {vouch(next, t.key)});
  refused = t.install();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, FailureKind::key_changed);
  // Nor does the player's "take the new key", which says why.
  t.publish("3.0", "attacker", 1000, &t.key);
  refused = t.install({.trust_new_key = true});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, FailureKind::key_changed);
  EXPECT_TRUE(refused->second.starts_with("The host signed this build with " + key_fingerprint(t.key.public_key()) +
                                          ", a key it has already left behind"))
      << refused->second;
  EXPECT_EQ(t.only_pin().key, next.public_key());
  EXPECT_EQ(t.game(), before);
  EXPECT_EQ(t.host.count(Service::patches, "/builds/quarnvale-3.0.zip"), 0);
}

// Someone stole the host's key and signed a huge publication number with it; the host moved to a
// new key, which starts a count of its own, so the host's next genuine build is taken.
TEST(SignedBuilds, ANumberAStolenKeySignedHoldsBackNothingAfterTheHostMovesOn) {
  SignedHost t;
  t.publish("1.0", "genuine 1.0", 1, &t.key);
  ASSERT_EQ(t.install(), std::nullopt);
  t.publish("6.6", "stolen key's build", 1'000'000'000, &t.key);
  ASSERT_EQ(t.install(), std::nullopt);
  EXPECT_EQ(t.pinned_publication(), 1'000'000'000);

  const SigningKey next = SigningKey::generate();
  t.publish("2.0", "genuine 2.0", 3, &next, {vouch(t.key, next)});
  ASSERT_EQ(t.install(), std::nullopt);
  EXPECT_EQ(t.game_marker(), "genuine 2.0");
  EXPECT_EQ(t.only_pin().key, next.public_key());
  EXPECT_EQ(t.pinned_publication(), 3);
  // The new key's count holds from now on.
  t.publish("1.9", "replayed", 2, &next);
  const auto refused = t.install();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, FailureKind::rollback);
}

// The signature file carries the newest statement alone, which launchers that read one statement
// follow; the manifest carries the whole chain, which leads a player who missed several changes.
TEST(SignedBuilds, TheManifestsChainLeadsAcrossEveryRotationTheSignatureFileDoesNotCarry) {
  SignedHost t;
  t.publish("1.0", "genuine 1.0", 1, &t.key);
  ASSERT_EQ(t.install(), std::nullopt);
  const SigningKey b = SigningKey::generate();
  const SigningKey c = SigningKey::generate();
  const SigningKey d = SigningKey::generate();
  const std::vector<KeyRotation> chain = {vouch(t.key, b), vouch(b, c), vouch(c, d)};
  const auto serve_with_chain = [&](const Json& members) {
    Served served = t.publish("2.0", "genuine 2.0", 2, nullptr);
    served.manifest[std::string(KEY_ROTATIONS_MEMBER)] = members;
    t.serve_signed(served, d, {chain.back()});
  };
  // A chain that is not of its form leads nowhere.
  Json damaged = rotations_to_json(chain);
  damaged[0]["signature"] = "AAAA";
  serve_with_chain(damaged);
  const auto refused = t.install();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, FailureKind::key_changed);

  serve_with_chain(rotations_to_json(chain));
  ASSERT_EQ(t.install(), std::nullopt);
  EXPECT_EQ(t.game_marker(), "genuine 2.0");
  const HostPin pin = t.only_pin();
  EXPECT_EQ(pin.key, d.public_key());
  const std::vector<PublicKey> left = {t.key.public_key(), b.public_key(), c.public_key()};
  EXPECT_TRUE(std::is_permutation(pin.retired.begin(), pin.retired.end(), left.begin(), left.end()));
}

// A genuine manifest replayed past its expiry may hide newer builds; one dated more than a day
// ahead of the player's clock would hold far too long. Neither is taken, and neither changes a pin.
TEST(SignedBuilds, AManifestIsTakenOnlyWhileItHolds) {
  using std::chrono::hours;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  struct Case {
    const char* name;
    std::optional<std::chrono::sys_seconds> signed_at, expires;
    std::optional<FailureKind> refusal;
    const char* refusal_start;
  };
  const std::vector<Case> cases = {
      {"holding", now - hours(1), now + hours(1), std::nullopt, ""},
      {"saying nothing of its times", std::nullopt, std::nullopt, std::nullopt, ""},
      {"expired", now - hours(200), now - hours(32), FailureKind::stale_manifest,
       "The host's game description expired on "},
      {"signed a day and more ahead", now + hours(25), now + hours(200), FailureKind::stale_manifest,
       "The host's game description says it was signed on "},
      {"signed less than a day ahead", now + hours(23), now + hours(200), std::nullopt, ""},
      {"expiring before it was signed", now + hours(2), now + hours(1), FailureKind::bad_signature,
       "The host's game description is signed but expires before it was signed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignedHost t;
    Served served = t.publish("1.0", "genuine 1.0", 1, nullptr);
    if (c.signed_at) served.manifest["signed_at"] = utc_stamp(*c.signed_at);
    if (c.expires) served.manifest["expires"] = utc_stamp(*c.expires);
    t.serve_signed(served, t.key);
    const auto refused = t.install();
    if (!c.refusal) {
      EXPECT_EQ(refused, std::nullopt);
      EXPECT_EQ(t.game_marker(), "genuine 1.0");
      continue;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, *c.refusal);
    EXPECT_TRUE(refused->second.starts_with(c.refusal_start)) << refused->second;
    EXPECT_TRUE(t.game().empty());
    EXPECT_FALSE(fs::exists(t.pins_path()));
  }
}

// A signed manifest names its publication: without one it cannot be ordered against the last, so
// it is refused as damaged before anything is pinned, rather than read as publication 0. So is one
// whose times are there but are no UTC times.
TEST(SignedBuilds, ASignedManifestWithDamagedMembersIsRefusedAsDamaged) {
  const std::string no_publication = "The host's game description is signed but names no publication number";
  const std::vector<std::tuple<const char*, std::optional<Json>, std::string>> cases = {
      {"publication", std::nullopt, no_publication},
      {"publication", Json(nullptr), no_publication},
      {"publication", Json("7"), no_publication},
      {"publication", Json(-1), no_publication},
      {"publication", Json(1.5), no_publication},
      {"expires", Json("2027-01-05 03:00:00"), "The host's game description is signed but its expires is no UTC time"},
      {"expires", Json(1767582000), "The host's game description is signed but its expires is no UTC time"},
      {"expires", Json("2027-02-30T00:00:00Z"), "The host's game description is signed but its expires is no UTC time"},
      {"signed_at", Json("yesterday"), "The host's game description is signed but its signed_at is no UTC time"},
  };
  for (const auto& [member, value, refusal_start] : cases) {
    SignedHost t;
    Served served = t.publish("1.0", "genuine 1.0", 1, nullptr);
    if (value) {
      served.manifest[member] = *value;
    } else {
      served.manifest.erase(member);
    }
    t.serve_signed(served, t.key);
    const auto refused = t.install();
    ASSERT_TRUE(refused) << member << " " << (value ? value->dump() : "absent");
    EXPECT_EQ(refused->first, FailureKind::bad_signature);
    EXPECT_TRUE(refused->second.starts_with(refusal_start)) << refused->second;
    EXPECT_TRUE(t.game().empty());
    EXPECT_FALSE(fs::exists(t.pins_path()));
  }
}

TEST(SignedBuilds, AChainOfRotationsLeadsFromThePinnedKeyAndNowhereElse) {
  struct Keys {
    SigningKey a = SigningKey::generate();  // pinned
    SigningKey b = SigningKey::generate();
    SigningKey c = SigningKey::generate();
    SigningKey x = SigningKey::generate();  // neither the host's nor the player's
  };
  struct Case {
    const char* name;
    std::function<std::vector<KeyRotation>(const Keys&)> chain;  // served with a manifest signed by c
    std::optional<FailureKind> refusal;                          // nullopt: c is taken
  };
  const auto many = [](const Keys& k, std::size_t extra) {
    // A to c through `extra` keys of its own besides b.
    std::vector<KeyRotation> chain;
    std::vector<SigningKey> keys;
    keys.reserve(extra);
    const SigningKey* from = &k.a;
    for (std::size_t n = 0; n < extra; ++n) {
      keys.push_back(SigningKey::generate());
      chain.push_back(vouch(*from, keys.back()));
      from = &keys.back();
    }
    chain.push_back(vouch(*from, k.b));
    chain.push_back(vouch(k.b, k.c));
    return chain;
  };
  const std::vector<Case> cases = {
      {"A→B, B→C",
       [](const Keys& k) {
         return std::vector{vouch(k.a, k.b), vouch(k.b, k.c)};
       },
       std::nullopt},
      {"statements before the pinned key's are passed over",
       [](const Keys& k) {
         return std::vector{vouch(k.x, k.a), vouch(k.a, k.b), vouch(k.b, k.c)};
       },
       std::nullopt},
      {"as long as a signature file may carry", [&](const Keys& k) { return many(k, MAX_KEY_ROTATIONS - 2); },
       std::nullopt},
      {"one statement too many", [&](const Keys& k) { return many(k, MAX_KEY_ROTATIONS - 1); },
       FailureKind::bad_signature},
      {"B→C alone: nothing by the pinned key", [](const Keys& k) { return std::vector{vouch(k.b, k.c)}; },
       FailureKind::key_changed},
      {"B→C signed by another key",
       [](const Keys& k) {
         return std::vector{
             vouch(k.a, k.b),
             KeyRotation{k.b.public_key(), k.x.sign(rotation_message(k.b.public_key(), k.c.public_key()))}};
       },
       FailureKind::key_changed},
      {"A→B over another key than the next statement's",
       [](const Keys& k) {
         return std::vector{vouch(k.a, k.x), vouch(k.b, k.c)};
       },
       FailureKind::key_changed},
      {"a way back through the pinned key",
       [](const Keys& k) {
         return std::vector{vouch(k.a, k.b), vouch(k.b, k.a), vouch(k.a, k.c)};
       },
       FailureKind::key_changed},
      {"a key passed twice",
       [](const Keys& k) {
         return std::vector{vouch(k.a, k.b), vouch(k.b, k.x), vouch(k.x, k.b), vouch(k.b, k.c)};
       },
       FailureKind::key_changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedHost t;
    Keys keys;
    t.publish("1.0", "genuine 1.0", 1, &keys.a);
    ASSERT_EQ(t.install(), std::nullopt);
    const auto before = t.game();
    t.publish("2.0", "genuine 2.0", 2, &keys.c, c.chain(keys));
    const auto outcome = t.install();
    if (!c.refusal) {
      ASSERT_EQ(outcome, std::nullopt);
      EXPECT_EQ(t.game_marker(), "genuine 2.0");
      const HostPin pin = t.only_pin();
      EXPECT_EQ(pin.key, keys.c.public_key());
      // Every key left on the way is retired: no statement takes the player back to B.
      EXPECT_NE(std::find(pin.retired.begin(), pin.retired.end(), keys.a.public_key()), pin.retired.end());
      EXPECT_NE(std::find(pin.retired.begin(), pin.retired.end(), keys.b.public_key()), pin.retired.end());
      t.publish("3.0", "attacker", 3, &keys.b, {vouch(keys.c, keys.b)});
      const auto back = t.install();
      ASSERT_TRUE(back);
      EXPECT_EQ(back->first, FailureKind::key_changed);
      EXPECT_EQ(t.game_marker(), "genuine 2.0");
    } else {
      ASSERT_TRUE(outcome);
      EXPECT_EQ(outcome->first, *c.refusal) << outcome->second;
      EXPECT_EQ(t.game(), before);
      EXPECT_EQ(t.only_pin().key, keys.a.public_key());
    }
  }
}

// A player who fetches the manifest just before the host publishes anew and its signature just
// after holds a pair that does not belong together: the launcher asks again, once, and installs
// the new build; nothing was pinned or counted from the mismatched pair.
TEST(SignedBuilds, AManifestAndSignatureFetchedAcrossAPublicationAreFetchedAgain) {
  SignedHost t;
  const Served first = t.publish("1.0", "genuine 1.0", 1, &t.key);
  ASSERT_EQ(t.install(), std::nullopt);
  // The old manifest's answer waits until the host has published 2.0.
  FakeHost::Answer held{.body = first.bytes, .held = true};
  t.host.answer(Service::patches, "/manifest.json", held);
  t.host.forget_requests();
  std::optional<std::pair<FailureKind, std::string>> outcome;
  std::thread player([&] { outcome = t.install(); });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (t.host.count(Service::patches, "/manifest.json") == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  t.publish("2.0", "genuine 2.0", 2, &t.key);
  t.host.release_held();
  player.join();
  ASSERT_EQ(outcome, std::nullopt) << outcome->second;
  EXPECT_EQ(t.game_marker(), "genuine 2.0");
  EXPECT_EQ(t.host.count(Service::patches, "/manifest.json"), 2);
  EXPECT_EQ(t.pinned_publication(), 2);
}

TEST(SignedBuilds, ADamagedPinsFileIsSetAsideAndTheNextTryPinsAfresh) {
  SignedHost t;
  t.publish("1.0", "genuine 1.0", 1, &t.key);
  write_file(t.pins_path(), "not json");
  const auto refused = t.install();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, FailureKind::damaged_pins);
  EXPECT_EQ(refused->second,
            "The file of the hosts' signing keys (signing_keys.json) was damaged, so nothing was installed this time; "
            "it was kept beside it as signing_keys.json.broken. The next try takes the key the host then shows, as "
            "at a first contact: if you have the host's fingerprint, give it as the host key first.");
  EXPECT_EQ(read_file(t.dir / "signing_keys.json.broken"), "not json");
  ASSERT_EQ(t.install(), std::nullopt);
  EXPECT_EQ(t.game_marker(), "genuine 1.0");
}

// The connection check says how the host's builds stand with the player's trust, as an install
// would judge them, and pins, sets aside or installs nothing itself.
TEST(SignedBuilds, TheConnectionCheckTellsHowTheHostSignsAndPinsNothing) {
  struct Case {
    const char* name;
    std::function<void(SignedHost&)> serve;
    BuildSigning::State state;
    const char* summary;
    std::optional<FailureKind> refusal;
  };
  const std::vector<Case> cases = {
      {"a host that does not sign", [](SignedHost& t) { t.publish("1.0", "plain", 1, nullptr); },
       BuildSigning::State::unsigned_host, "Builds · unsigned", std::nullopt},
      {"a signed host at the first contact", [](SignedHost& t) { t.publish("1.0", "genuine", 1, &t.key); },
       BuildSigning::State::signed_host, "Builds · signed", std::nullopt},
      {"a pinned host that stopped signing",
       [](SignedHost& t) {
         t.publish("1.0", "genuine", 1, &t.key);
         ASSERT_EQ(t.install(), std::nullopt);
         t.publish("2.0", "plain", 2, nullptr);
       },
       BuildSigning::State::refused, "Builds · refused", FailureKind::unsigned_manifest},
      {"a pinned host that serves another key",
       [](SignedHost& t) {
         t.publish("1.0", "genuine", 1, &t.key);
         ASSERT_EQ(t.install(), std::nullopt);
         t.publish("2.0", "other", 2, &attacker_key());
       },
       BuildSigning::State::refused, "Builds · refused", FailureKind::key_changed},
      {"a damaged signature file",
       [](SignedHost& t) {
         Served served = t.publish("1.0", "genuine", 1, &t.key);
         served.signature = "quarnvale-signature 1\n";
         t.serve(served);
       },
       BuildSigning::State::refused, "Builds · refused", FailureKind::bad_signature},
      {"a damaged pins file, left for the install to set aside",
       [](SignedHost& t) {
         t.publish("1.0", "genuine", 1, &t.key);
         write_file(t.pins_path(), "{ damaged");
       },
       BuildSigning::State::signed_host, "Builds · signed", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedHost t;
    c.serve(t);
    const auto pins_before = testing_support::snapshot(t.dir.path());
    const auto game_before = t.game();

    const ConnectionCheck check = check_connection(t.state, t.reporter);

    EXPECT_EQ(check.signing.state, c.state);
    EXPECT_EQ(t.state.build_signing().state, c.state);
    EXPECT_EQ(signing_summary(check.signing), c.summary);
    if (c.state == BuildSigning::State::signed_host) {
      EXPECT_EQ(check.signing.fingerprint, key_fingerprint(t.key.public_key()));
      EXPECT_EQ(signing_line(check.signing), "Builds · signed, key " + key_fingerprint(t.key.public_key()));
    }
    if (c.refusal) {
      EXPECT_EQ(check.signing.refusal_kind, *c.refusal);
      EXPECT_NE(check.signing.refusal.find("nothing was installed"), std::string::npos) << check.signing.refusal;
    }
    EXPECT_EQ(testing_support::snapshot(t.dir.path()), pins_before);
    EXPECT_EQ(t.game(), game_before);
  }
}

// What an install learns of the host's signatures reaches the top bar as the check's does.
TEST(SignedBuilds, AnInstallTellsTheTopBarWhetherTheBuildWasSigned) {
  SignedHost t;
  EXPECT_EQ(signing_summary(t.state.build_signing()), "");
  EXPECT_EQ(signing_line(t.state.build_signing()), "Builds · —");
  t.publish("1.0", "plain", 1, nullptr);
  ASSERT_EQ(t.install(), std::nullopt);
  EXPECT_EQ(signing_summary(t.state.build_signing()), "Builds · unsigned");
  t.publish("2.0", "genuine", 2, &t.key);
  ASSERT_EQ(t.install(), std::nullopt);
  EXPECT_EQ(t.state.build_signing().state, BuildSigning::State::signed_host);
  EXPECT_EQ(t.state.build_signing().fingerprint, key_fingerprint(t.key.public_key()));
}

}  // namespace
}  // namespace qv
