// The command line as a player or a script runs it: the launcher's own executable, copied into a
// fresh folder of its own, started with no display, against a fake host on a loopback address.

#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/download_rate.h"
#include "cli/terminal_reporter.h"
#include "core/json_text.h"
#include "core/path_text.h"
#include "core/utc_time.h"
#include "install/digest.h"
#include "install/site/install_lock.h"
#include "install/site/install_site.h"
#include "sign/ed25519.h"
#include "sign/fingerprint.h"
#include "sign/signature_file.h"
#include "support/child_process.h"
#include "support/end_client.h"
#include "support/eventually.h"
#include "support/fake_host.h"
#include "support/loopback_address.h"
#include "support/published_build.h"
#include "support/raw_http_server.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::eventually;
using testing_support::FakeHost;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::ZipEntry;
using Service = FakeHost::Service;

const std::string PASSWORD = "pw-Secret-0815";

// The launcher in a folder of its own (it keeps its configuration and the game beside itself),
// whose configuration names a fake host.
struct Launcher {
  explicit Launcher(std::set<Service> served = {Service::auth, Service::health, Service::patches})
      : host(std::move(served)) {
    fs::create_directories(app_dir());
    fs::create_directories(temp());
    std::error_code error;
    fs::create_hard_link(QV_LAUNCHER, program(), error);
    if (error) fs::copy_file(QV_LAUNCHER, program());
    write_file(app_dir() / "config.json", testing_support::config_for(host));
  }

  fs::path app_dir() const { return dir / "app"; }
  fs::path temp() const { return dir / "tmp"; }
#ifdef _WIN32
  fs::path program() const { return app_dir() / "quarnvale-launcher.exe"; }
#else
  fs::path program() const { return app_dir() / "quarnvale-launcher"; }
#endif
  fs::path game_dir() const { return app_dir() / "Game"; }
  fs::path errors_file() const { return dir / "stderr.txt"; }
  std::string errors() const { return testing_support::read_text_file(errors_file()); }

  // Starts the launcher with `args` and no display; `password`, when given, in QUARNVALE_PASSWORD;
  // `input` on standard input.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args,
                                      const std::optional<std::string>& password = std::nullopt,
                                      const std::string& input = "") {
#ifdef _WIN32
    // What a Windows program needs of its environment besides: the system's folder (Winsock reads
    // it) and its search path.
    const std::string system_root = std::getenv("SystemRoot");
    std::vector<std::string> environment = {
        "SystemRoot=" + system_root, "PATH=" + system_root + "\\system32;" + system_root,
        "USERPROFILE=" + path_to_utf8(dir.path()), "TMP=" + path_to_utf8(temp()), "TEMP=" + path_to_utf8(temp())};
#else
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
                                            "TMPDIR=" + temp().string()};
#endif
    if (password) environment.push_back("QUARNVALE_PASSWORD=" + *password);
    return std::make_unique<ChildProcess>(path_to_utf8(program()), args, errors_file(), environment, input);
  }

  // Runs the launcher to its end; its exit status and standard output.
  std::pair<int, std::vector<std::string>> run(const std::vector<std::string>& args,
                                               const std::optional<std::string>& password = std::nullopt,
                                               const std::string& input = "") {
    auto child = start(args, password, input);
    const int status = child->wait(std::chrono::seconds(60));
    return {status, child->read_lines()};
  }

  // Every service answers as a healthy host's does, with `version` published.
  void serve_healthy(const std::string& version = "1.0") {
    host.answer_json(Service::auth, "/health", R"({"product":"Quarnvale Auth","registration_enabled":true})");
    host.answer_json(Service::health, "/health", R"({"status":"ok"})");
    publish(version);
  }

  Json publish(const std::string& version) {
    return testing_support::publish_build(host, dir.path(), version, testing_support::game_build(version));
  }

  TempDir dir;
  FakeHost host;
};

std::string last_line(const std::string& text) {
  std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
  return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

TEST(CommandLine, HelpListsEveryCommandAndBadArgumentsAreUsageErrors) {
  Launcher launcher;
  const auto [help_status, help] = launcher.run({"--help"});
  EXPECT_EQ(help_status, 0);
  std::string text;
  for (const auto& line : help) text += line + "\n";
  for (const char* listed :
       {"--check", "--install", "--force", "--play", "--host", "--verify", "--repair", "--user NAME",
        "--server ADDRESS", "--config CONFIG", "QUARNVALE_PASSWORD", "--password-stdin", "130", "exit statuses:"}) {
    EXPECT_NE(text.find(listed), std::string::npos) << listed;
  }

  const auto [status, output] = launcher.run({"--install", "--host"});
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(output.empty());
  EXPECT_TRUE(launcher.errors().starts_with("usage: ")) << launcher.errors();
  EXPECT_FALSE(fs::exists(launcher.game_dir()));
}

// README's section on the command line, as the player reads it.
std::string readme_command_line_section() {
  const std::string readme = read_file(QV_README);
  const auto start = readme.find("## From a terminal or a script");
  const auto end = readme.find("\n## ", start + 1);
  return readme.substr(start, end - start);
}

// The forms in the first column of README's tables, as written: "quarnvale-launcher --install",
// "--user NAME"; and for an option, the command its row says it goes with ("with `--play`").
std::vector<std::pair<std::string, std::string>> readme_forms(const std::string& section) {
  std::vector<std::pair<std::string, std::string>> forms;
  const std::regex row(R"(^\| `([^`]+)`([^|]*)\|)");
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, row)) continue;
    const std::string form = match[1];
    if (!form.starts_with("quarnvale-launcher") && !form.starts_with("--")) continue;
    std::smatch with;
    const std::string rest = match[2];
    const bool names_command = std::regex_search(rest, with, std::regex(R"(with `(--[a-z-]+)`)"));
    forms.emplace_back(form, names_command ? with[1].str() : std::string());
  }
  return forms;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Every form README's command-line section shows runs as README says, against a host that serves
// a current build, and --help tells the same: each command and exit status README lists is in it.
TEST(CommandLine, EveryFormTheReadmeShowsRunsAsItSays) {
  Launcher launcher;
  launcher.host.answer_json(Service::auth, "/health", R"({"product":"Quarnvale Auth","registration_enabled":true})");
  launcher.host.answer_json(Service::health, "/health", R"({"status":"ok"})");
  launcher.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-1","username":"player1"})");
  const Json manifest = testing_support::publish_indexed_build(launcher.host, launcher.dir.path(), "1.2.0",
                                                               testing_support::game_build("1.2.0"));
  const std::string archive = "/" + manifest["filename"].get<std::string>();
  ASSERT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
  const fs::path other_config = launcher.dir / "other.json";
  fs::copy_file(launcher.app_dir() / "config.json", other_config);

  const std::string section = readme_command_line_section();
  const auto forms = readme_forms(section);
  ASSERT_GE(forms.size(), 18u) << section;
  // What an option needs beside it where its row names no command; what each placeholder stands for.
  const std::map<std::string, std::string> placeholders = {
      {"NAME", "player1"},
      {"FILE.zip", (launcher.dir / "report.zip").string()},
      {"ADDRESS", launcher.host.address},
      {"PATH", other_config.string()},
      {"RATE", "5M"},
      {"OPTIONS", "env QV_WRAPPED=1 %command%"},
      {"URL", "none"},
      {"FOLDER", (launcher.dir / "other disk" / "Quarnvale").string()},
      {"FINGERPRINT", "ABCD-EFGH-IJKL-MNOP-QRST"},
      {"LINK", "quarnvale://" + launcher.host.address + "/?key=ABCD-EFGH-IJKL-MNOP-QRST"}};
  // The statuses README gives these forms against this host: a fingerprint given (or named by a
  // link) for a host that signs nothing is refused ("the host sent no signature").
  const std::map<std::string, int> statuses = {{"--trust-key FINGERPRINT", 9}, {"--server LINK", 9}};
  for (const auto& [form, with] : forms) {
    SCOPED_TRACE(form);
    std::vector<std::string> args = words(form);
    if (args.front() == "quarnvale-launcher") args.erase(args.begin());
    if (args.empty() || args.front() == "--open-link") continue;  // the window
    for (auto& arg : args) {
      if (const auto found = placeholders.find(arg); found != placeholders.end()) arg = found->second;
    }
    const bool alone = args.front() == "--help" || args.front() == "--version";
    if (form.starts_with("--") && !alone && (with.empty() || with != args.front())) {
      args.insert(args.begin(), with.empty() ? "--check" : with);
      if (with == "--play") args.insert(args.end(), {"--user", "player1"});
    }
    launcher.host.forget_requests();
    const auto [status, output] = launcher.run(args, PASSWORD);
    const auto expected = statuses.find(form);
    EXPECT_EQ(status, expected == statuses.end() ? 0 : expected->second) << launcher.errors();
    // Lines for a reader, none of them empty, on either stream.
    EXPECT_EQ(launcher.errors().find("\n\n"), std::string::npos) << launcher.errors();
    if (!alone) {
      EXPECT_EQ(std::ranges::count(output, std::string()), 0);
    }
    if (args.front() == "--play") {
      std::smatch match;
      const std::string started = last_line(launcher.errors());
      if (std::regex_search(started, match, std::regex(R"(pid (\d+))")))
        testing_support::end_client(std::stoi(match[1]));
    }
    if (form == "quarnvale-launcher --install --force") {
      // Over an intact install nothing of the archive comes again.
      EXPECT_EQ(launcher.host.count(Service::patches, archive), 0);
    }
  }

  std::string help;
  for (const auto& line : launcher.run({"--help"}).second) help += line + "\n";
  for (const auto& [form, with] : forms) {
    for (const auto& word : words(form)) {
      if (!word.starts_with("--")) continue;
      EXPECT_NE(help.find(word), std::string::npos) << word;
    }
  }
  // And the other way round: every option --help names, README's section names too.
  const std::regex option(R"(--[a-z][a-z-]+)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(std::regex_search(section, std::regex("[^a-z-]" + it->str() + "[^a-z-]"))) << it->str();
  }
  std::smatch status_row;
  for (auto at = section.cbegin(); std::regex_search(at, section.cend(), status_row, std::regex(R"(\n\| (\d+) \| )"));
       at = status_row[0].second) {
    EXPECT_TRUE(std::regex_search(help, std::regex("\n  " + status_row[1].str() + " +[a-z]"))) << status_row[1];
  }
  EXPECT_NE(help.find("7 to 11 when"), std::string::npos) << help;
}

