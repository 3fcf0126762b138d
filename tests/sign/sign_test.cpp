// The pieces of a signed build: strict base64, the signature file's shape, Ed25519 through OpenSSL,
// fingerprints, the pinned keys' file and the decision over one manifest.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/json_text.h"
#include "core/text.h"
#include "sign/base64.h"
#include "sign/ed25519.h"
#include "sign/fingerprint.h"
#include "sign/invite_link.h"
#include "sign/key_pins.h"
#include "sign/manifest_trust.h"
#include "sign/signature_file.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, RoundTripsAndRefusesEveryOtherSpelling) {
  for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    const std::string encoded = to_base64(bytes_of(text));
    EXPECT_EQ(from_base64(encoded), bytes_of(text)) << encoded;
  }
  EXPECT_EQ(to_base64(bytes_of("foobar")), "Zm9vYmFy");
  // Each is refused: a length not a multiple of four, padding inside, a character outside the
  // alphabet, white space, unused bits set (a second spelling of "f"), URL-safe characters.
  for (const std::string bad : {"Zm9", "Zg=a", "Z===", "Zm9v YmFy", "Zm9v\n", "Zh==", "Zm-_", "Zg==Zg=="}) {
    EXPECT_EQ(from_base64(bad), std::nullopt) << bad;
  }
}

TEST(Fingerprint, IsTwentyBase32CharactersInGroupsAndReadsBackAsTyped) {
  const SigningKey key = SigningKey::generate();
  const std::string fingerprint = key_fingerprint(key.public_key());
  ASSERT_EQ(fingerprint.size(), 24u);
  EXPECT_EQ(fingerprint[4], '-');
  EXPECT_EQ(fingerprint.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567-"), std::string::npos);
  std::string typed;
  for (const char c : fingerprint) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(c));
  EXPECT_EQ(normal_fingerprint(typed), fingerprint);
  EXPECT_EQ(normal_fingerprint(fingerprint.substr(0, 19)), std::nullopt);
  EXPECT_EQ(normal_fingerprint(fingerprint + "A"), std::nullopt);
  EXPECT_EQ(normal_fingerprint("ABCD-EFGH-IJKL-MNOP-QRS1"), std::nullopt);  // 1 is no base32 digit
  EXPECT_NE(key_fingerprint(SigningKey::generate().public_key()), fingerprint);
}

TEST(Ed25519, VerifiesOnlyTheKeysSignatureOfTheSameBytes) {
  const SigningKey key = SigningKey::generate();
  const Signature signature = key.sign("message");
  EXPECT_TRUE(ed25519_verify(key.public_key(), "message", signature));
  EXPECT_FALSE(ed25519_verify(key.public_key(), "message ", signature));
  EXPECT_FALSE(ed25519_verify(SigningKey::generate().public_key(), "message", signature));
  Signature flipped = signature;
  flipped[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(key.public_key(), "message", flipped));
}

