// The player's flows without a window: each runs against a fake host reached by its address, and
// what it reports is recorded in order.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/connection_check_flow.h"
#include "app/fields.h"
#include "app/form_values.h"
#include "app/install_flow.h"
#include "app/move_flow.h"
#include "app/play_flow.h"
#include "app/reporter.h"
#include "app/sign_in_flow.h"
#include "app/verify_flow.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "launch/started_games.h"
#include "net/failure_wording.h"
#include "support/end_client.h"
#include "support/fake_host.h"
#include "support/folder_links.h"
#include "support/own_temp_location.h"
#include "support/published_build.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHost;
using testing_support::read_file;
using testing_support::write_file;
using testing_support::ZipEntry;
using Service = FakeHost::Service;
namespace value = form_value;

const std::string CANNOT_REACH =
    "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows TCP "
    "8787/8789/8790 and UDP 8788.";

// Every report in the order made, as one line each: "status: …", "progress: 0.05", "dialog: …",
// "auth_status = …", "refresh: top_bar".
class RecordingReporter : public Reporter {
 public:
  void status(const std::string& text) override { add("status: " + text); }
  void progress(double fraction) override {
    fractions.push_back(fraction);
    add("progress: " + std::to_string(fraction));
  }
  void dialog(DialogKind kind, const std::string& text) override {
    add(std::string(kind == DialogKind::information ? "information: " : "dialog: ") + text);
  }
  void write_value(std::string_view name, const std::string& text) override { add(std::string(name) + " = " + text); }
  void refresh(Refresh what) override {
    add(std::string("refresh: ") + (what == Refresh::play_state    ? "play_state"
                                    : what == Refresh::client_hint ? "client_hint"
                                                                   : "top_bar"));
  }

  std::vector<std::string> statuses() const { return starting_with("status: "); }
  std::vector<std::string> starting_with(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& report : reports) {
      if (report.starts_with(prefix)) found.push_back(report.substr(prefix.size()));
    }
    return found;
  }
  // The last text written to `name`.
  std::string last(std::string_view name) const {
    const auto written = starting_with(std::string(name) + " = ");
    return written.empty() ? "" : written.back();
  }

  std::vector<std::string> reports;
  std::vector<double> fractions;

 private:
  void add(std::string report) { reports.push_back(std::move(report)); }
};

// The launcher's state in a fresh folder whose configuration names a fake host.
struct Flow {
  explicit Flow(std::set<Service> served = {Service::auth, Service::health, Service::patches})
      : host(std::move(served)), state(write_config(dir.path(), host), dir.path(), fields) {
    fields.take_from_config(state.config_snapshot());
  }

  static fs::path write_config(const fs::path& dir, const FakeHost& host) {
    write_file(dir / "config.json", testing_support::config_for(host));
    return dir / "config.json";
  }

  fs::path game_dir() const { return dir / "Game"; }
  Json saved_config() const { return decode_json_body(read_file(dir / "config.json")); }
  void fill_login(const std::string& user, const std::string& password) {
    fields.set_text(value::USER, user);
    fields.set_text(value::PASSWORD, password);
  }
  Json publish(const std::string& version, const std::vector<ZipEntry>& entries, bool stub = false) {
    return testing_support::publish_build(host, temp.path(), version, entries, stub);
  }
  int archive_requests(const Json& manifest) const {
    return host.count(Service::patches, "/" + manifest["filename"].get<std::string>());
  }
  std::vector<std::string> leftovers() const { return testing_support::launcher_leftovers(temp.path()); }

  // Runs `flow` as the window's task runner would; the player's message of its failure, or "".
  template <typename F>
  std::string failure_of(F&& flow) {
    try {
      flow();
    } catch (const std::exception& failure) {
      return friendly_http_error(failure);
    }
    return "";
  }

  testing_support::OwnTempLocation temp;  // first: everything below lives in it
  testing_support::TempDir dir;
  FakeHost host;
  PlainFields fields;
  AppState state;
  RecordingReporter reporter;
};

// --- Sign-in and registration ---

struct SignInCase {
  const char* name;
  bool signed_in_before;  // as zed, token tok-0, display name Zed
  SignInKind kind;
  std::string user;
  std::string password;
  bool server_typed;
  int reply_status;
  std::string reply;
  std::string sent;  // empty: no request at all
  std::string message;
  std::string label;  // empty: no label written
  std::string token;
  std::string remembered;
};

const std::string NOT_A_SIGN_IN =
    "The server's answer to the log-in is not one a sign-in service gives (it is no JSON document). Check the "
    "Server address your host gave you; the host's auth service answers on TCP 8787.";