// The launcher's own version, from the project, whatever else the command line asks for.
TEST(CommandLine, VersionPrintsTheLaunchersNameAndVersion) {
  Launcher launcher;
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"--install", "--version"}}) {
    const auto [status, output] = launcher.run(args);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, std::vector<std::string>{"Quarnvale launcher " QV_PROJECT_VERSION}) << args[0];
  }
  EXPECT_TRUE(launcher.host.requests().empty());
}

TEST(CommandLine, StartsWhateverStandsInPlaceOfItsOwnFiles) {
  // Each kind of thing that is no regular file, or one far too large to be a record of ours.
  struct Kind {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* as_settings;  // how the player hears of it as the settings file; null: a damaged file set aside
  };
  const std::vector<Kind> kinds = {
      {"a folder", [](const fs::path& at) { fs::create_directories(at / "inside"); }, "it is a folder"},
#ifndef _WIN32
      {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, "it is a pipe"},
      {"a link to an endless device", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "it is a device"},
#endif
      {"a huge file",
       [](const fs::path& at) {
         write_file(at, "{");
         fs::resize_file(at, std::uintmax_t{1} << 30);  // sparse: costs no disk
       },
       nullptr},
  };
  for (const auto& kind : kinds) {
    for (const bool config : {true, false}) {
      SCOPED_TRACE(std::string(kind.what) + (config ? " as config.json" : " as the version record"));
      Launcher launcher;
      launcher.serve_healthy();
      const fs::path at = config ? launcher.app_dir() / "config.json" : launcher.game_dir() / "installed_version.json";
      fs::remove(at);
      fs::create_directories(at.parent_path());
      kind.make(at);
      const fs::file_type made = fs::symlink_status(at).type();

      const auto [status, output] = launcher.run({"--server", launcher.host.address, "--check"});

      EXPECT_EQ(status, 0) << launcher.errors();
      EXPECT_EQ(output.size(), 4u) << launcher.errors();
      if (config && kind.as_settings) {
        // Never renamed, replaced or written: the settings cannot be saved there, and the player hears so.
        EXPECT_NE(launcher.errors().find("The settings cannot be saved to " + at.string() + ": " + kind.as_settings +
                                         ", not a regular file."),
                  std::string::npos)
            << launcher.errors();
        EXPECT_EQ(fs::symlink_status(at).type(), made);
      } else if (config) {
        EXPECT_NE(launcher.errors().find("The settings file config.json was damaged and could not be read"),
                  std::string::npos)
            << launcher.errors();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
      }
    }
  }
}

// A damaged settings file may hold a user name or a secret: it is set aside and nothing of it shown.
TEST(CommandLine, NothingOfADamagedSettingsFileIsPrinted) {
  const std::string canary = "Zq7-canary-Secret";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "a terminal");
    Launcher launcher;
    launcher.serve_healthy();
    const std::string damaged = "{\"username\": \"" + canary + "\", b";
    write_file(launcher.app_dir() / "config.json", damaged);
    std::vector<std::string> args = {"--server", launcher.host.address, "--check"};
    if (json) args.push_back("--json");

    const auto [status, output] = launcher.run(args);

    EXPECT_EQ(status, 0) << launcher.errors();
    std::string everything = launcher.errors();
    for (const auto& line : output) everything += line + "\n";
    EXPECT_NE(everything.find("config.json was damaged"), std::string::npos) << everything;
    EXPECT_EQ(everything.find(canary), std::string::npos) << everything;
    EXPECT_EQ(everything.find("json.exception"), std::string::npos) << everything;
    EXPECT_EQ(read_file(launcher.app_dir() / "config.json.broken"), damaged);
  }
}

TEST(CommandLine, ServerTextsReachTheTerminalWithoutControlCharactersAndCut) {
  Launcher launcher;
  launcher.host.answer_json(Service::patches, "/manifest.json",
                            R"({"filename": "b.zip", "version": "1.0\u001b]0;owned\u0007\nInstalled.\u001b[2J"})");
  const auto [status, output] = launcher.run({"--check"});
  ASSERT_EQ(output.size(), 4u) << launcher.errors();
  EXPECT_EQ(output[2], "v1.0\uFFFD]0;owned\uFFFD\uFFFDInstalled.\uFFFD[2J");

  launcher.host.answer(Service::patches, "/manifest.json",
                       {.status = 418, .body = "\x1b[2J" + std::string(4u << 20, 'x')});
  const auto [install_status, install_output] = launcher.run({"--install"});
  EXPECT_EQ(install_status, 1);
  const std::string errors = launcher.errors();
  EXPECT_EQ(errors.find('\x1b'), std::string::npos);
  EXPECT_LT(errors.size(), 20000u);
}

TEST(CommandLine, CheckPrintsTheTopBarSummariesAndTheVersion) {
  Launcher launcher;
  launcher.host.answer_json(Service::auth, "/health", R"({"product":"Quarnvale Auth","registration_enabled":true})");
  launcher.host.answer_json(Service::health, "/health", R"({"status":"ok"})");
  launcher.publish("1.2.0");
  // A configuration that names no host: --server gives the address, as if typed into the field.
  write_file(launcher.app_dir() / "config.json", "{}");

  const auto [status, output] = launcher.run({"--server", launcher.host.address, "--check"});

  EXPECT_EQ(status, 0) << launcher.errors();
  EXPECT_EQ(output, (std::vector<std::string>{"Server · online", "Downloads · update available", "v1.2.0",
                                              "Builds · unsigned"}));
  const std::string errors = launcher.errors();
  EXPECT_NE(errors.find("Auth: online — Quarnvale Auth · new accounts: open\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Game server: ok\n"), std::string::npos) << errors;
  EXPECT_EQ(last_line(errors), "Connection check finished.");
}

