#include "net/connection_check.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "net/request_failure.h"

namespace qv {
namespace {

const std::string UNREACHABLE =
    "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows TCP "
    "8787/8789/8790 and UDP 8788.";
const std::string INVALID_MANIFEST =
    "Game files CDN reachable but manifest.json is invalid (often a UTF-8 BOM) — ask host to re-run "
    "publish-game-build";
const std::string CDN_OFFLINE =
    "Game files CDN offline (port 8790) — ask host to start Docker patches service and open TCP 8790";

TEST(AuthProbe, TextsFromTheHealthAnswer) {
  EXPECT_EQ(auth_online_text(Json::object()), "Auth: online — auth · new accounts: closed (ask host)");
  EXPECT_EQ(auth_online_text(Json{{"product", "Quarnvale"}, {"registration_enabled", true}}),
            "Auth: online — Quarnvale · new accounts: open");
  EXPECT_EQ(auth_offline_text(RequestFailure("Connection failed: refused")), "Auth: offline — " + UNREACHABLE);
  // A failure of the launcher's own is shown as it stands, whatever digits its URL holds.
  const std::string unexpected = "Unexpected answer from http://h:4010/health: expected a JSON object, got array";
  EXPECT_EQ(auth_offline_text(Failure(unexpected)), "Auth: offline — " + unexpected);
}

TEST(GameProbe, StubAndAwaitingExportHaveTheirOwnText) {
  EXPECT_EQ(game_online_text(Json::object()), "Game server: unknown");
  EXPECT_EQ(game_online_text(Json{{"status", "ok"}}), "Game server: ok");
  // A status of the host's that holds a line of its own stays on the status's line.
  EXPECT_EQ(game_online_text(Json{{"status", "ok\r\nBuilds · signed, key AAAA-BBBB\u001b[1A"}}),
            "Game server: ok Builds · signed, key AAAA-BBBB\uFFFD[1A");
  EXPECT_EQ(auth_online_text(Json{{"product", "Auth\nServer · online"}}),
            "Auth: online — Auth Server · online · new accounts: closed (ask host)");
  EXPECT_EQ(game_online_text(Json{{"status", "stub"}}),
            "Game server: stub — no dedicated host on UDP 8788 yet. Solo: use Host / Solo. Play will try join then "
            "fall back locally.");
}

TEST(ManifestProbe, TextsForEachManifest) {
  const Json published = {{"filename", "g.zip"}, {"version", "1.0"}};
  // The second argument is the installed version, and equality with the manifest's version is what
  // makes the files up to date.
  EXPECT_EQ(manifest_text(published, "1.0"), "Game files: up to date (v1.0)");
  EXPECT_EQ(manifest_text(Json{{"filename", "g.zip"}, {"version", "1.0"}, {"stub", true}}, "1.0"),
            "Game files: up to date (v1.0) (stub)");
  // An empty installed version is worded as "none", and a version missing from the manifest as
  // "?".
  EXPECT_EQ(manifest_text(published, ""), "Game files: update available (you: none → server: 1.0)");
  EXPECT_EQ(manifest_text(Json{{"filename", "g.zip"}}, "1.0"), "Game files: update available (you: 1.0 → server: ?)");
  // The version 0.0.0 marks a manifest without a build even when it names a file.
  EXPECT_EQ(manifest_text(Json{{"filename", "g.zip"}, {"version", "0.0.0"}}, ""),
            "Game files: host has not published a build yet");
  EXPECT_EQ(manifest_text(Json::object(), ""), "Game files: host has not published a build yet");
}

TEST(ManifestProbe, FailureTexts) {
  EXPECT_EQ(manifest_failure_text(RequestFailure("Invalid JSON from http://h/manifest.json: parse error")),
            INVALID_MANIFEST);
  EXPECT_EQ(manifest_failure_text(RequestFailure("HTTP 404: manifest JSON missing")), INVALID_MANIFEST);
  EXPECT_EQ(manifest_failure_text(RequestFailure("Connection failed: timed out")), CDN_OFFLINE);
  EXPECT_EQ(manifest_failure_text(RequestFailure("HTTP 404: Not Found")),
            "Game files CDN error — File or page not found. If downloading the game failed, ask the host to run "
            "publish-game-build and confirm port 8790 is open.");
  EXPECT_EQ(manifest_failure_text(Failure("The server's answer is too large (more than 4 MiB).")),
            "Game files CDN error — The server's answer is too large (more than 4 MiB).");
}

TEST(TopBar, SummariesFromTheStatusTexts) {
  EXPECT_EQ(server_summary("Auth: offline — " + UNREACHABLE), "Server · offline");  // the wording says "online" too
  EXPECT_EQ(server_summary("Auth: online — auth · new accounts: open"), "Server · online");
  EXPECT_EQ(server_summary("Auth: not checked"), "Server · —");

  const std::vector<std::pair<std::string, std::string>> downloads = {
      {"Downloads: not checked", "Downloads · —"},
      {"Game files: host has not published a build yet", "Downloads · —"},
      {"Game files: up to date (v1.0) (stub)", "Downloads · up to date"},
      {"Game files: update available (you: none → server: 1.0)", "Downloads · update available"},
      {CDN_OFFLINE, "Downloads · offline"},
      {INVALID_MANIFEST, "Downloads · check"},
      {"Game files CDN error — Server error. Tell the host to check Docker logs.", "Downloads · check"},
  };
  for (const auto& [status, summary] : downloads) EXPECT_EQ(downloads_summary(status), summary) << status;
}

TEST(TopBar, VersionLabelPrefersTheRemoteManifest) {
  const Json record = {{"version", "1.0"}};
  const Json config = {{"installed_version", "0.9"}};
  // The sources are tried in order: remote manifest, install record, then installed_version from
  // the config. An empty remote version counts as absent, so the next line falls through to the
  // record's 1.0.
  EXPECT_EQ(version_label(record, config, Json{{"version", "2.0"}}), "v2.0");
  EXPECT_EQ(version_label(record, config, Json{{"version", ""}}), "v1.0");
  EXPECT_EQ(version_label(Json::object(), config, std::nullopt), "v0.9");
  EXPECT_EQ(version_label(Json::object(), Json::object(), std::nullopt), "Version —");
  // Unlike manifest_text, the label gives 0.0.0 no special meaning.
  EXPECT_EQ(version_label(Json::object(), Json::object(), Json{{"version", "0.0.0"}}), "v0.0.0");
}

}  // namespace
}  // namespace qv