const std::string NOT_A_REGISTRATION =
    "The server's answer to the registration is not one a sign-in service gives (it is no JSON document). Check the "
    "Server address your host gave you; the host's auth service answers on TCP 8787.";

TEST(SignInFlow, SignsInOrRegistersOrSaysWhyNot) {
  const auto login = SignInKind::login;
  const auto registration = SignInKind::registration;
  const std::vector<SignInCase> cases = {
      {"sign-in: name trimmed, password as typed, display name from the answer", false, login, "  alice  ",
       " pass word ", true, 200, R"({"access_token":"tok-1","username":"alice","display_name":"Alice of Vale"})",
       R"({"username":"alice","password":" pass word "})", "Login OK — click LAUNCH GAME.",
       "Logged in as Alice of Vale", "tok-1", "alice"},
      {"registration: the typed name as display name, shown when the answer has none", false, registration, " bob ",
       "hunter22", true, 200, R"({"access_token":"tok-2","username":"bob"})",
       R"({"username":"bob","password":"hunter22","display_name":"bob"})", "Registration OK — click LAUNCH GAME.",
       "Account created — logged in as bob", "tok-2", "bob"},
      {"registration: six letters outside ASCII are six characters", false, registration, "erin", "éèêëēė", true, 200,
       R"({"access_token":"tok-3","username":"erin","display_name":"Érin"})",
       R"({"username":"erin","password":"éèêëēė","display_name":"erin"})", "Registration OK — click LAUNCH GAME.",
       "Account created — logged in as Érin", "tok-3", "erin"},
      {"sign-in refused: 401", false, login, "alice", "wrong", true, 401, R"({"detail":"Invalid credentials"})",
       R"({"username":"alice","password":"wrong"})",
       "Wrong username or password. Check with the host for your account.", "", "", ""},
      {"registration turned off: 403", false, registration, "carol", "secret1", true, 403,
       R"({"detail":"Registration is disabled"})",
       R"({"username":"carol","password":"secret1","display_name":"carol"})",
       "Registration is turned off. Ask the host to create an account for you.", "", "", ""},
      {"an answer without a token keeps the earlier player", true, login, "alice", "pw", true, 200,
       R"({"username":"alice"})", R"({"username":"alice","password":"pw"})",
       "The server's answer did not include a login token.", "", "tok-0", "zed"},
      {"a display name folded onto the label's one line", false, login, "alice", "pw", true, 200,
       "{\"access_token\":\"tok-4\",\"username\":\"alice\",\"display_name\":\"Al\\u001b[2J\\r\\nLogin OK\"}",
       R"({"username":"alice","password":"pw"})", "Login OK — click LAUNCH GAME.", "Logged in as Al\uFFFD[2J Login OK",
       "tok-4", "alice"},
      // A page or a document no sign-in gives is no wrong password.
      {"a sign-in answered with a web page", false, login, "alice", "pw", true, 200,
       "<html><body>Invalid request</body></html>", R"({"username":"alice","password":"pw"})", NOT_A_SIGN_IN, "", "",
       ""},
      {"a sign-in answered with JSON nested far too deep", false, registration, "alice", "secret1", true, 200,
       std::string(100000, '[') + std::string(100000, ']'),
       R"({"username":"alice","password":"secret1","display_name":"alice"})", NOT_A_REGISTRATION, "", "", ""},
      {"validation: a user name of blanks", false, login, "   ", "pw", true, 200, "{}", "",
       "Enter your username and password.", "", "", ""},
      {"validation: a registration password of five characters", false, registration, "dave", "12345", true, 200, "{}",
       "", "Password must be at least 6 characters.", "", "", ""},
      {"validation: no server address", false, login, "alice", "pw", false, 200, "{}", "",
       "Enter the Server address your host gave you.", "", "", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Flow flow;
    if (row.signed_in_before) {
      flow.host.answer_json(Service::auth, "/login",
                            R"({"access_token":"tok-0","username":"zed","display_name":"Zed"})");
      flow.fill_login("zed", "pw0");
      sign_in(flow.state, flow.reporter, login);
      flow.host.forget_requests();
      flow.reporter.reports.clear();
    }
    const bool registering = row.kind == registration;
    const std::string path = registering ? "/register" : "/login";
    flow.host.answer(Service::auth, path, FakeHost::Answer{.status = row.reply_status, .body = row.reply});
    if (!row.server_typed) flow.fields.set_text(value::SERVER_ADDRESS, "");
    flow.fill_login(row.user, row.password);

    const std::string failure = flow.failure_of([&] { sign_in(flow.state, flow.reporter, row.kind); });

    const bool succeeded = failure.empty();
    std::vector<std::string> expected;
    if (!row.sent.empty()) expected.push_back(registering ? "status: Creating account…" : "status: Logging in…");
    if (succeeded) {
      expected.push_back("logged_in_var = " + row.label);
      expected.push_back("refresh: play_state");
      expected.push_back("status: Settings saved.");
      expected.push_back("status: " + row.message);
    } else {
      EXPECT_EQ(failure, row.message);
    }
    EXPECT_EQ(flow.reporter.reports, expected);
    const auto requests = flow.host.requests();
    if (row.sent.empty()) {
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].method, "POST");
      EXPECT_EQ(requests[0].path, path);
      EXPECT_EQ(decode_json_body(requests[0].body).dump(), decode_json_body(row.sent).dump());
    }
    EXPECT_EQ(flow.state.login().token, row.token);
    EXPECT_EQ(flow.saved_config().value("last_username", ""), row.remembered);
  }
}