// --check ends with 0 only when every service answers and a build is published.
TEST(CommandLine, CheckEndsWithAStatusThatSaysWhatIsWrong) {
  struct Case {
    const char* what;
    std::set<Service> served;
    std::function<void(Launcher&)> change;
    int status;
  };
  const std::set<Service> all = {Service::auth, Service::health, Service::patches};
  const auto nothing = [](Launcher&) {};
  const std::vector<Case> cases = {
      {"the download service refuses connections", {Service::auth, Service::health}, nothing, 3},
      {"the game server's health endpoint refuses connections", {Service::auth, Service::patches}, nothing, 3},
      {"the auth service fails", all,
       [](Launcher& launcher) { launcher.host.answer(Service::auth, "/health", {.status = 500, .body = "{}"}); }, 1},
      {"no build is published", all,
       [](Launcher& launcher) {
         testing_support::serve_manifest(launcher.host, {{"version", "0.0.0"}, {"filename", ""}});
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Launcher launcher(c.served);
    launcher.serve_healthy();
    c.change(launcher);
    const auto [status, output] = launcher.run({"--check"});
    EXPECT_EQ(status, c.status) << launcher.errors();
    EXPECT_EQ(output.size(), 4u) << launcher.errors();
  }
}

// A host whose auth service advertises its patches on another address, with nothing on its own
// download port: the check reports on the address the install uses, so the two agree that the
// downloads cannot be had.
TEST(CommandLine, CheckAndInstallAgreeOnThePatchAddress) {
  Launcher launcher({Service::auth, Service::health});
  FakeHost elsewhere({Service::patches});
  fs::create_directories(launcher.dir.path() / "elsewhere");
  testing_support::publish_build(elsewhere, launcher.dir.path() / "elsewhere", "1.2.0",
                                 testing_support::game_build("1.2.0"));
  launcher.host.answer_json(
      Service::auth, "/health",
      R"({"product":"Quarnvale Auth","patches":{"base_url":")" + elsewhere.url(Service::patches, "/") + R"("}})");
  launcher.host.answer_json(Service::health, "/health", R"({"status":"ok"})");

  const auto [check_status, check_output] = launcher.run({"--check"});
  ASSERT_EQ(check_output.size(), 4u) << launcher.errors();
  EXPECT_EQ(check_output[1], "Downloads · offline");
  const auto [install_status, install_output] = launcher.run({"--install"});
  EXPECT_EQ(install_status, 3) << launcher.errors();
  EXPECT_EQ(check_status, install_status);
  EXPECT_EQ(elsewhere.count(Service::patches, "/manifest.json"), 0);
}

// --check says how the host signs its builds and pins nothing; what an install would refuse, the
// check refuses with the same status. --trust-new-key takes a changed key.
TEST(CommandLine, CheckTellsHowTheHostSignsAndInstallsKeepToThePinnedKey) {
  Launcher launcher;
  launcher.serve_healthy();
  const auto serve_signed = [&](const SigningKey& key, const std::string& version, int publication) {
    Json manifest = launcher.publish(version);
    manifest["publication"] = publication;
    const std::string bytes = manifest.dump(2);
    launcher.host.answer(Service::patches, "/manifest.json", {.body = bytes});
    launcher.host.answer(
        Service::patches, "/manifest.json.sig",
        {.body = format_signature_file({.key = key.public_key(), .signature = key.sign(manifest_message(bytes))})});
  };
  const fs::path pins = launcher.app_dir() / "signing_keys.json";

  auto [status, output] = launcher.run({"--check"});
  EXPECT_EQ(status, 0) << launcher.errors();
  ASSERT_EQ(output.size(), 4u) << launcher.errors();
  EXPECT_EQ(output[3], "Builds · unsigned");

  const SigningKey key = SigningKey::generate();
  serve_signed(key, "1.0", 1);
  std::tie(status, output) = launcher.run({"--check"});
  EXPECT_EQ(status, 0) << launcher.errors();
  ASSERT_EQ(output.size(), 4u) << launcher.errors();
  EXPECT_EQ(output[3], "Builds · signed, key " + key_fingerprint(key.public_key()));
  EXPECT_FALSE(fs::exists(pins));
  std::tie(status, output) = launcher.run({"--install"});
  EXPECT_EQ(status, 0) << launcher.errors();
  EXPECT_TRUE(fs::exists(pins));

  const SigningKey other = SigningKey::generate();
  serve_signed(other, "2.0", 1);
  std::tie(status, output) = launcher.run({"--check"});
  EXPECT_EQ(status, 8) << launcher.errors();
  ASSERT_EQ(output.size(), 4u) << launcher.errors();
  EXPECT_EQ(output[3], "Builds · refused");
  EXPECT_NE(last_line(launcher.errors()).find("The host's signing key has changed"), std::string::npos)
      << launcher.errors();
  std::tie(status, output) = launcher.run({"--install"});
  EXPECT_EQ(status, 8) << launcher.errors();
  EXPECT_EQ(read_file(launcher.game_dir() / "installed_version.json").find("2.0"), std::string::npos);
  std::tie(status, output) = launcher.run({"--install", "--trust-new-key"});
  EXPECT_EQ(status, 0) << launcher.errors();
  std::tie(status, output) = launcher.run({"--check"});
  EXPECT_EQ(status, 0) << launcher.errors();
  ASSERT_EQ(output.size(), 4u) << launcher.errors();
  EXPECT_EQ(output[3], "Builds · signed, key " + key_fingerprint(other.public_key()));
}

// Someone on the path replays the host's genuine manifest past its expiry: no update is taken from
// it (status 13, its own sentence), while --play still starts the build already installed.
TEST(CommandLine, AnExpiredManifestGivesNoUpdateButTheInstalledBuildStillPlays) {
  Launcher launcher;
  launcher.serve_healthy();
  launcher.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-4711","username":"alice"})");
  const SigningKey key = SigningKey::generate();
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto serve_signed = [&](const std::string& version, int publication, std::chrono::sys_seconds expires) {
    Json manifest = launcher.publish(version);
    manifest["publication"] = publication;
    manifest["signed_at"] = utc_stamp(expires - std::chrono::days(7));
    manifest["expires"] = utc_stamp(expires);
    const std::string bytes = manifest.dump(2);
    launcher.host.answer(Service::patches, "/manifest.json", {.body = bytes});
    launcher.host.answer(
        Service::patches, "/manifest.json.sig",
        {.body = format_signature_file({.key = key.public_key(), .signature = key.sign(manifest_message(bytes))})});
  };
  serve_signed("1.0", 1, now + std::chrono::days(1));
  auto [status, output] = launcher.run({"--install"});
  ASSERT_EQ(status, 0) << launcher.errors();

  serve_signed("2.0", 2, now - std::chrono::hours(1));
  std::tie(status, output) = launcher.run({"--install"});
  EXPECT_EQ(status, 13) << launcher.errors();
  EXPECT_TRUE(last_line(launcher.errors()).starts_with("The host's game description expired on ")) << launcher.errors();
  EXPECT_EQ(read_file(launcher.game_dir() / "installed_version.json").find("2.0"), std::string::npos);

  std::tie(status, output) = launcher.run({"--play", "--user", "alice"}, PASSWORD);
  EXPECT_EQ(status, 0) << launcher.errors();
  const std::string errors = launcher.errors();
  EXPECT_NE(errors.find("The host's game description expired on "), std::string::npos) << errors;
  std::smatch match;
  const std::string started = last_line(errors);
  ASSERT_TRUE(std::regex_match(started, match, std::regex("^Game started \\(pid (\\d+)\\).*"))) << errors;
  const testing_support::EndClient end_client{static_cast<pid_t>(std::stoi(match[1]))};
  EXPECT_EQ(read_file(launcher.game_dir() / "installed_version.json").find("2.0"), std::string::npos);
}

// The whole folder the launcher lives in, file by file, to tell that nothing was written.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    contents[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path()) : "(folder)";
  }
  return contents;
}

// An invite link names the address and the host's key: the key is required from the first contact,
// so an impostor who answers first installs nothing, while the genuine host is pinned at once.
TEST(CommandLine, AnInviteLinkRequiresItsKeyFromTheFirstContact) {
  Launcher launcher;
  launcher.serve_healthy();
  const SigningKey genuine = SigningKey::generate();
  const SigningKey impostor = SigningKey::generate();
  const auto serve_signed = [&](const SigningKey& key) {
    Json manifest = launcher.publish("1.0");
    manifest["publication"] = 1;
    const std::string bytes = manifest.dump(2);
    launcher.host.answer(Service::patches, "/manifest.json", {.body = bytes});
    launcher.host.answer(
        Service::patches, "/manifest.json.sig",
        {.body = format_signature_file({.key = key.public_key(), .signature = key.sign(manifest_message(bytes))})});
  };
  const std::string link =
      "quarnvale://" + launcher.host.address + "/?key=" + key_fingerprint(genuine.public_key()) + "&from=test";

  serve_signed(impostor);
  auto [status, output] = launcher.run({"--install", "--server", link});
  EXPECT_EQ(status, 8) << launcher.errors();
  EXPECT_FALSE(fs::exists(launcher.game_dir() / "installed_version.json"));
  EXPECT_FALSE(fs::exists(launcher.app_dir() / "signing_keys.json"));

  serve_signed(genuine);
  std::tie(status, output) = launcher.run({"--install", "--server", link});
  EXPECT_EQ(status, 0) << launcher.errors();
  EXPECT_NE(read_file(launcher.app_dir() / "signing_keys.json").find(key_fingerprint(genuine.public_key())),
            std::string::npos);
  // The link's address is what the settings keep, never the link.
  EXPECT_EQ(decode_json_body(read_file(launcher.app_dir() / "config.json"))["game_host"], launcher.host.address);
  std::tie(status, output) =
      launcher.run({"--install", "--server", link, "--trust-key", key_fingerprint(impostor.public_key())});
  EXPECT_EQ(status, 2) << launcher.errors();
}

// A link that is not of its form ends at once with wrong arguments: nothing is asked of any host,
// nothing is written, and no part of it reaches anything.
TEST(CommandLine, AHostileInviteLinkIsRefusedAndNothingIsWritten) {
  Launcher launcher;
  launcher.serve_healthy();
  const std::string key = key_fingerprint(SigningKey::generate().public_key());
  const std::string host = "quarnvale://" + launcher.host.address;
  const std::vector<std::string> hostile = {
      host + "/?key=" + key + "\" --host \"",
      host + "/?key=" + key + " --config /tmp/x",
      "quarnvale://--config=x/?key=" + key,
      host + "/?key=" + key + "&name=" + std::string(100 * 1024, 'a'),
      host + "/?key=" + key + "\n\x1b[2J",
      host + "/?key=" + key + "&dir=../../etc",
      host + "/?key=nonsense",
      host + "/",
      "quarnvale:" + launcher.host.address,
  };
  const auto before = folder_contents(launcher.app_dir());
  for (const auto& link : hostile) {
    for (const char* command : {"--check", "--install", "--play"}) {
      std::vector<std::string> args = {command, "--server", link};
      if (std::string(command) == "--play") args.insert(args.end(), {"--user", "alice"});
      const auto [status, output] = launcher.run(args, PASSWORD);
      EXPECT_EQ(status, 2) << command << " " << link.substr(0, 60) << ": " << launcher.errors();
      EXPECT_TRUE(launcher.errors().starts_with("--server: This invite link is damaged")) << launcher.errors();
    }
  }
  EXPECT_EQ(folder_contents(launcher.app_dir()), before);
  EXPECT_TRUE(launcher.host.requests().empty());
}

