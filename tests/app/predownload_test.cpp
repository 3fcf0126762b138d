// The fetch ahead of the host's coming build, and the update that follows once the host makes it
// current: against a fake host, with the same install folders a player has.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/fields.h"
#include "app/install_flow.h"
#include "app/predownload_flow.h"
#include "core/errors.h"
#include "install/install.h"
#include "install/manifest.h"
#include "install/site/install_site.h"
#include "support/failure_of.h"
#include "support/fake_host.h"
#include "support/published_build.h"
#include "support/quiet_reporter.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::failure_of;
using testing_support::FakeHost;
using testing_support::read_file;
using testing_support::write_file;
using testing_support::ZipEntry;
using Service = FakeHost::Service;

// A build of the client, a large file that every version shares and a small one that names it.
std::vector<ZipEntry> build_of(const std::string& version) {
  auto entries = testing_support::game_build(version);
  entries.push_back(testing_support::file_entry("Quarnvale/data/shared.bin", std::string(200000, 's')));
  return entries;
}

struct Player {
  Player() : state(config(), dir.path(), fields) { fields.take_from_config(state.config_snapshot()); }

  fs::path config() {
    write_file(dir / "config.json", testing_support::config_for(host));
    return dir / "config.json";
  }

  // Publishes `version` on the host (with its file index when `indexed`); returns its description.
  Json publish(const std::string& version, bool indexed) {
    return indexed ? testing_support::publish_indexed_build(host, scratch.path(), version, build_of(version))
                   : testing_support::publish_build(host, scratch.path(), version, build_of(version));
  }
  // Serves `current` with `coming` announced as the coming build (none: withdrawn).
  void announce(Json current, const std::optional<Json>& coming) {
    if (coming) current[std::string(UPCOMING_KEY)] = *coming;
    testing_support::serve_manifest(host, current);
  }

  struct Builds {
    Json current;
    Json coming;
  };
  // Installs "1.0" as the host's current build, then publishes "1.1" and announces it as the coming
  // one (each with its file index when `indexed`).
  Builds installed_with_coming(bool indexed) {
    Builds builds{.current = publish("1.0", indexed), .coming = {}};
    ensure_game_installed(state, reporter);
    builds.coming = publish("1.1", indexed);
    announce(builds.current, builds.coming);
    return builds;
  }

  int archive_requests(const Json& build) const {
    return host.count(Service::patches, "/" + build["filename"].get<std::string>());
  }
  std::string installed_marker() const { return read_file(state.game_dir / "data" / "build.txt"); }
  fs::path download_dir() const { return install_site(state.game_dir).download_dir; }

  testing_support::TempDir dir;
  testing_support::TempDir scratch;
  FakeHost host;
  PlainFields fields;
  AppState state;
  testing_support::QuietReporter reporter;
};

// Once the coming build was fetched ahead, going live costs the host no archive byte: the update
// finds every part (or the whole archive) it needs and only swaps.
TEST(Predownload, GoingLiveAfterAFetchAheadFetchesNoArchiveBytes) {
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "by the file index" : "the whole archive");
    Player player;
    const auto [current, coming] = player.installed_with_coming(indexed);

    EXPECT_EQ(predownload_coming_build(player.state, player.reporter), PredownloadOutcome::ready);
    EXPECT_EQ(player.state.next_build(), "Next build v1.1 ready");
    EXPECT_EQ(player.installed_marker(), "1.0");  // Game untouched
    EXPECT_EQ(member_text(prefetched_build(player.state.game_dir), "version"), "1.1");
    EXPECT_GT(player.archive_requests(coming), 0);

    // The host goes live.
    testing_support::serve_manifest(player.host, coming);
    player.host.forget_requests();
    ensure_game_installed(player.state, player.reporter);
    EXPECT_EQ(player.installed_marker(), "1.1");
    EXPECT_EQ(player.archive_requests(coming), 0);
    EXPECT_FALSE(fs::exists(player.download_dir()));
  }
}

// A coming build the host withdraws, or replaces by another, loses what was fetched for it.
TEST(Predownload, WhatTheHostWithdrawsOrReplacesIsRemoved) {
  Player player;
  const auto [current, first] = player.installed_with_coming(false);
  ASSERT_EQ(predownload_coming_build(player.state, player.reporter), PredownloadOutcome::ready);
  const fs::path first_archive = player.download_dir() / "quarnvale-1.1.zip";
  ASSERT_TRUE(fs::exists(first_archive));

  // Replaced: 1.2 instead of 1.1.
  const Json second = player.publish("1.2", false);
  player.announce(current, second);
  ASSERT_EQ(predownload_coming_build(player.state, player.reporter), PredownloadOutcome::ready);
  EXPECT_FALSE(fs::exists(first_archive));
  EXPECT_TRUE(fs::exists(player.download_dir() / "quarnvale-1.2.zip"));
  EXPECT_EQ(member_text(prefetched_build(player.state.game_dir), "version"), "1.2");
  EXPECT_EQ(player.state.next_build(), "Next build v1.2 ready");

  // Withdrawn: the manifest announces nothing any more.
  player.announce(current, std::nullopt);
  EXPECT_EQ(predownload_coming_build(player.state, player.reporter), PredownloadOutcome::no_coming_build);
  EXPECT_FALSE(fs::exists(player.download_dir()));
  EXPECT_EQ(player.state.next_build(), "");
  EXPECT_EQ(player.installed_marker(), "1.0");
}