// --- Connection check and top bar ---

struct CheckCase {
  const char* scenario;
  std::string auth;
  std::string game;
  std::string patches;
  std::string top_server;
  std::string top_downloads;
  std::string version;
};

TEST(ConnectionCheckFlow, ProbesEachServiceAndSummarisesForTheTopBar) {
  const std::vector<CheckCase> cases = {
      {"advertised", "Auth: online — Quarnvale Auth · new accounts: open",
       "Game server: stub — no dedicated host on UDP 8788 yet. Solo: use Host / Solo. Play will try join then fall "
       "back locally.",
       "Game files: update available (you: none → server: 1.3.0)", "Server · online", "Downloads · update available",
       "v1.3.0"},
      {"installed stub", "Auth: online — auth · new accounts: closed (ask host)", "Game server: ok",
       "Game files: up to date (v1.2.0) (stub)", "Server · online", "Downloads · up to date", "v1.2.0"},
      {"refused", "Auth: offline — " + CANNOT_REACH, "Game server health offline — use Host / Solo for local play.",
       "Game files CDN offline (port 8790) — ask host to start Docker patches service and open TCP 8790",
       "Server · offline", "Downloads · offline", "Version —"},
      // The auth service answers only after the probe's time-out of 4 s has passed.
      {"stall", "Auth: offline — " + CANNOT_REACH, "Game server: ok", "Game files: host has not published a build yet",
       "Server · offline", "Downloads · —", "v0.0.0"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.scenario);
    const std::string scenario = row.scenario;
    std::set<Service> served = {Service::auth, Service::health, Service::patches};
    if (scenario == "refused") served.clear();
    Flow flow(served);
    if (scenario == "advertised") {
      flow.host.advertise_builds_elsewhere();
    } else if (scenario == "installed stub") {
      write_file(flow.game_dir() / "installed_version.json", R"({"version":"1.2.0","stub":true})");
      flow.host.answer_json(Service::auth, "/health", "{}");
      flow.host.answer_json(Service::health, "/health", R"({"status":"ok"})");
      flow.host.answer_json(Service::patches, "/manifest.json",
                            R"({"version":"1.2.0","filename":"q.zip","stub":true})");
    } else if (scenario == "stall") {
      flow.host.answer(Service::auth, "/health",
                       FakeHost::Answer{.body = "{}", .delay = std::chrono::milliseconds(4600)});
      flow.host.answer_json(Service::health, "/health", R"({"status":"ok"})");
      flow.host.answer_json(Service::patches, "/manifest.json", R"({"version":"0.0.0","filename":"q.zip"})");
    }

    check_connection(flow.state, flow.reporter);

    // A patch base the auth service advertises elsewhere is neither probed nor shown: the check
    // reports on the address the install uses.
    EXPECT_EQ(flow.reporter.reports,
              (std::vector<std::string>{"auth_status = " + row.auth, "game_status = " + row.game,
                                        "patches_status = " + row.patches, "refresh: client_hint", "refresh: top_bar",
                                        "status: Connection check finished."}));
    EXPECT_EQ(flow.host.count(Service::patches, "/cdn/manifest.json"), 0);
    const TopBar bar = top_bar(flow.state, row.auth, row.patches);
    EXPECT_EQ(bar.server, row.top_server);
    EXPECT_EQ(bar.downloads, row.top_downloads);
    EXPECT_EQ(bar.version, row.version);
  }
}

// --- Install and update ---