TEST(CommandLine, InstallInstallsThenReportsUpToDate) {
  Launcher launcher;
  const Json manifest = launcher.publish("1.2.0");
  const std::string archive = "/" + manifest["filename"].get<std::string>();

  auto [status, output] = launcher.run({"--install"});
  EXPECT_EQ(status, 0) << launcher.errors();
  EXPECT_TRUE(output.empty());
  const std::string errors = launcher.errors();
  EXPECT_NE(errors.find("Checking for game updates…\nDownloading… 1.2.0 ("), std::string::npos) << errors;
  EXPECT_NE(errors.find("Installing game files…\nSettings saved.\nGame files: up to date (v1.2.0)\nReady to play\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(read_file(launcher.game_dir() / "data" / "build.txt"), "1.2.0");
  const Json saved = decode_json_body(read_file(launcher.app_dir() / "config.json"));
  EXPECT_EQ(saved.value("installed_version", ""), "1.2.0");
  EXPECT_TRUE(fs::equivalent(saved.value("client_exe", ""), launcher.game_dir() / "Quarnvale.exe"));
  EXPECT_TRUE(testing_support::launcher_leftovers(launcher.temp()).empty());

  std::tie(status, output) = launcher.run({"--install"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(launcher.errors(), "Checking for game updates…\nGame files: up to date (v1.2.0)\nReady to play\n");
  // The archive's last bytes, for the room it needs unpacked, then the archive.
  EXPECT_EQ(launcher.host.count(Service::patches, archive), 2);

  // --force reinstalls, as "Download / Update" does.
  std::tie(status, output) = launcher.run({"--install", "--force"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(launcher.host.count(Service::patches, archive), 4);
}

TEST(CommandLine, VerifyListsDamageAndRepairFetchesOnlyWhatIsMissingOrChanged) {
  Launcher launcher;
  std::vector<ZipEntry> entries = testing_support::game_build("1.0");
  std::string pack(200000, '\0');
  std::mt19937 random(1);
  for (auto& byte : pack) byte = static_cast<char>(random());
  entries.push_back(testing_support::file_entry("Quarnvale/data/level.pak", pack));
  entries.push_back(testing_support::file_entry("Quarnvale/data/other.txt", "other"));
  const Json manifest = testing_support::publish_indexed_build(launcher.host, launcher.dir.path(), "1.0", entries);
  const std::string archive = "/" + manifest["filename"].get<std::string>();
  ASSERT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
  // Every file but the record of installed files, which notes when it was written.
  const auto files = [&] {
    auto all = testing_support::snapshot(launcher.game_dir());
    all.erase("installed_files.json");
    return all;
  };
  const auto installed = files();

  auto [status, output] = launcher.run({"--verify"});
  EXPECT_EQ(status, 0) << launcher.errors();
  EXPECT_EQ(output, std::vector<std::string>{"All 4 game files are intact."});

  write_file(launcher.game_dir() / "data" / "build.txt", "1.0 damaged");
  fs::remove(launcher.game_dir() / "data" / "other.txt");
  // What the game wrote is the player's: neither damage nor removed by the repair.
  write_file(launcher.game_dir() / "Saved" / "Logs" / "Quarnvale.log", "played");
  // Each of the answer's lines once, on standard output alone; the reason last on the error stream.
  const auto count_in = [](const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  };
  const std::string summary = "4 game files checked: 1 missing, 1 changed.";
  std::tie(status, output) = launcher.run({"--verify"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(output, (std::vector<std::string>{"changed: data/build.txt", "missing: data/other.txt", summary}));
  EXPECT_EQ(count_in(launcher.errors(), "data/build.txt"), 0u) << launcher.errors();
  EXPECT_EQ(count_in(launcher.errors(), "game files checked"), 0u) << launcher.errors();
  EXPECT_EQ(last_line(launcher.errors()), "Game files are missing or changed; --repair fetches them again.");

  launcher.host.forget_requests();
  std::tie(status, output) = launcher.run({"--repair"});
  EXPECT_EQ(status, 0) << launcher.errors();
  EXPECT_EQ(output, (std::vector<std::string>{"changed: data/build.txt", "missing: data/other.txt", summary,
                                              "Game files repaired."}));
  EXPECT_EQ(count_in(launcher.errors(), "data/build.txt"), 0u) << launcher.errors();
  EXPECT_EQ(count_in(launcher.errors(), "game files checked"), 0u) << launcher.errors();
  EXPECT_EQ(count_in(launcher.errors(), "\n\n"), 0u) << launcher.errors();
  auto with_log = installed;
  with_log["Saved/Logs/Quarnvale.log"] = "played";
  EXPECT_EQ(files(), with_log);
  // The two damaged files came by a Range request each, the pack between them was not fetched again.
  EXPECT_EQ(launcher.host.count(Service::patches, archive), 2);
  EXPECT_EQ(launcher.run({"--verify"}).first, 0);

  // Without the record, the repair hashes the files at the index's paths and fetches only the damaged.
  fs::remove(launcher.game_dir() / "installed_files.json");
  write_file(launcher.game_dir() / "data" / "build.txt", "1.0 damaged");
  launcher.host.forget_requests();
  std::tie(status, output) = launcher.run({"--repair"});
  EXPECT_EQ(status, 0) << launcher.errors();
  EXPECT_EQ(files(), with_log);
  EXPECT_EQ(launcher.host.count(Service::patches, archive), 1);
  EXPECT_EQ(launcher.run({"--verify"}).first, 0);
}

// Names beyond ASCII, flagged UTF-8 in the archive, install, update through the file index and
// check from the command line, which runs in whatever locale it was started (here none: "C").
TEST(CommandLine, NamesInEveryScriptInstallUpdateAndVerify) {
  const std::vector<std::string> names = {"café.txt", "Жук.txt", "漢字.txt", "😀.txt"};
  const auto build = [&](const std::string& marker) {
    std::vector<ZipEntry> entries = testing_support::game_build(marker);
    for (const auto& name : names)
      entries.push_back(testing_support::file_entry("Quarnvale/data/" + name, marker + name));
    return entries;
  };
  Launcher launcher;
  testing_support::publish_indexed_build(launcher.host, launcher.dir.path(), "1.0", build("one"));
  ASSERT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
  for (const auto& name : names) {
    EXPECT_EQ(read_file(launcher.game_dir() / "data" / path_from_utf8(name)), "one" + name);
  }
  EXPECT_EQ(launcher.run({"--verify"}).first, 0) << launcher.errors();

  testing_support::publish_indexed_build(launcher.host, launcher.dir.path(), "1.1", build("two"));
  ASSERT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
  // The installed files are hashed before anything is fetched, and the status says so.
  const std::string errors = launcher.errors();
  EXPECT_LT(errors.find("Checking installed files…\n"), errors.find("Downloading changes")) << errors;
  // Only the changes come: the whole archive's size is not announced as the download's.
  EXPECT_NE(errors.find("Downloading… 1.1\n"), std::string::npos) << errors;
  for (const auto& name : names) {
    EXPECT_EQ(read_file(launcher.game_dir() / "data" / path_from_utf8(name)), "two" + name);
  }
  fs::remove(launcher.game_dir() / "data" / path_from_utf8(names.back()));
  const auto [status, output] = launcher.run({"--verify"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(output.front(), "missing: data/😀.txt");
}

// An update from the build's file index that gives way to the whole download says why, in one
// status line: a host whose index is not its manifest's, a server that sends whole files for ranges.
TEST(CommandLine, AnUpdateThatDownloadsTheWholeBuildSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(Launcher&, const Json& manifest)> spoil;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a stale index",
       [](Launcher& launcher, const Json& manifest) {
         launcher.host.answer(Service::patches, "/" + manifest["index_filename"].get<std::string>(),
                              {.body = R"({"entries":[]})"});
       },
       "The host's file index did not match its manifest. Downloading the whole build instead."},
      {"a server that ignores Range", [](Launcher& launcher, const Json&) { launcher.host.ignore_ranges(); },
       "The server does not serve parts of the archive. Downloading the whole build instead."},
  };
  const auto build = [](const std::string& marker) {
    std::vector<ZipEntry> entries = testing_support::game_build(marker);
    for (int file = 0; file < 8; ++file) {
      entries.push_back(testing_support::file_entry("Quarnvale/data/same" + std::to_string(file) + ".txt",
                                                    std::string(2000, static_cast<char>('a' + file))));
    }
    return entries;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Launcher launcher;
    testing_support::publish_indexed_build(launcher.host, launcher.dir.path(), "1.0", build("one"));
    ASSERT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
    c.spoil(launcher, testing_support::publish_indexed_build(launcher.host, launcher.dir.path(), "1.1", build("two")));

    const auto [status, output] = launcher.run({"--install", "--json"});

    EXPECT_EQ(status, 0) << launcher.errors();
    const Json said = {{"type", "status"}, {"text", c.reason}};
    EXPECT_EQ(
        std::count_if(output.begin(), output.end(), [&](const std::string& line) { return Json::parse(line) == said; }),
        1)
        << testing::PrintToString(output);
    EXPECT_EQ(read_file(launcher.game_dir() / "data" / "build.txt"), "two");
  }
}

// A host can publish files named to fool a terminal: every command shows each name in one line of
// its own, in quotes with every byte spelled out where needed.
TEST(CommandLine, HostileFileNamesReachNoTerminalRaw) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const std::string long_folder(200, 'd');
  const std::vector<Case> cases = {
      {"escape sequences and BEL", "\x1B]0;PWNED\x07\x1B[2Jlevel.pak", R"("\x1B]0;PWNED\x07\x1B[2Jlevel.pak")"},
      {"a line break that fakes a line", "a\nchanged: fake.pak", R"("a\nchanged: fake.pak")"},
      {"a carriage return", "b\rmissing: x", R"("b\rmissing: x")"},
      {"a C1 control",
       "c\xC2\x9B"
       "2J",
       R"("c\u009B2J")"},
      {"a very long name", long_folder + "/" + long_folder + "/" + long_folder + "/f",
       long_folder + "/" + std::string(99, 'd') + "…"},
  };
  Launcher launcher;
  std::vector<ZipEntry> entries = testing_support::game_build("1.0");
  for (const auto& c : cases) entries.push_back(testing_support::file_entry("Quarnvale/" + c.name, "genuine"));
  testing_support::publish_indexed_build(launcher.host, launcher.dir.path(), "1.0", entries);
  ASSERT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
  for (const auto& c : cases) write_file(launcher.game_dir() / c.name, "damaged");
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back("changed: " + c.shown);
  std::sort(expected.begin(), expected.end());
  const auto problems = [](std::vector<std::string> lines) {
    lines.pop_back();  // the summary
    std::sort(lines.begin(), lines.end());
    return lines;
  };

  auto [status, output] = launcher.run({"--verify"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(problems(output), expected);
  std::tie(status, output) = launcher.run({"--verify", "--json"});
  EXPECT_EQ(status, 1);
  std::vector<std::string> texts;
  for (const auto& line : output) {
    const Json object = Json::parse(line);
    if (object["type"] == "output") texts.push_back(object["text"]);
  }
  EXPECT_EQ(problems(texts), expected);
  EXPECT_EQ(texts.back(), "7 game files checked: 0 missing, 5 changed.");
  EXPECT_EQ(Json::parse(output.back())["message"], "Game files are missing or changed; --repair fetches them again.");
  std::tie(status, output) = launcher.run({"--repair"});
  EXPECT_EQ(status, 0) << launcher.errors();
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), "Game files repaired.");
  output.pop_back();
  EXPECT_EQ(problems(output), expected);
  EXPECT_EQ(launcher.errors().find('\x1b'), std::string::npos);
  EXPECT_EQ(launcher.run({"--verify"}).first, 0);
}

// The command's answer once, on standard output; the steps on the error stream, no line empty.
TEST(CommandLine, TheSupportReportSaysWhereItIsOnce) {
  Launcher launcher;
  launcher.serve_healthy();
  ASSERT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
  const fs::path report = launcher.dir / "report.zip";
  const auto [status, output] = launcher.run({"--support-report", report.string()});
  EXPECT_EQ(status, 0) << launcher.errors();
  // The home folder (here the test's folder) is named as ~, the rest as the system writes paths.
  EXPECT_EQ(output, std::vector<std::string>{"Report saved to " + path_to_utf8(fs::path("~") / "report.zip") + "."});
  EXPECT_EQ(launcher.errors().find("Report saved"), std::string::npos) << launcher.errors();
  EXPECT_EQ(launcher.errors().find("\n\n"), std::string::npos) << launcher.errors();
  EXPECT_TRUE(fs::exists(report));
}

TEST(CommandLine, AFailedInstallEndsWithItsMessageAndItsStatus) {
  Launcher launcher({Service::auth, Service::health});
  const auto [status, output] = launcher.run({"--install"});
  EXPECT_EQ(status, 3);
  const std::string errors = launcher.errors();
  EXPECT_TRUE(errors.ends_with(
      "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows TCP "
      "8787/8789/8790 and UDP 8788.\n\nGame downloads use port 8790. Ask the host to open it and publish a build.\n"))
      << errors;
  EXPECT_FALSE(fs::exists(launcher.game_dir()));
}

// No password goes with the manifest's request: a body that is not JSON is told as such.
TEST(CommandLine, AManifestThatIsNotJsonIsNotBlamedOnThePassword) {
  Launcher launcher;
  launcher.host.answer(Service::patches, "/manifest.json", {.status = 200, .body = "<html>not json</html>"});
  const auto [status, output] = launcher.run({"--install"});
  EXPECT_EQ(status, 1);
  const std::string errors = launcher.errors();
  EXPECT_NE(errors.find("The host's game description (manifest.json) cannot be read: Invalid JSON from http://"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(errors.ends_with("Ask the host to publish the build again.\n")) << errors;
}

// A script tells the main kinds of failure apart by the exit status; the message stays the player's.
TEST(CommandLine, EachKindOfFailureEndsWithAStatusOfItsOwn) {
  struct Case {
    const char* what;
    std::set<Service> served;
    // Prepares the host or the folder; what it returns is held while the launcher runs.
    std::function<std::shared_ptr<void>(Launcher&)> arrange;
    int status;
    const char* message;
  };
  const auto publish_with = [](const std::function<void(Json&)>& change) {
    return [change](Launcher& launcher) -> std::shared_ptr<void> {
      Json manifest = launcher.publish("1.0");
      change(manifest);
      testing_support::serve_manifest(launcher.host, manifest);
      return nullptr;
    };
  };
  const auto publish = publish_with([](Json&) {});
  const std::vector<Case> cases = {
      {"the patch service refuses connections",
       {Service::auth, Service::health},
       publish,
       3,
       "Cannot reach the server."},
      {"the build is larger than any disk",
       {Service::auth, Service::health, Service::patches},
       [](Launcher& launcher) -> std::shared_ptr<void> {
         // The archive comes with no length of its own, so the manifest's size is what must fit.
         const Json manifest = {{"version", "1.0"},
                                {"filename", "b.zip"},
                                {"sha256", std::string(64, '0')},
                                {"size_bytes", std::int64_t{1} << 60}};
         testing_support::serve_manifest(launcher.host, manifest);
         launcher.host.answer(Service::patches, "/b.zip", {.body = "PK", .chunked = true});
         return nullptr;
       },
       4,
       "Not enough disk space in "},
      {"the archive is not the one the checksum names",
       {Service::auth, Service::health, Service::patches},
       publish_with([](Json& manifest) { manifest["sha256"] = std::string(64, '0'); }),
       5,
       "Downloaded file is damaged (checksum mismatch)."},
      {"the archive with the published checksum is no ZIP archive",
       {Service::auth, Service::health, Service::patches},
       [](Launcher& launcher) -> std::shared_ptr<void> {
         const std::string bytes = "not a zip archive at all";
         Sha256 digest;
         digest.update(bytes);
         const Json manifest = {{"version", "1.0"}, {"filename", "b.zip"}, {"sha256", digest.hex_digest()}};
         testing_support::serve_manifest(launcher.host, manifest);
         launcher.host.answer(Service::patches, "/b.zip", {.body = bytes, .content_type = "application/zip"});
         return nullptr;
       },
       5,
       ""},
      {"another launcher holds the install",
       {Service::auth, Service::health, Service::patches},
       [publish](Launcher& launcher) -> std::shared_ptr<void> {
         publish(launcher);
         std::shared_ptr<InstallLock> lock = InstallLock::try_take(install_site(launcher.game_dir()).lock_file());
         EXPECT_NE(lock, nullptr);
         return lock;
       },
       6,
       "Another launcher is installing the game into "},
      {"the patch service fails",
       {Service::auth, Service::health, Service::patches},
       [](Launcher& launcher) -> std::shared_ptr<void> {
         launcher.host.answer(Service::patches, "/manifest.json", {.status = 500, .body = "{}"});
         return nullptr;
       },
       1,
       "Server error. Tell the host to check Docker logs."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Launcher launcher(c.served);
    const auto held = c.arrange(launcher);
    const auto [status, output] = launcher.run({"--install"});
    EXPECT_EQ(status, c.status) << launcher.errors();
    EXPECT_NE(launcher.errors().find(c.message), std::string::npos) << launcher.errors();
    EXPECT_FALSE(fs::exists(launcher.game_dir() / "Quarnvale.exe"));
  }
}

// --json: one JSON object a line on standard output, the result last; no report on the error stream.
TEST(CommandLine, JsonReportsEveryStepAndTheResultAsLinesOfJson) {
  Launcher launcher;
  launcher.publish("1.2.0");
  auto [status, output] = launcher.run({"--install", "--json"});
  EXPECT_EQ(status, 0) << launcher.errors();
  EXPECT_EQ(launcher.errors(), "");
  std::vector<Json> lines;
  for (const auto& line : output) lines.push_back(Json::parse(line));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), Json::parse(R"({"type":"status","text":"Checking for game updates…"})"));
  EXPECT_EQ(lines.back(), Json::parse(R"({"type":"result","ok":true,"status":0})"));
  const auto download =
      std::find_if(lines.begin(), lines.end(), [](const Json& line) { return line.contains("received"); });
  ASSERT_NE(download, lines.end()) << output.front();
  EXPECT_EQ((*download)["type"], "progress");
  EXPECT_GT((*download)["total"].get<std::int64_t>(), 0);
  EXPECT_NE(std::find(lines.begin(), lines.end(), Json::parse(R"({"type":"status","text":"Ready to play"})")),
            lines.end());

  launcher.host.answer(Service::patches, "/manifest.json", {.status = 500, .body = "{}"});
  std::tie(status, output) = launcher.run({"--check", "--json"});
  EXPECT_EQ(status, 1);
  ASSERT_GE(output.size(), 5u);
  EXPECT_EQ(Json::parse(output[output.size() - 3]), Json::parse(R"({"type":"output","text":"v1.2.0"})"));
  // The manifest could not be had, nor then how the host signs it.
  EXPECT_EQ(Json::parse(output[output.size() - 2]), Json::parse(R"({"type":"output","text":"Builds · —"})"));
  // Nothing answers but the manifest's 500: each service that failed is named.
  EXPECT_EQ(Json::parse(output.back()),
            (Json{{"type", "result"},
                  {"ok", false},
                  {"status", 1},
                  {"message",
                   "The auth service answered with a failure. The game server answered with a failure. The download "
                   "service answered with a failure."}}));
  EXPECT_EQ(launcher.errors(), "");

  Launcher unreachable({Service::auth, Service::health});
  std::tie(status, output) = unreachable.run({"--install", "--json"});
  EXPECT_EQ(status, 3);
  ASSERT_FALSE(output.empty());
  const Json result = Json::parse(output.back());
  EXPECT_EQ(result["status"], 3);
  EXPECT_EQ(result["ok"], false);
  EXPECT_TRUE(result["message"].get<std::string>().starts_with("Cannot reach the server.")) << result;
  EXPECT_EQ(unreachable.errors(), "");
}

// A script reads standard output alone: a failure's message is cut and every control character
// gone, Ctrl+C says nothing on the error stream, and the last line is the result whichever way the
// command ends.
TEST(CommandLine, JsonEndsWithOneWholeResultOnEveryWayOut) {
  Launcher launcher;
  launcher.host.answer(Service::patches, "/manifest.json",
                       {.status = 418,
                        .body = "Â"
                                "2J" +
                                std::string(1u << 20, 'x')});
  auto [status, output] = launcher.run({"--install", "--json"});
  EXPECT_EQ(status, 1);
  ASSERT_FALSE(output.empty());
  EXPECT_LT(output.back().size(), 20000u);
  EXPECT_EQ(output.back().find("Â"), std::string::npos);
  EXPECT_EQ(Json::parse(output.back())["status"], 1);
#ifdef _WIN32
  GTEST_SKIP() << "a test cannot send Ctrl+C to the launcher alone: a console's interrupt reaches every program on it";
#endif

  const Json manifest = launcher.publish("1.2.0");
  launcher.host.answer(Service::patches, "/" + manifest["filename"].get<std::string>(),
                       FakeHost::Answer{.body = "never sent", .held = true});
  auto child = launcher.start({"--install", "--json"});
  ASSERT_TRUE(eventually(
      [&] { return launcher.host.count(Service::patches, "/" + manifest["filename"].get<std::string>()) > 0; }));
  // Two at once: the second may end the process before the flow has stopped.
#ifndef _WIN32
  kill(child->pid(), SIGINT);
  kill(child->pid(), SIGINT);
#endif
  EXPECT_EQ(child->wait(std::chrono::seconds(10)), 130);
  output = child->read_lines();
  ASSERT_FALSE(output.empty());
  const Json result = Json::parse(output.back());
  EXPECT_EQ(result["type"], "result");
  EXPECT_EQ(result["status"], 130);
  EXPECT_FALSE(result["message"].get<std::string>().empty());
  EXPECT_EQ(launcher.errors(), "");
}

// Wrong arguments too: a script that asked for JSON gets its one result line, and nothing else.
TEST(CommandLine, JsonEndsWrongArgumentsWithAResultLine) {
  Launcher launcher;
  // Asked for the help or the version, a script gets them as answer lines and a result.
  for (const char* asked : {"--version", "--help"}) {
    SCOPED_TRACE(asked);
    const auto [status, output] = launcher.run({asked, "--json"});
    EXPECT_EQ(status, 0);
    ASSERT_GE(output.size(), 2u);
    EXPECT_EQ(Json::parse(output.front())["type"], "output");
    EXPECT_EQ(Json::parse(output.back()), Json::parse(R"({"type":"result","ok":true,"status":0})"));
    if (std::string(asked) == "--version") {
      EXPECT_EQ(Json::parse(output.front())["text"], "Quarnvale launcher " QV_PROJECT_VERSION);
    }
  }
  const std::vector<std::vector<std::string>> wrong = {
      {"--json", "--bogus"},
      {"--json"},
      {"--install", "--host", "--json"},
      {"--json", "--check", "--install"},
      {"--json", "--play"},
      {"--json", "--install", "--limit-rate", "-5"},
      {"--json", "--install", "--limit-rate", "1"},
      {"--json", "--install", "--config"},
      {"--json", "--verify", "--server", "h"},
      {"--json", "--check", "--trust-key", "ABCD"},
      {"--json", "--install", "--trust-key", "not-a-fingerprint"},
  };
  for (const auto& args : wrong) {
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    SCOPED_TRACE(joined);
    const auto [status, output] = launcher.run(args);
    EXPECT_EQ(status, 2);
    ASSERT_EQ(output.size(), 1u);
    const Json result = Json::parse(output.front());
    EXPECT_EQ(result["type"], "result");
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["status"], 2);
    EXPECT_FALSE(result["message"].get<std::string>().empty());
    EXPECT_EQ(launcher.errors(), "");
  }
  EXPECT_TRUE(launcher.host.requests().empty());
}

TEST(CommandLine, PlaySignsInInstallsAndStartsTheGameWithThePasswordFromTheEnvironment) {
  Launcher launcher;
  launcher.publish("1.2.0");
  launcher.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-4711","username":"alice"})");

  const auto [status, output] = launcher.run({"--play", "--host", "--user", "alice"}, PASSWORD);

  const std::string errors = launcher.errors();
  EXPECT_EQ(status, 0) << errors;
  std::smatch match;
  const std::string started = last_line(errors);
  ASSERT_TRUE(
      std::regex_match(started, match, std::regex("^Game started \\(pid (\\d+)\\) — look for the game window\\.$")))
      << errors;
  const int pid = std::stoi(match[1]);
  const testing_support::EndClient end_client{pid};
  EXPECT_NE(errors.find("Logging in…\nLogged in as alice\n"), std::string::npos) << errors;

  // The password went to the auth service, and nowhere else: not in the game's arguments or
  // environment, not in any file the launcher or the game wrote.
  const auto requests = launcher.host.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(decode_json_body(requests[0].body).value("password", ""), PASSWORD);
  ASSERT_TRUE(eventually([&] { return fs::exists(launcher.game_dir() / "argv.txt"); }));
  EXPECT_NE(read_file(launcher.game_dir() / "argv.txt").find("--kx-host=1"), std::string::npos);
#ifndef _WIN32
  // Another process's environment can be read on Linux alone.
  EXPECT_EQ(read_file("/proc/" + std::to_string(pid) + "/environ").find("QUARNVALE_PASSWORD"), std::string::npos);
#endif
  for (const auto& entry : fs::recursive_directory_iterator(launcher.dir.path())) {
    if (entry.is_regular_file() && entry.path() != launcher.program()) {
      EXPECT_EQ(read_file(entry.path()).find(PASSWORD), std::string::npos) << entry.path();
    }
  }
  EXPECT_EQ(decode_json_body(read_file(launcher.app_dir() / "config.json")).value("last_username", ""), "alice");
}

// An address given with https keeps it for the sign-in: the auth port here speaks plain HTTP only
// and records every request, so a password sent in clear would show up in its log.
TEST(CommandLine, AnHttpsServerAddressNeverSendsThePasswordInClear) {
  for (const std::string scheme : {"https://", "HTTPS://"}) {
    Launcher launcher;
    launcher.serve_healthy();
    launcher.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-4711","username":"alice"})");

    const auto [status, output] =
        launcher.run({"--play", "--server", scheme + launcher.host.address, "--user", "alice"}, PASSWORD);

    EXPECT_NE(status, 0) << launcher.errors();
    EXPECT_EQ(launcher.host.count(Service::auth, "/login"), 0) << launcher.errors();
    for (const auto& request : launcher.host.requests()) EXPECT_EQ(request.body.find(PASSWORD), std::string::npos);
    EXPECT_FALSE(fs::exists(launcher.game_dir() / "argv.txt"));
  }
}

// The sign-in to a bare https address speaks TLS from its first byte, at the auth service's own
// port: a bare listener there records what arrives and answers nothing, so the handshake cannot
// finish and the launcher ends with a failure of its own, the password never having left it in clear.
TEST(CommandLine, AnHttpsServerAddressSignsInByTls) {
  const std::string canary = "canary-pw-7781";
  const std::string host = testing_support::loopback_address_with_free_ports({8787});
  std::mutex received_mutex;
  std::vector<std::string> received;
  const testing_support::RawHttpServer auth{
      [&](testing_support::RawHttpServer&, testing_support::Socket socket, int, const std::string& request) {
        // A request in clear would carry its body after the blank line: read on until the client is quiet.
        std::string bytes = request;
        char buffer[4096];
        while (testing_support::socket_readable(socket, 500)) {
          const long got = testing_support::receive_some(socket, buffer, sizeof buffer);
          if (got <= 0) break;
          bytes.append(buffer, static_cast<std::size_t>(got));
        }
        std::lock_guard lock(received_mutex);
        received.push_back(bytes);
      },
      host, 8787};
  Launcher launcher;

  const auto [status, output] =
      launcher.run({"--play", "--server", "https://" + host, "--user", "alice", "--password-stdin"}, {}, canary + "\n");

  EXPECT_NE(status, 0) << launcher.errors();
  EXPECT_FALSE(last_line(launcher.errors()).empty()) << launcher.errors();
  std::lock_guard lock(received_mutex);
  ASSERT_FALSE(received.empty()) << launcher.errors();
  for (const std::string& bytes : received) {
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], '\x16') << bytes;
    EXPECT_EQ(bytes.find(canary), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("POST /login"), std::string::npos) << bytes;
  }
  EXPECT_FALSE(fs::exists(launcher.game_dir() / "argv.txt"));
}

// The game writes to streams of its own: `launcher --play | tail` ends with the launcher, while the
// game plays on, and nothing the game prints reaches the launcher's streams.
TEST(CommandLine, TheGameDoesNotHoldTheLaunchersOutputOpen) {
  Launcher launcher;
  std::vector<ZipEntry> entries = testing_support::game_build("1.0");
#ifndef _WIN32
  // The Windows test client writes both lines already.
  entries[1].data =
      "#!/bin/sh\necho game says hello\necho game complains >&2\ntouch \"$(dirname \"$0\")/argv.txt\"\nexec sleep "
      "60\n";
#endif
  testing_support::publish_build(launcher.host, launcher.dir.path(), "1.0", entries);
  launcher.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-4711","username":"alice"})");

  auto child = launcher.start({"--play", "--host", "--user", "alice"}, PASSWORD);
  ASSERT_EQ(child->wait(std::chrono::seconds(60)), 0) << launcher.errors();
  std::smatch match;
  const std::string started = last_line(launcher.errors());
  ASSERT_TRUE(std::regex_match(started, match, std::regex("^Game started \\(pid (\\d+)\\).*"))) << launcher.errors();
  const int pid = std::stoi(match[1]);
  const testing_support::EndClient end_client{pid};
  ASSERT_TRUE(eventually([&] { return fs::exists(launcher.game_dir() / "argv.txt"); }));

  EXPECT_TRUE(child->output_closes(std::chrono::seconds(30)));
  EXPECT_TRUE(testing_support::process_running(pid)) << "the game is still running";
  for (const auto& line : child->read_lines()) EXPECT_EQ(line.find("game says"), std::string::npos) << line;
  EXPECT_EQ(launcher.errors().find("game complains"), std::string::npos) << launcher.errors();
}

// While the game that --play started runs, neither an update nor a repair touches Game, each ending
// with a status of its own; once the game has ended (its id noted is then no running game's), they
// go ahead.
TEST(CommandLine, NoUpdateOrRepairUnderARunningGame) {
  Launcher launcher;
  launcher.publish("1.0");
  launcher.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-4711","username":"alice"})");
  ASSERT_EQ(launcher.run({"--play", "--user", "alice"}, PASSWORD).first, 0) << launcher.errors();
  std::smatch match;
  const std::string started = last_line(launcher.errors());
  ASSERT_TRUE(std::regex_match(started, match, std::regex("^Game started \\(pid (\\d+)\\).*"))) << started;
  const int pid = std::stoi(match[1]);
  const testing_support::EndClient end_client{pid};
  launcher.publish("2.0");
  ASSERT_TRUE(eventually([&] { return fs::exists(launcher.game_dir() / "argv.txt"); }));
  const auto game_before = testing_support::snapshot(launcher.game_dir());

  const std::vector<std::vector<std::string>> refused = {{"--install", "--force"}, {"--install"}, {"--repair"}};
  for (const auto& args : refused) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    const auto [status, output] = launcher.run(args);
    EXPECT_EQ(status, 12);
    EXPECT_EQ(last_line(launcher.errors()), "Close the game before updating it.");
    EXPECT_EQ(testing_support::snapshot(launcher.game_dir()), game_before);
  }
  EXPECT_EQ(launcher.run({"--verify"}).first, 0) << launcher.errors();

#ifdef _WIN32
  testing_support::end_client(pid);
  ASSERT_FALSE(testing_support::process_running(pid));
#else
  kill(pid, SIGKILL);
  ASSERT_TRUE(eventually([&] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Ended: gone, or a zombie nobody has collected yet.
    return text.empty() || text.substr(text.rfind(')') + 2, 1) == "Z";
  }));