TEST(Ed25519, AKeySavedIsTheKeyLoadedAndOnlyItsOwnerReadsIt) {
  testing_support::TempDir dir;
  const SigningKey key = SigningKey::generate();
  key.save(dir / "key");
  EXPECT_EQ(SigningKey::load(dir / "key").public_key(), key.public_key());
#ifndef _WIN32
  // On Windows the file's access list says who reads it (tests/core/atomic_file_windows_test.cpp);
  // its permission bits say nothing.
  EXPECT_EQ(fs::status(dir / "key").permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif
  write_file(dir / "other", "quarnvale-signing-key 1\nnot base64\n");
  EXPECT_THROW(SigningKey::load(dir / "other"), Failure);
}

TEST(SignatureFile, ReadsBackWhatIsWrittenWithUpToTheMostRotations) {
  const SigningKey key = SigningKey::generate();
  const SigningKey next = SigningKey::generate();
  SignatureFile file{.key = next.public_key(), .signature = next.sign(manifest_message("{}"))};
  SignatureFile read = parse_signature_file(format_signature_file(file));
  EXPECT_EQ(read.key, file.key);
  EXPECT_EQ(read.signature, file.signature);
  EXPECT_TRUE(read.rotations.empty());
  for (std::size_t count = 1; count <= MAX_KEY_ROTATIONS; ++count) {
    file.rotations.push_back(
        KeyRotation{key.public_key(), key.sign(rotation_message(key.public_key(), next.public_key()))});
    read = parse_signature_file(format_signature_file(file));
    ASSERT_EQ(read.rotations.size(), count);
    EXPECT_EQ(read.rotations.back().previous, key.public_key());
    EXPECT_EQ(read.rotations.back().signature, file.rotations.back().signature);
  }
  file.rotations.push_back(file.rotations.back());
  EXPECT_THROW(parse_signature_file(format_signature_file(file)), SignatureFileError);
}

TEST(SignatureFile, RefusesEveryOtherShapeBeforeAnyCryptography) {
  const SigningKey key = SigningKey::generate();
  const std::string good = format_signature_file({.key = key.public_key(), .signature = key.sign("x")});
  const std::string key_line =
      good.substr(good.find("key "), good.find('\n', good.find("key ")) + 1 - good.find("key "));
  const std::string signature_line = good.substr(good.find("signature "));
  const std::string truncated = signature_line.substr(0, signature_line.size() - 9) + "\n";
  const std::string malformed =
      "The host's signature file (manifest.json.sig) is damaged, so nothing was installed. Try again later; if it "
      "keeps happening, tell the host to publish the build again.";
  const std::string too_large =
      "The host's signature file (manifest.json.sig) is far larger than a signature, so nothing was installed. "
      "Someone between you and the host may be tampering with the download; tell the host.";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty", "", malformed},
      {"no last line break", good.substr(0, good.size() - 1), malformed},
      {"another version", "quarnvale-signature 2\n" + key_line + signature_line, malformed},
      {"lines swapped", "quarnvale-signature 1\n" + signature_line + key_line, malformed},
      {"a line too many", good + "comment\n", malformed},
      {"truncated signature", "quarnvale-signature 1\n" + key_line + truncated, malformed},
      {"malformed base64", "quarnvale-signature 1\n" + key_line + "signature %%%%\n", malformed},
      {"two blanks", "quarnvale-signature 1\nkey  " + key_line.substr(4) + signature_line, malformed},
      {"a rotation cut in half", good + "previous-key " + key_line.substr(4), malformed},
      {"past the cap", good + std::string(MAX_SIGNATURE_FILE_BYTES, '\n'), too_large},
  };
  for (const Case& c : cases) {
    try {
      parse_signature_file(c.text);
      ADD_FAILURE() << c.name << ": read";
    } catch (const SignatureFileError& error) {
      EXPECT_EQ(error.what(), c.message) << c.name;
      EXPECT_EQ(error.kind(), FailureKind::bad_signature) << c.name;
    }
  }
  // CR LF line ends, as a host on Windows may serve them, read as LF.
  std::string crlf;
  for (const char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(parse_signature_file(crlf).key, key.public_key());
}

TEST(KeyPins, AreKeptAcrossALoadAndADamagedFileIsSetAside) {
  testing_support::TempDir dir;
  const fs::path path = dir / KEY_PINS_FILE_NAME;
  EXPECT_TRUE(load_key_pins(path).pins.hosts.empty());
  const SigningKey key = SigningKey::generate();
  KeyPins pins{.hosts = {{"host.example", {.key = key.public_key()}}},
               .counts = {{key.public_key(), {.publication = 7, .manifest_sha256 = "ab"}}}};
  pins.hosts["host.example"].retired.push_back(SigningKey::generate().public_key());
  save_key_pins(path, pins);
  const LoadedPins loaded = load_key_pins(path);
  EXPECT_FALSE(loaded.set_aside);
  EXPECT_EQ(loaded.pins, pins);

  for (const std::string& damaged : {std::string("{"), std::string("[]"),
                                     std::string(R"({"hosts":{"h":{"key":"AA=="}}})"), std::string("\xff\xfe")}) {
    write_file(path, damaged);
    const LoadedPins again = load_key_pins(path);
    EXPECT_TRUE(again.pins.hosts.empty());
    ASSERT_TRUE(again.set_aside);
    EXPECT_EQ(read_file(*again.set_aside), damaged);
    EXPECT_FALSE(fs::exists(path));
  }
}

// A file of a launcher that kept the count with each host: each host's count becomes its key's (the
// higher where two hosts share one), and what is written back still holds each host's count, for
// such a launcher to read.
TEST(KeyPins, AFileWithTheCountsByHostIsReadAndWrittenBothWays) {
  testing_support::TempDir dir;
  const fs::path path = dir / KEY_PINS_FILE_NAME;
  const PublicKey shared = SigningKey::generate().public_key();
  const PublicKey own = SigningKey::generate().public_key();
  const auto host = [](const PublicKey& key, int publication, const char* digest) {
    return Json{{"key", to_base64(key)},
                {"publication", publication},
                {"manifest_sha256", digest},
                {"retired_keys", Json::array()}};
  };
  write_file(path, Json{{"hosts",
                         {{"a.example", host(shared, 3, "aa")},
                          {"b.example", host(shared, 9, "bb")},
                          {"c.example", host(own, 5, "cc")}}}}
                       .dump());
  const LoadedPins loaded = load_key_pins(path);
  ASSERT_FALSE(loaded.set_aside);
  EXPECT_EQ(loaded.pins.counts, (std::map<PublicKey, KeyCount>{{shared, {9, "bb"}}, {own, {5, "cc"}}}));
  EXPECT_EQ(loaded.pins.hosts.size(), 3u);

  save_key_pins(path, loaded.pins);
  const Json written = decode_json_body(read_file(path));
  EXPECT_EQ(written["hosts"]["a.example"]["publication"], 9);
  EXPECT_EQ(written["hosts"]["c.example"]["manifest_sha256"], "cc");
  EXPECT_EQ(load_key_pins(path).pins, loaded.pins);
}

TEST(InviteLink, ReadsItsOwnFormStrictlyAndNothingElse) {
  const std::string key = key_fingerprint(SigningKey::generate().public_key());
  struct Good {
    std::string link;
    const char* server_address;
  };
  const std::vector<Good> good = {
      {"quarnvale://gamebox/?key=" + key, "gamebox"},
      {"QuarnVale://gamebox?key=" + key, "gamebox"},
      {"quarnvale://game-box.example.org:9000/?key=" + key, "http://game-box.example.org:9000"},
      {"quarnvale://192.168.1.20/?key=" + key, "192.168.1.20"},
      {"quarnvale://[fe80::1]:8787/?key=" + key, "http://[fe80::1]:8787"},
      // Unknown members are ignored; the key's letters may come in either case.
      {"quarnvale://gamebox/?v=2&key=" + ascii_lower(key) + "&name=lan-party", "gamebox"},
      // A host that signs players in over TLS says so, and the address keeps https.
      {"quarnvale://gamebox/?key=" + key + "&scheme=https", "https://gamebox"},
      {"quarnvale://gamebox:8443/?scheme=https&key=" + key, "https://gamebox:8443"},
      {"quarnvale://gamebox/?key=" + key + "&scheme=http", "gamebox"},
  };
  for (const auto& [link, server] : good) {
    const auto read = parse_invite_link(link);
    ASSERT_TRUE(read) << link;
    EXPECT_EQ(read->server_address(), server) << link;
    EXPECT_EQ(read->fingerprint, key) << link;
    EXPECT_TRUE(is_invite_link(link));
  }
  const std::vector<std::string> hostile = {
      "quarnvale://gamebox/",
      "quarnvale://gamebox/?key=",
      "quarnvale://gamebox/?key=ABCD",
      "quarnvale://gamebox/?key=" + key + "&key=" + key,
      "quarnvale://gamebox/?key=" + key + "&Key=x",
      "quarnvale://gamebox/?key=" + key + "&",
      "quarnvale://gamebox/?key=" + key + "&x",
      "quarnvale://gamebox/?key=" + key + "#top",
      "quarnvale://gamebox/path?key=" + key,
      "quarnvale://user@gamebox/?key=" + key,
      "quarnvale://game box/?key=" + key,
      "quarnvale://\"gamebox\"/?key=" + key,
      "quarnvale://gamebox'/?key=" + key,
      "quarnvale://--config=/etc/passwd/?key=" + key,
      "quarnvale://-gamebox/?key=" + key,
      "quarnvale://gamebox:0/?key=" + key,
      "quarnvale://gamebox:65536/?key=" + key,
      "quarnvale://gamebox:080/?key=" + key,
      "quarnvale://gamebox:/?key=" + key,
      "quarnvale://[::1/?key=" + key,
      "quarnvale://[::1]x/?key=" + key,
      "quarnvale://%67amebox/?key=" + key,
      "quarnvale://gamebox/?key=" + key + "&name=a%20b",
      "quarnvale://gamebox/?key=" + key + "&name=$(reboot)",
      "quarnvale://gamebox/?key=" + key + "\n--host",
      "quarnvale://gamebox/?key=" + key + "\x1b[2J",
      "quarnvale://g\xc3\xa4mebox/?key=" + key,
      "quarnvale://" + std::string(100 * 1024, 'a') + "/?key=" + key,
      "quarnvale:gamebox/?key=" + key,
      "http://gamebox/?key=" + key,
      "quarnvale://gamebox/?key=" + key + "&scheme=ftp",
      "quarnvale://gamebox/?key=" + key + "&scheme=HTTPS",
  };
  for (const auto& link : hostile) EXPECT_FALSE(parse_invite_link(link)) << link.substr(0, 80);

  EXPECT_EQ(make_invite_link("gamebox:9000", key), "quarnvale://gamebox:9000/?key=" + key);
  EXPECT_EQ(make_invite_link("[::1]", ascii_lower(key)), "quarnvale://[::1]/?key=" + key);
  EXPECT_EQ(make_invite_link("https://gamebox:8443", key), "quarnvale://gamebox:8443/?key=" + key + "&scheme=https");
  EXPECT_EQ(parse_invite_link(*make_invite_link("https://gamebox", key))->server_address(), "https://gamebox");
  for (const char* address :
       {"", "game box", "gamebox:0", "http://gamebox", "gamebox/x", "a\"b", "https://", "https://gamebox/x"}) {
    EXPECT_FALSE(make_invite_link(address, key)) << address;
  }
  EXPECT_FALSE(make_invite_link("gamebox", "nonsense"));
  EXPECT_FALSE(is_invite_link("gamebox"));
}

TEST(KeyPins, AreKeyedByTheServerAddressTrimmedAndInLowerCase) {
  EXPECT_EQ(pin_host("  Game.Example:8787 "), "game.example:8787");
}

}  // namespace
}  // namespace qv