TEST(InstallFlow, InstallsThenFindsTheInstallUpToDate) {
  Flow flow;
  const Json manifest = flow.publish("1.2.0", testing_support::game_build("first"));

  const fs::path client = ensure_game_installed(flow.state, flow.reporter, Force::yes);

  const std::vector<std::string> statuses = flow.reporter.statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), "Checking for game updates…");
  EXPECT_EQ(statuses.back(), "Ready to play");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Settings saved."), statuses.end());
  EXPECT_EQ(flow.reporter.reports.back(), "refresh: client_hint");
  // The archive's last bytes for the room it needs unpacked, then the archive.
  EXPECT_EQ(flow.archive_requests(manifest), 2);
  // The top bar no longer says that an update is available.
  EXPECT_NE(std::find(flow.reporter.reports.begin(), flow.reporter.reports.end(),
                      "patches_status = Game files: up to date (v1.2.0)"),
            flow.reporter.reports.end());
  const auto& fractions = flow.reporter.fractions;
  EXPECT_EQ(fractions.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  // One block of a small archive whose length the server announces: the download's full share.
  EXPECT_NE(std::find(fractions.begin(), fractions.end(), 0.88), fractions.end());
  EXPECT_TRUE(flow.reporter.starting_with("information: ").empty());

  // The lone top-level folder is unwrapped into Game; the record follows the manifest.
  EXPECT_TRUE(fs::equivalent(client, flow.game_dir() / "Quarnvale.exe"));
  EXPECT_EQ(read_file(flow.game_dir() / "data" / "build.txt"), "first");
  EXPECT_EQ(decode_json_body(read_file(flow.game_dir() / "installed_version.json")).dump(),
            (Json{{"product", "Quarnvale"},
                  {"version", "1.2.0"},
                  {"sha256", manifest["sha256"]},
                  {"exe_relative", "Quarnvale.exe"},
                  {"stub", false}})
                .dump());
  const Json saved = flow.saved_config();
  EXPECT_EQ(saved.value("installed_version", ""), "1.2.0");
  EXPECT_TRUE(fs::equivalent(saved.value("client_exe", ""), client));
  EXPECT_EQ(flow.fields.text(value::CLIENT_EXE), saved.value("client_exe", ""));
  EXPECT_TRUE(flow.leftovers().empty());
  ASSERT_TRUE(flow.state.remote_manifest().has_value());
  EXPECT_EQ(flow.state.remote_manifest()->dump(), manifest.dump());

  // Up to date: nothing downloaded, nothing in Game or config.json rewritten.
  // config.json is dated an hour back first, so a rewrite would show in its time.
  const auto game_before = testing_support::snapshot(flow.game_dir());
  fs::last_write_time(flow.dir / "config.json", fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto config_before = fs::last_write_time(flow.dir / "config.json");
  flow.reporter.reports.clear();
  EXPECT_TRUE(fs::equivalent(ensure_game_installed(flow.state, flow.reporter, Force::no), client));
  EXPECT_EQ(flow.reporter.reports,
            (std::vector<std::string>{"status: Checking for game updates…", "progress: 0.050000",
                                      "patches_status = Game files: up to date (v1.2.0)", "refresh: top_bar",
                                      "status: Ready to play", "progress: 1.000000", "refresh: client_hint"}));
  EXPECT_EQ(flow.archive_requests(manifest), 2);
  EXPECT_EQ(testing_support::snapshot(flow.game_dir()), game_before);
  EXPECT_EQ(fs::last_write_time(flow.dir / "config.json"), config_before);
}

// The settings' keep_previous_build decides whether the build an update replaces stays beside Game.
TEST(InstallFlow, TheSettingsKeepThePreviousBuildOrNot) {
  for (const Json& setting : {Json(), Json(true), Json(false)}) {
    SCOPED_TRACE(setting.dump());
    Flow flow;
    if (!setting.is_null()) flow.state.set_config_value(KEEP_PREVIOUS_BUILD_KEY, setting);
    flow.publish("1.0", testing_support::game_build("first"));
    ensure_game_installed(flow.state, flow.reporter, Force::yes);
    flow.publish("2.0", testing_support::game_build("second"));
    ensure_game_installed(flow.state, flow.reporter, Force::yes);
    EXPECT_EQ(fs::is_directory(flow.game_dir().parent_path() / "qvl-base-Game"), setting != Json(false));
  }
}

TEST(InstallFlow, AFailedUpdateLeavesTheWorkingInstall) {
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"checksum",
       "Downloaded file is damaged (checksum mismatch).\nTry Download / Update again. If it keeps failing, tell the "
       "host."},
      // The entry's name holds "404": the launcher's own failure, not the server's.
      {"hostile", "Unsafe path in zip: ../escaped-404.txt"},
      {"missing",
       "File or page not found. If downloading the game failed, ask the host to run publish-game-build and confirm "
       "port 8790 is open."},
  };
  for (const auto& [fault, message] : faults) {
    SCOPED_TRACE(fault);
    Flow flow;
    flow.publish("1.2.0", testing_support::game_build("first"));
    ensure_game_installed(flow.state, flow.reporter, Force::yes);
    const auto game_before = testing_support::snapshot(flow.game_dir());
    const auto config_before = read_file(flow.dir / "config.json");
    const std::string client_before = flow.fields.text(value::CLIENT_EXE);
    if (fault == "checksum") {
      Json manifest = flow.publish("1.3.0", testing_support::game_build("second"));
      manifest["sha256"] = std::string(64, 'a');
      testing_support::serve_manifest(flow.host, manifest);
    } else if (fault == "hostile") {
      auto entries = testing_support::game_build("second");
      entries.push_back(testing_support::file_entry("../escaped-404.txt", "out"));
      flow.publish("1.3.0", entries);
    } else {
      Json manifest = flow.publish("1.3.0", testing_support::game_build("second"));
      manifest["filename"] = "builds/not-there.zip";
      testing_support::serve_manifest(flow.host, manifest);
    }

    EXPECT_EQ(flow.failure_of([&] { ensure_game_installed(flow.state, flow.reporter, Force::yes); }), message);

    EXPECT_EQ(testing_support::snapshot(flow.game_dir()), game_before);
    EXPECT_EQ(read_file(flow.dir / "config.json"), config_before);
    EXPECT_EQ(flow.fields.text(value::CLIENT_EXE), client_before);
    EXPECT_TRUE(flow.leftovers().empty());
    EXPECT_FALSE(fs::exists(flow.temp.path() / "escaped-404.txt"));
  }
}