// Sets the cancel flag once the download has received its first bytes, as the player's Cancel does.
class CancelOnFirstBytes : public testing_support::QuietReporter {
 public:
  explicit CancelOnFirstBytes(AppState& state) : state_(state) {}
  void download_progress(const DownloadReport& report) override {
    if (report.received_this_run > 0) state_.cancel = true;
  }

 private:
  AppState& state_;
};

// A fetch ahead that the player (or a task of theirs) cancels keeps what it has, leaves Game alone,
// and the next one goes on from there to the end.
TEST(Predownload, ACancelledFetchAheadKeepsGameAndGoesOnLater) {
  Player player;
  const Json current = player.publish("1.0", false);
  ensure_game_installed(player.state, player.reporter);
  // Bytes that do not deflate: the archive takes several reports to arrive.
  std::mt19937 random(11);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  auto entries = build_of("1.1");
  entries.push_back(testing_support::file_entry("Quarnvale/data/noise.bin", noise));
  const Json coming = testing_support::publish_build(player.host, player.scratch.path(), "1.1", entries);
  player.announce(current, coming);

  CancelOnFirstBytes cancelling(player.state);
  EXPECT_THROW(predownload_coming_build(player.state, cancelling), Cancelled);
  EXPECT_EQ(player.installed_marker(), "1.0");
  const fs::path part = player.download_dir() / "quarnvale-1.1.zip";
  ASSERT_TRUE(fs::exists(part));
  const auto kept = fs::file_size(part);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, coming["size_bytes"].get<std::uintmax_t>());
  EXPECT_EQ(player.state.next_build().rfind("Next build v1.1 · ", 0), 0u) << player.state.next_build();

  player.state.cancel = false;
  EXPECT_EQ(predownload_coming_build(player.state, player.reporter), PredownloadOutcome::ready);
  EXPECT_EQ(player.installed_marker(), "1.0");
  testing_support::serve_manifest(player.host, coming);
  player.host.forget_requests();
  ensure_game_installed(player.state, player.reporter);
  EXPECT_EQ(player.installed_marker(), "1.1");
  EXPECT_EQ(player.archive_requests(coming), 0);
}

// A fetch ahead that the host refuses before any byte of the build arrived says so, and promises no
// part kept.
TEST(Predownload, AFailureTellsOfAKeptPartOnlyWhenOneIsKept) {
  Player player;
  const Json coming = player.installed_with_coming(false).coming;
  player.host.answer(Service::patches, "/" + coming["filename"].get<std::string>(),
                     {.status = 403, .body = "no", .content_type = "text/plain"});
  const std::string refused = failure_of([&] { predownload_coming_build(player.state, player.reporter); });
  EXPECT_NE(refused, "");
  EXPECT_EQ(refused.find(PART_KEPT_TEXT), std::string::npos) << refused;
  EXPECT_EQ(player.installed_marker(), "1.0");
}

// Only over an install that is the host's current build: the update comes first.
TEST(Predownload, WaitsForTheInstallToBeCurrent) {
  Player player;
  const Json old_build = player.publish("0.9", false);
  ensure_game_installed(player.state, player.reporter);
  const Json current = player.publish("1.0", false);
  const Json coming = player.publish("1.1", false);
  player.announce(current, coming);
  player.host.forget_requests();
  EXPECT_EQ(predownload_coming_build(player.state, player.reporter), PredownloadOutcome::not_current);
  EXPECT_EQ(player.archive_requests(coming), 0);
  EXPECT_EQ(player.archive_requests(old_build), 0);
}

// The coming build is the host's word like the rest of the manifest: one that describes nothing
// usable is no coming build.
TEST(Predownload, AComingBuildIsReadAsStrictlyAsTheCurrentOne) {
  const Json current = {{"filename", "a.zip"}, {"version", "1.0"}, {"sha256", "AA"}};
  struct Case {
    const char* name;
    Json member;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"a build", {{"filename", "b.zip"}, {"version", "1.1"}, {"sha256", "bb"}}, true},
      {"no object", Json("1.1"), false},
      {"no file name", {{"version", "1.1"}, {"sha256", "bb"}}, false},
      {"nothing published", {{"filename", "b.zip"}, {"version", "0.0.0"}, {"sha256", "bb"}}, false},
      {"no checksum", {{"filename", "b.zip"}, {"version", "1.1"}}, false},
      {"the current build again", {{"filename", "b.zip"}, {"version", "1.1"}, {"sha256", "aa"}}, false},
  };
  for (const auto& [name, member, usable] : cases) {
    SCOPED_TRACE(name);
    Json manifest = current;
    manifest[std::string(UPCOMING_KEY)] = member;
    EXPECT_EQ(upcoming_build(manifest).has_value(), usable);
  }
  EXPECT_FALSE(upcoming_build(current).has_value());
}

TEST(Predownload, TheTopBarSaysHowTheNextBuildStands) {
  EXPECT_EQ(next_build_ready_text("1.3"), "Next build v1.3 ready");
  EXPECT_EQ(next_build_progress_text("1.3", 0.456), "Next build v1.3 · 45 %");
  EXPECT_EQ(next_build_progress_text("1.3", 7), "Next build v1.3 · 100 %");
  EXPECT_EQ(next_build_ready_text("1.\x1b[2J3"), "Next build v1.\xEF\xBF\xBD[2J3 ready");
  EXPECT_EQ(next_build_ready_text("2026.12.16-release-candidate"), "Next build v2026.12.16-relea… ready");
}

}  // namespace
}  // namespace qv