#endif
  EXPECT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
  EXPECT_EQ(read_file(launcher.game_dir() / "data" / "build.txt"), "2.0");
}

TEST(CommandLine, PlayWithoutAPasswordOrATerminalFailsBeforeAnyRequest) {
  Launcher launcher;
  const auto [status, output] = launcher.run({"--play", "--user", "alice"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(launcher.errors(),
            "No password: set the environment variable QUARNVALE_PASSWORD, pipe it in with --password-stdin, or run "
            "the command in a terminal to be asked for it.\n");
  EXPECT_TRUE(launcher.host.requests().empty());
}

// A piped password: the first line of standard input, without its line ending, and nothing more.
// The prompt shows on the terminal the password is typed on, also with the error stream sent away.
TEST(CommandLine, ThePasswordPromptGoesToTheTerminalItself) {
#ifdef _WIN32
  GTEST_SKIP() << "a terminal of its own is script(1)'s, a POSIX program";
#else
  Launcher launcher;
  // script(1) gives the launcher a terminal of its own and copies what it shows to standard output.
  ChildProcess child("/usr/bin/script",
                     {"-qec", launcher.program().string() + " --play --user alice 2>/dev/null", "/dev/null"},
                     launcher.errors_file(),
                     std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + launcher.dir.path().string(),
                                              "TMPDIR=" + launcher.temp().string()});
  EXPECT_TRUE(child.output_holds("Password for alice: "));
  EXPECT_TRUE(launcher.host.requests().empty());
#endif
}

TEST(CommandLine, PasswordStdinTakesTheFirstLineOfStandardInput) {
  for (const std::string& input : {PASSWORD + "\n", PASSWORD + "\r\n", PASSWORD, PASSWORD + "\nsecond line\n"}) {
    SCOPED_TRACE(testing::PrintToString(input));
    Launcher launcher;
    // A refused login ends the run before any install: the password's way is all that is watched.
    launcher.host.answer(Service::auth, "/login", {.status = 401, .body = R"({"detail":"bad"})"});
    const auto [status, output] = launcher.run({"--play", "--password-stdin", "--user", "alice"}, {}, input);
    EXPECT_EQ(status, 1) << launcher.errors();
    const auto requests = launcher.host.requests();
    ASSERT_EQ(requests.size(), 1u) << launcher.errors();
    EXPECT_EQ(decode_json_body(requests[0].body).value("password", ""), PASSWORD);
    EXPECT_EQ(launcher.errors().find(PASSWORD), std::string::npos) << launcher.errors();
    EXPECT_TRUE(output.empty());
  }
}

TEST(CommandLine, PasswordStdinRefusesASecondPasswordAndNeedsALine) {
  Launcher launcher;
  auto [status, output] = launcher.run({"--play", "--password-stdin", "--user", "alice"}, PASSWORD, PASSWORD + "\n");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(launcher.errors(),
            "--password-stdin: the environment variable QUARNVALE_PASSWORD holds a password as well; give it one way "
            "only.\n");

  std::tie(status, output) = launcher.run({"--play", "--password-stdin", "--user", "alice"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(launcher.errors(), "--password-stdin: standard input holds no password line.\n");
  EXPECT_TRUE(launcher.host.requests().empty());
}

TEST(CommandLine, CtrlCDuringADownloadStopsInOrder) {
#ifdef _WIN32
  GTEST_SKIP() << "a test cannot send Ctrl+C to the launcher alone: a console's interrupt reaches every program on it";
#else
  Launcher launcher;
  const Json manifest = launcher.publish("1.2.0");
  launcher.host.answer(Service::patches, "/" + manifest["filename"].get<std::string>(),
                       FakeHost::Answer{.body = "never sent", .held = true});

  auto child = launcher.start({"--install"});
  ASSERT_TRUE(eventually([&] { return launcher.errors().find("Downloading… 1.2.0") != std::string::npos; }));
  // The request for the archive is on its way: the host holds it.
  ASSERT_TRUE(eventually(
      [&] { return launcher.host.count(Service::patches, "/" + manifest["filename"].get<std::string>()) > 0; }));
  EXPECT_EQ(child->stop(SIGINT, std::chrono::seconds(10)), 130) << launcher.errors();

  EXPECT_EQ(last_line(launcher.errors()), "Cancelled.");
  // Game was never touched; what the download kept beside it is for the next run to resume.
  EXPECT_FALSE(fs::exists(launcher.game_dir()));
  EXPECT_TRUE(testing_support::launcher_leftovers(launcher.temp()).empty());
  EXPECT_EQ(decode_json_body(read_file(launcher.app_dir() / "config.json")).value("installed_version", ""), "");
#endif
}

// Ctrl+C at a step of --play, up to the moment the game's process exists, ends the command as
// interrupted with nothing started. The step's request is held until the signal is in, and the
// launcher stopped meanwhile, so that it goes on with the answer whole and only the cancel to tell
// it to stop: the steps after the last request (the hand-off, the start) have nothing else to go by.
TEST(CommandLine, CtrlCAtEachStepOfPlayStartsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "a test cannot send Ctrl+C to the launcher alone: a console's interrupt reaches every program on it";
#else
  struct Step {
    const char* what;
    bool installed;  // the build is installed and current before the play
    Service service;
    std::function<std::string(const Json& manifest)> held;  // the path whose answer is held
  };
  const std::vector<Step> steps = {
      {"the sign-in", true, Service::auth, [](const Json&) { return std::string("/login"); }},
      {"the check of the install, its last request", true, Service::patches,
       [](const Json&) { return std::string("/manifest.json.sig"); }},
      {"the update", false, Service::patches,
       [](const Json& manifest) { return "/" + manifest["filename"].get<std::string>(); }},
  };
  const auto state_of = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    return text.empty() ? '?' : text[text.rfind(')') + 2];
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Launcher launcher;
    const Json manifest = launcher.publish("1.2.0");
    launcher.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-1","username":"alice"})");
    if (step.installed) {
      ASSERT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
    }
    const std::string held = step.held(manifest);
    launcher.host.hold(step.service, held);
    launcher.host.forget_requests();

    auto child = launcher.start({"--play", "--user", "alice"}, PASSWORD);
    ASSERT_TRUE(eventually([&] { return launcher.host.count(step.service, held) > 0; })) << launcher.errors();
    kill(child->pid(), SIGSTOP);
    ASSERT_TRUE(eventually([&] { return state_of(child->pid()) == 'T'; }));
    kill(child->pid(), SIGINT);
    launcher.host.release_held();
    ASSERT_TRUE(eventually([&] { return launcher.host.answered(step.service, held) > 0; }));
    kill(child->pid(), SIGCONT);

    EXPECT_EQ(child->wait(std::chrono::seconds(60)), 130) << launcher.errors();
    EXPECT_EQ(last_line(launcher.errors()), "Cancelled.");
    EXPECT_FALSE(fs::exists(launcher.app_dir() / "launcher_launch.log"));
    EXPECT_FALSE(fs::exists(launcher.app_dir() / "started_games.json"));
    std::smatch match;
    const std::string errors = launcher.errors();
    if (std::regex_search(errors, match, std::regex(R"(pid (\d+))"))) testing_support::end_client(std::stoi(match[1]));
  }
#endif
}

// A fetch ahead killed half-way leaves Game alone and goes on at the next run; once the host makes
// the build current, --install asks for no byte of its archive.
TEST(CommandLine, PredownloadSurvivesAKillAndGoingLiveFetchesNothing) {
  Launcher launcher;
  launcher.serve_healthy("1.0");
  const Json current = launcher.publish("1.0");
  ASSERT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
  // Bytes that do not deflate, so that the slow run below is cut off long before its end.
  std::mt19937 random(5);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  auto entries = testing_support::game_build("1.1");
  entries.push_back(testing_support::file_entry("Quarnvale/data/noise.bin", noise));
  Json coming = testing_support::publish_build(launcher.host, launcher.dir.path(), "1.1", entries);
  Json announced = current;
  announced["upcoming"] = coming;
  testing_support::serve_manifest(launcher.host, announced);

  const fs::path part = install_site(launcher.game_dir()).download_dir / "quarnvale-1.1.zip";
  {
    auto child = launcher.start({"--predownload", "--limit-rate", "100K"});
    ASSERT_TRUE(eventually([&] {
      std::error_code error;
      return fs::file_size(part, error) > 100000 && !error;
    })) << launcher.errors();
    EXPECT_EQ(child->stop(SIGKILL, std::chrono::seconds(10)), -1);  // ended by the signal
  }
  EXPECT_LT(fs::file_size(part), coming["size_bytes"].get<std::uintmax_t>());
  EXPECT_EQ(read_file(launcher.game_dir() / "data" / "build.txt"), "1.0");

  const auto [status, lines] = launcher.run({"--predownload"});
  EXPECT_EQ(status, 0) << launcher.errors();
  EXPECT_EQ(lines, std::vector<std::string>{"Next build v1.1 ready"});
  EXPECT_EQ(read_file(launcher.game_dir() / "data" / "build.txt"), "1.0");

  testing_support::serve_manifest(launcher.host, coming);
  launcher.host.forget_requests();
  EXPECT_EQ(launcher.run({"--install"}).first, 0) << launcher.errors();
  EXPECT_EQ(read_file(launcher.game_dir() / "data" / "build.txt"), "1.1");
  EXPECT_EQ(launcher.host.count(Service::patches, "/" + coming["filename"].get<std::string>()), 0);

  // Nothing announced: said so, and done.
  const auto [none_status, none] = launcher.run({"--predownload"});
  EXPECT_EQ(none_status, 0) << launcher.errors();
  EXPECT_EQ(none, std::vector<std::string>{"The host has announced no next build."});
}

// The progress line a download shows: the window's text, then what a known total and the bytes the
// line brought over the last seconds allow.
TEST(DownloadLine, AddsPercentageSpeedAndTimeLeft) {
  const std::string text = "Downloading… 5.0 / 20.0 MB";
  const auto line = [&](std::int64_t received, std::int64_t total, std::int64_t bytes, double seconds,
                        bool flowing = true) {
    const DownloadReport report{text, 0.0, received, total, received, flowing};
    return download_line(report, rate_text(report, bytes, seconds));
  };
  EXPECT_EQ(line(5 << 20, 20 << 20, 5 << 20, 0.5), text + "  25%");
  EXPECT_EQ(line(5 << 20, 20 << 20, 5 << 20, 2.0), text + "  25%  2.5 MB/s  6 s left");
  EXPECT_EQ(line(5 << 20, 0, 5 << 20, 2.0), text + "  2.5 MB/s");
  EXPECT_EQ(line(1 << 20, 2000 << 20, 1 << 20, 1.0), text + "  0%  1.0 MB/s  34 min left");
  EXPECT_EQ(line(20 << 20, 20 << 20, 20 << 20, 4.0), text + "  100%  5.0 MB/s");
  // A quiet line shows no speed.
  EXPECT_EQ(line(5 << 20, 20 << 20, 5 << 20, 2.0, false), text + "  25%");
}

// The speed counts what this run received over the last seconds: neither the bytes an earlier run
// left nor the time of a stall.
TEST(RateMeter, CountsOnlyTheLinesRecentBytes) {
  using namespace std::chrono_literals;
  const auto start = RateMeter::Clock::time_point{};
  const auto report = [](std::int64_t this_run, bool flowing = true) {
    // Resumed at 100 MB of 200 MB.
    return DownloadReport{"", 0.0, (100 << 20) + this_run, 200 << 20, this_run, flowing};
  };
  RateMeter meter;
  meter.add(start, report(0));
  EXPECT_EQ(meter.text(report(0)), "");
  meter.add(start + 2s, report(4 << 20));
  EXPECT_EQ(meter.text(report(4 << 20)), "2.0 MB/s  48 s left");
  // Thirty seconds of stall, then the line brings 1 MB a second again.
  meter.add(start + 32s, report(4 << 20, false));
  meter.add(start + 33s, report(5 << 20));
  EXPECT_EQ(meter.text(report(5 << 20)), "");
  meter.add(start + 35s, report(7 << 20));
  EXPECT_EQ(meter.text(report(7 << 20)), "1.0 MB/s  2 min left");
  // Only the last five seconds count.
  for (int second = 36; second <= 45; ++second)
    meter.add(start + std::chrono::seconds(second), report((second - 28) << 20));
  meter.add(start + 50s, report(37 << 20));
  EXPECT_EQ(meter.text(report(37 << 20)), "4.0 MB/s  16 s left");
}

// A pipe gets a line at most once a second (the first after one), and always the last: 100 %.
TEST(TerminalReporter, APipesLastProgressLineIsTheEnd) {
  std::ostringstream out;
  const auto now = std::chrono::steady_clock::time_point{};
  TerminalReporter reporter(
      out, /*terminal=*/false, [&] { return now; }, [] { return std::size_t{0}; });
  for (const std::int64_t received : {0, 10, 99, 100}) {
    reporter.download_progress({"Downloading… 1.0", 0.0, received, 100, received});
  }
  EXPECT_EQ(out.str(), "Downloading… 1.0  100%\n");
}

// A message that ends with a line break (the early exit's fixes) leaves no empty line in a pipe; the
// blank line between its paragraphs stays.
TEST(TerminalReporter, ATextEndingInALineBreakLeavesNoEmptyLine) {
  std::ostringstream out;
  TerminalReporter reporter(out, /*terminal=*/false);
  reporter.dialog(DialogKind::error, "The game exited.\n\nCommon fixes:\n• Try Host / Solo\n");
  reporter.status("Ready to play\r\n\r\n");
  EXPECT_EQ(out.str(), "The game exited.\n\nCommon fixes:\n• Try Host / Solo\nReady to play\n");
}

// After the terminal narrows, the line drawn at the old width covers two rows: the redraw clears both.
TEST(TerminalReporter, ARedrawAfterTheTerminalNarrowsLeavesNothingAbove) {
  std::ostringstream out;
  auto now = std::chrono::steady_clock::time_point{};
  std::size_t columns = 80;
  TerminalReporter reporter(
      out, /*terminal=*/true, [&] { return now; }, [&] { return columns; });
  const std::string text = "Downloading… 2.0.0 (113.0 / 250.0 MB)";  // 37 columns, 42 with "  45%"
  reporter.download_progress({text, 0.0, 45, 100, 45});
  columns = 30;
  now += std::chrono::seconds(1);
  reporter.download_progress({text, 0.0, 46, 100, 46, /*flowing=*/false});  // no speed: the line is quiet
  EXPECT_EQ(out.str(), "\r\033[J" + text + "  45%" + "\r\033[1A\033[J" + "Downloading… 2.0.0…  46%");
}

}  // namespace
}  // namespace qv