TEST(InstallFlow, AnUnreachablePatchServiceNamesItsPort) {
  Flow flow({Service::auth, Service::health});
  EXPECT_EQ(flow.failure_of([&] { ensure_game_installed(flow.state, flow.reporter, Force::yes); }),
            CANNOT_REACH + "\n\nGame downloads use port 8790. Ask the host to open it and publish a build.");
  EXPECT_FALSE(fs::exists(flow.game_dir()));
  EXPECT_TRUE(flow.leftovers().empty());
}

TEST(InstallFlow, AStubBuildInstallsAndSaysSoOnce) {
  Flow flow;
  flow.publish("0.1.0-stub", testing_support::game_build("stub"), /*stub=*/true);
  ensure_game_installed(flow.state, flow.reporter, Force::yes);
  const auto& reports = flow.reporter.reports;
  ASSERT_GE(reports.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(reports.end() - 5, reports.end()),
            (std::vector<std::string>{
                "status: Ready to play", "progress: 1.000000", "refresh: client_hint",
                "status: Installed stub placeholder — Play still works. Ask the host to publish a real Godot/Unreal "
                "build when ready.",
                "information: Game files installed, but this is a stub placeholder — not the full game yet.\n\nYou "
                "can still click Play. Tell the host when you need a real client build."}));
  EXPECT_EQ(flow.reporter.starting_with("information: ").size(), 1u);
  EXPECT_EQ(current_client_hint(flow.state),
            "Stub v0.1.0-stub installed — Play works, but this is only a placeholder until the host publishes a real "
            "game build.");
}

TEST(InstallFlow, ACancelledDownloadLeavesGameUntouched) {
  Flow flow;
  flow.publish("1.2.0", testing_support::game_build("first"));
  flow.state.cancel = true;
  EXPECT_THROW(ensure_game_installed(flow.state, flow.reporter, Force::yes), Cancelled);
  EXPECT_FALSE(fs::exists(flow.game_dir()));
  EXPECT_TRUE(flow.leftovers().empty());
}

// While a game the launcher started runs (this test's own process stands for it), Game does not
// change: "Download / Update" is refused before it asks the host, an install needed by a play action
// once it knows an update is due, a repair before its check. An install found up to date goes on.
TEST(InstallFlow, NothingChangesGameUnderARunningGame) {
  Flow flow;
  flow.publish("1.2.0", testing_support::game_build("first"));
  ensure_game_installed(flow.state, flow.reporter, Force::yes);
  note_started_game(flow.dir.path(), getpid());
  EXPECT_NO_THROW(ensure_game_installed(flow.state, flow.reporter, Force::no));

  const Json manifest = flow.publish("1.3.0", testing_support::game_build("second"));
  const auto game_before = testing_support::snapshot(flow.game_dir());
  const std::vector<std::pair<const char*, std::function<void()>>> actions = {
      {"download", [&] { ensure_game_installed(flow.state, flow.reporter, Force::yes); }},
      {"play", [&] { ensure_game_installed(flow.state, flow.reporter, Force::no); }},
      {"repair", [&] { repair_game_files(flow.state, flow.reporter); }},
  };
  for (const auto& [name, action] : actions) {
    SCOPED_TRACE(name);
    flow.host.forget_requests();
    try {
      action();
      ADD_FAILURE() << "not refused";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), "Close the game before updating it.");
      EXPECT_EQ(failure.kind(), FailureKind::game_running);
    }
    EXPECT_EQ(testing_support::snapshot(flow.game_dir()), game_before);
    EXPECT_EQ(flow.archive_requests(manifest), 0);
    EXPECT_TRUE(flow.leftovers().empty());
  }
  EXPECT_TRUE(flow.host.requests().empty()) << "the repair asks nothing";

  // The game has ended: the id noted belongs to no process that started at that time.
  write_file(flow.dir / std::string(STARTED_GAMES_FILE),
             R"({"games":[{"pid":)" + std::to_string(getpid()) + R"(,"started":"earlier"}]})");
  ensure_game_installed(flow.state, flow.reporter, Force::no);
  EXPECT_EQ(read_file(flow.game_dir() / "data" / "build.txt"), "second");
}

// --- The game on another disk ---

// Moved to another folder, the game is updated and checked there through the link; a running game
// keeps it where it is; moved back, it is a folder of its own again.
TEST(MoveFlow, UpdatesAndChecksFollowTheMovedGame) {
  Flow flow;
  if (const auto why = testing_support::why_no_folder_links(flow.dir.path()))
    GTEST_SKIP() << "no folder links: " << *why;
  flow.publish("1.2.0", testing_support::game_build("first"));
  ensure_game_installed(flow.state, flow.reporter, Force::yes);
  testing_support::TempDir other;
  const fs::path target = fs::canonical(other.path()) / "Quarnvale";

  EXPECT_EQ(move_game_files(flow.state, flow.reporter, target), "The game is now in " + target.string() + ".");
  EXPECT_TRUE(fs::is_symlink(flow.game_dir()));
  EXPECT_EQ(read_file(target / "data" / "build.txt"), "first");

  flow.publish("1.3.0", testing_support::game_build("second"));
  ensure_game_installed(flow.state, flow.reporter, Force::no);
  EXPECT_TRUE(fs::is_symlink(flow.game_dir())) << "the update put the game back beside the launcher";
  EXPECT_EQ(read_file(target / "data" / "build.txt"), "second");
  EXPECT_TRUE(verify_game_files(flow.state, flow.reporter).whole());
  for (const auto& entry : fs::directory_iterator(flow.dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("qvl-")) << entry.path();
  }

  note_started_game(flow.dir.path(), getpid());
  EXPECT_EQ(flow.failure_of([&] { move_game_files(flow.state, flow.reporter, flow.game_dir()); }),
            "Close the game before moving it.");
  EXPECT_TRUE(fs::is_symlink(flow.game_dir()));
  fs::remove(flow.dir / std::string(STARTED_GAMES_FILE));

  EXPECT_EQ(move_game_files(flow.state, flow.reporter, flow.game_dir()),
            "The game is back in " + flow.game_dir().string() + ".");
  EXPECT_FALSE(fs::is_symlink(flow.game_dir()));
  EXPECT_EQ(read_file(flow.game_dir() / "data" / "build.txt"), "second");
  EXPECT_FALSE(fs::exists(target));
}

// --- The game start ---

// The process id in the status that a started game ends with.
pid_t started_pid(const RecordingReporter& reporter) {
  std::smatch match;
  const std::string started = reporter.statuses().back();
  if (!std::regex_match(started, match, std::regex("^Game started \\(pid (\\d+)\\).*"))) return 0;
  return std::stoi(match[1]);
}

TEST(PlayFlow, SignsInInstallsAndStartsTheClient) {
  Flow flow;
  flow.publish("1.2.0", testing_support::game_build("first"));
  flow.host.answer_json(Service::auth, "/login",
                        R"({"access_token":"tok-secret-4711","username":"alice","display_name":"Alice"})");
  flow.fill_login("alice", "pw");

  play(flow.state, flow.reporter, /*host_session=*/false);

  const std::string started = flow.reporter.statuses().back();
  std::smatch match;
  ASSERT_TRUE(
      std::regex_match(started, match, std::regex("^Game started \\(pid (\\d+)\\) — look for the game window\\.$")))
      << started;
  const int pid = std::stoi(match[1]);
  const testing_support::EndClient end_client{pid};  // the game is let go, never stopped
  EXPECT_TRUE(testing_support::process_running(pid));
  EXPECT_EQ(flow.reporter.last(value::LOGGED_IN), "Logged in as Alice");
  const auto statuses = flow.reporter.statuses();
  EXPECT_EQ(statuses.front(), "Logging in…");
  // The sign-in is a step of the play: nothing asks for the click that started it.
  for (const auto& status : statuses) EXPECT_EQ(status.find("click LAUNCH GAME"), std::string::npos) << status;
  EXPECT_EQ(statuses[statuses.size() - 3], "Settings saved.");
  EXPECT_EQ(statuses[statuses.size() - 2], "Starting game (join)…");

  const fs::path game = flow.game_dir();
  const fs::path session_file = game / "kx_session.json";
  for (int i = 0; i < 500 && !fs::exists(game / "argv.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto auth_url = flow.host.url(Service::auth);
  EXPECT_EQ(read_file(game / "argv.txt"),
            "--\n--kx-session=" + fs::canonical(session_file).string() +
                "\n--kx-user=alice\n--kx-token=tok-secret-4711\n--kx-server=" + flow.host.address +
                "\n--kx-port=8788\n--kx-auth=" + auth_url + "\n--kx-join=1\n");
  const Json session = {
      {"product", "Quarnvale"},  {"token", "tok-secret-4711"}, {"username", "alice"},
      {"display_name", "Alice"}, {"auth_url", auth_url},       {"server_host", flow.host.address},
      {"server_port", 8788},     {"host_session", false},      {"class_id", "enforcer"},
      {"client_renders", true},  {"server_renders", false},
  };
  EXPECT_EQ(testing_support::read_text_file(game / "session_seen.txt"), session.dump(2));
#ifndef _WIN32
  // On Windows the file's access list says who reads it; its permission bits say nothing.
  EXPECT_EQ(fs::status(session_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif

  const std::string log = testing_support::read_text_file(flow.dir / "launcher_launch.log");
  EXPECT_TRUE(std::regex_search(log, std::regex("^--- \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ ---\n"))) << log;
  EXPECT_NE(log.find("\nmode=join\n"), std::string::npos);
  EXPECT_NE(log.find("\npid=" + std::to_string(pid) + "\nreturncode=still_running\n\n"), std::string::npos);
  EXPECT_EQ(log.find("tok-secret-4711"), std::string::npos) << log;
}

// A launcher folder copied whole (cp -a: a portable install moved to another disk) keeps settings
// that name the original's client; the copy starts its own build, and its session, token and all,
// goes into its own Game, never the original's.
TEST(PlayFlow, ACopiedLauncherFolderStartsItsOwnGame) {
  Flow flow;
  const Json manifest = flow.publish("1.2.0", testing_support::game_build("first"));
  flow.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-original","username":"al"})");
  flow.fill_login("al", "pw");
  play(flow.state, flow.reporter, /*host_session=*/false);
  { const testing_support::EndClient end_client{started_pid(flow.reporter)}; }
  const fs::path original_session = flow.game_dir() / "kx_session.json";
  ASSERT_TRUE(fs::exists(original_session));
  const std::string original_bytes = read_file(original_session);
  ASSERT_TRUE(fs::equivalent(flow.saved_config().value("client_exe", ""), flow.game_dir() / "Quarnvale.exe"));

  testing_support::TempDir elsewhere;
  const fs::path copy = elsewhere / "launcher";
  fs::copy(flow.dir.path(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  PlainFields fields;
  AppState state(copy / "config.json", copy, fields, copy);
  fields.take_from_config(state.config_snapshot());
  EXPECT_EQ(fields.text(value::CLIENT_EXE), (copy / "Game" / "Quarnvale.exe").string());
  {
    // A copy without a client of its own forgets the original's.
    const fs::path bare = elsewhere / "bare";
    fs::create_directories(bare);
    fs::copy_file(copy / "config.json", bare / "config.json");
    PlainFields bare_fields;
    const AppState bare_state(bare / "config.json", bare, bare_fields, bare);
    EXPECT_EQ(bare_state.config_value("client_exe"), "");
  }

  flow.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-copy","username":"al"})");
  fields.set_text(value::USER, "al");
  fields.set_text(value::PASSWORD, "pw");
  RecordingReporter reporter;
  const int archive_requests = flow.archive_requests(manifest);
  play(state, reporter, /*host_session=*/false);
  const testing_support::EndClient end_client{started_pid(reporter)};
  EXPECT_NE(end_client.pid, 0) << reporter.statuses().back();
  EXPECT_EQ(read_file(original_session), original_bytes);
  EXPECT_EQ(decode_json_body(read_file(copy / "Game" / "kx_session.json"))["token"], "tok-copy");
  // The copy's build is current: nothing was downloaded again.
  EXPECT_EQ(flow.archive_requests(manifest), archive_requests);
}

// The launch options typed into the form wrap the game's start; options the save refuses start nothing.
TEST(PlayFlow, LaunchOptionsFromTheFormWrapTheStart) {
  Flow flow;
  flow.publish("1.2.0", testing_support::game_build("first"));
  flow.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-secret-4711","username":"alice"})");
  flow.fill_login("alice", "pw");
  flow.fields.set_text(value::LAUNCH_WRAPPER, "gamemoderun");
  EXPECT_EQ(flow.failure_of([&] { play(flow.state, flow.reporter, false); }),
            "Launch options must hold %command%, as a word of its own, where the game's command line goes, as in "
            "gamemoderun %command%.");
  EXPECT_FALSE(fs::exists(flow.dir / "launcher_launch.log"));

#ifdef _WIN32
  GTEST_SKIP() << "Windows has no program that starts the command after it as env does";
#endif
  flow.fields.set_text(value::LAUNCH_WRAPPER, "env QV_WRAPPED=1 %command% '-extra arg'");
  play(flow.state, flow.reporter, false);
  const testing_support::EndClient end_client{started_pid(flow.reporter)};
  EXPECT_NE(end_client.pid, 0) << flow.reporter.statuses().back();
  const fs::path argv = flow.game_dir() / "argv.txt";
  for (int i = 0; i < 500 && !fs::exists(argv); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(read_file(argv).ends_with("\n--kx-join=1\n-extra arg\n")) << read_file(argv);
  EXPECT_EQ(flow.saved_config()["launch_wrapper"], "env QV_WRAPPED=1 %command% '-extra arg'");
  EXPECT_NE(read_file(flow.dir / "launcher_launch.log").find("\nwrapper=env QV_WRAPPED=1 %command% '-extra arg'\n"),
            std::string::npos);
}

// Sets the cancel flag (the window's Cancel, Ctrl+C on the command line) as the status numbered `at`
// (0 for the first) is reported.
class CancelAtStatus : public RecordingReporter {
 public:
  CancelAtStatus(CancelFlag& cancel, std::size_t at) : cancel_(cancel), at_(at) {}
  void status(const std::string& text) override {
    RecordingReporter::status(text);
    if (seen_++ == at_) cancel_ = true;
  }

 private:
  CancelFlag& cancel_;
  std::size_t at_;
  std::size_t seen_ = 0;
};

// A cancel at any step of a play, up to the status that the game is starting, starts nothing: no
// game, no block in the launch log, no game noted as started.
TEST(PlayFlow, ACancelAtAnyStepBeforeTheGameExistsStartsNothing) {
  const auto ready_flow = [](Flow& flow) {
    flow.publish("1.2.0", testing_support::game_build("first"));
    flow.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-1","username":"alice"})");
    flow.fill_login("alice", "pw");
  };
  std::vector<std::string> steps;
  {
    Flow flow;
    ready_flow(flow);
    play(flow.state, flow.reporter, false);
    const testing_support::EndClient end_client{started_pid(flow.reporter)};
    steps = flow.reporter.statuses();
    const auto starting = std::ranges::find(steps, "Starting game (join)…");
    ASSERT_NE(starting, steps.end());
    steps.erase(starting + 1, steps.end());
  }
  for (std::size_t at = 0; at < steps.size(); ++at) {
    SCOPED_TRACE(steps[at]);
    Flow flow;
    ready_flow(flow);
    CancelAtStatus reporter(flow.state.cancel, at);
    try {
      play(flow.state, reporter, false);
      const testing_support::EndClient end_client{started_pid(reporter)};
      ADD_FAILURE() << "the game started: " << reporter.statuses().back();
    } catch (const Cancelled&) {
    }
    EXPECT_FALSE(fs::exists(flow.dir / "launcher_launch.log"));
    EXPECT_FALSE(fs::exists(flow.game_dir() / "argv.txt"));
    EXPECT_FALSE(fs::exists(flow.dir / STARTED_GAMES_FILE));
  }
}

TEST(PlayFlow, NobodySignedInAndNothingToSignInWith) {
  Flow flow;
  EXPECT_EQ(flow.failure_of([&] { play(flow.state, flow.reporter, true); }),
            "Log in first (or fill username/password and try again).");
  EXPECT_TRUE(flow.host.requests().empty());
}

}  // namespace
}  // namespace qv
