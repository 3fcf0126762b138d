// The report for the host: what it carries, and what it never carries.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/fields.h"
#include "app/form_values.h"
#include "app/install_flow.h"
#include "app/report_secrets.h"
#include "app/reporter.h"
#include "app/support_report.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/text.h"
#include "support/fake_host.h"
#include "support/published_build.h"
#include "support/quiet_reporter.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHost;
using testing_support::QuietReporter;
using testing_support::read_file;
using testing_support::ScopedVariable;
using testing_support::write_file;

// Checks the masking rules on plain text and on JSON settings, then the whole path from a player's
// state to the saved ZIP. The end-to-end test plants distinct canary strings in the settings, the
// typed password, the session and the launch log, saves a report, and unpacks it again to search
// the text of its entries. It points HOME at a temporary folder while the report is made, because
// the home path must come out as ~, and puts the old value back before its assertions on the
// contents.
TEST(ReportSecrets, MasksSecretsAssignmentsAndTheHomeFolder) {
  const ReportSecrets secrets{.values = {"hunter22", "tok-secret-value"}, .home = "/home/al"};
  struct Case {
    const char* text;
    const char* masked;
  };
  // Two routes lead to a mask: hunter22 goes because it is listed in the secrets, abc123 because
  // it follows --token=. "Password for alice:" stays, since no value is assigned there. The home
  // folder matches as a whole path component, so /home/al becomes ~ while /home/alice is
  // untouched.
  const Case cases[] = {
      {"signed in with hunter22 and tok-secret-value", "signed in with *** and ***"},
      {"args=--port 1 --token=abc123 --x", "args=--port 1 --token=*** --x"},
      {R"({"access_token": "abc", "refresh_token":"def"})", R"({"access_token": "***", "refresh_token":"***"})"},
      {"Password: letmein\nSECRET=xyz;", "Password: ***\nSECRET=***;"},
      {"Wrong user name or password. Password for alice:", "Wrong user name or password. Password for alice:"},
      {"client=/home/al/Game/q.exe home=/home/al", "client=~/Game/q.exe home=~"},
      {"/home/alice/Game stays", "/home/alice/Game stays"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(masked_text(text, secrets), masked) << text;
}

TEST(ReportSecrets, SettingsKeepTheirShapeWithSecretMembersMasked) {
  const Json settings = Json::parse(R"({"auth_url":"http://h:1","game_port":8788,"password":"pw",
                                        "nested":{"api_token":"t","client_exe":"/home/al/c.exe"},"remember_server":true})");
  EXPECT_EQ(secret_values_in(settings), (std::vector<std::string>{"pw", "t"}));
  // With no values listed, password and api_token must be masked by their member names alone, at
  // the top level and nested.
  EXPECT_EQ(masked_settings(settings, {.values = {}, .home = "/home/al"}),
            Json::parse(R"({"auth_url":"http://h:1","game_port":8788,"password":"***",
                            "nested":{"api_token":"***","client_exe":"~/c.exe"},"remember_server":true})"));
}

// The proxy's password, in its URL, is masked wherever the settings are reported.
TEST(ReportSecrets, TheProxysPasswordIsMasked) {
  const Json settings = Json::parse(R"({"proxy":"http://ana:pr0xy-pw@proxy.example:3128"})");
  const ReportSecrets secrets{.values = secret_values_in(settings), .home = ""};
  EXPECT_EQ(masked_settings(settings, secrets), Json::parse(R"({"proxy":"http://ana:***@proxy.example:3128"})"));
  EXPECT_EQ(masked_text("proxy=http://ana:pr0xy-pw@proxy.example:3128", secrets),
            "proxy=http://ana:***@proxy.example:3128");
}

std::map<std::string, std::string> unpacked(const fs::path& zip) {
  std::map<std::string, std::string> files;
  const std::string bytes = read_file(zip);
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  EXPECT_EQ(archive_read_open_memory(reader, bytes.data(), bytes.size()), ARCHIVE_OK);
  archive_entry* entry;
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    std::string content(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
    if (!content.empty()) archive_read_data(reader, content.data(), content.size());
    files[archive_entry_pathname(entry)] = content;
  }
  archive_read_free(reader);
  return files;
}

// A player whose settings and launch log hold a password, a token and the home folder's name.
TEST(SupportReport, CarriesWhatAHostNeedsAndNoSecret) {
  testing_support::TempDir home;
#ifdef _WIN32
  const char* home_variable = "USERPROFILE";
#else
  const char* home_variable = "HOME";
#endif
  std::optional<ScopedVariable> home_set;
  home_set.emplace(home_variable, path_to_utf8(home.path()).c_str());
  const fs::path data_dir = home.path() / "QuarnvaleCanaryUser";
  FakeHost host;
  Json config = decode_json_body(testing_support::config_for(host));
  config["password"] = "canary-settings-pw";
  config["client_exe"] = (data_dir / "Game" / "game.exe").string();
  write_file(data_dir / "config.json", config.dump(2));
  write_file(data_dir / std::string(LAUNCH_LOG_FILE), std::string(300 * 1024, 'x') +
                                                          "\n--- 2026-12-16T05:00:00Z ---\n"
                                                          "args=--token=canary-log-token --server h\n"
                                                          "password=canary-log-pw, cwd=" +
                                                          data_dir.string() + "\n");

  PlainFields fields;
  AppState state(data_dir / "config.json", data_dir, fields, data_dir);
  fields.take_from_config(state.config_snapshot());
  fields.set_text(form_value::PASSWORD, "canary-typed-pw");
  state.set_login({.token = "canary-session-token", .username = "alice", .display_name = "Alice"});
  state.remember_failure("The host's game description (manifest.json) cannot be read: 502");

  QuietReporter reporter;
  const std::string saved = save_support_report(state, reporter, data_dir / "report.zip");
  const fs::path masked_data_dir = fs::path("~") / "QuarnvaleCanaryUser";
  EXPECT_EQ(saved, "Report saved to " + path_to_utf8(masked_data_dir / "report.zip") + ".");
  const auto files = unpacked(data_dir / "report.zip");
  home_set.reset();

  ASSERT_EQ(files.size(), 3u);
  const std::string& summary = files.at(REPORT_SUMMARY_FILE);
  for (const char* expected : {"Quarnvale launcher ", "Platform: ", "Free disk space there: ", "Installed build: none",
                               "Connection check:\n", "502"}) {
    EXPECT_NE(summary.find(expected), std::string::npos) << expected << " in\n" << summary;
  }
  const std::string& log = files.at(std::string(LAUNCH_LOG_FILE));
  EXPECT_LE(log.size(), REPORT_LOG_BYTES);
  EXPECT_NE(log.find("--token=***"), std::string::npos) << log.substr(log.size() - 200);
  EXPECT_EQ(decode_json_body(files.at(REPORT_SETTINGS_FILE))["client_exe"],
            path_to_utf8(masked_data_dir / "Game" / "game.exe"));
  for (const auto& [name, content] : files) {
    for (const std::string& canary :
         std::vector<std::string>{"canary-settings-pw", "canary-typed-pw", "canary-session-token", "canary-log-token",
                                  "canary-log-pw", home.path().string()}) {
      EXPECT_EQ(content.find(canary), std::string::npos) << canary << " in " << name;
    }
  }
}

// A host's long pages, as the check's texts and as failures the player was told of: the report
// keeps each to the bound the window shows (64 KiB and a word that the rest was cut).
TEST(SupportReport, KeepsEachLongTextToTheWindowsBound) {
  testing_support::TempDir dir;
  FakeHost host;
  std::string page;
  while (page.size() < 300 * 1024) page += "a line of the host's page\n";
  host.answer(FakeHost::Service::auth, "/health", FakeHost::Answer{.status = 418, .body = page});
  write_file(dir / "config.json", testing_support::config_for(host));
  PlainFields fields;
  AppState state(dir / "config.json", dir.path(), fields, dir.path());
  fields.take_from_config(state.config_snapshot());
  for (int told = 0; told < 3; ++told) state.remember_failure(page);

  QuietReporter reporter;
  save_support_report(state, reporter, dir / "report.zip");
  const std::string summary = unpacked(dir / "report.zip").at(REPORT_SUMMARY_FILE);
  std::size_t cut = 0;
  for (std::size_t at = summary.find("the text is longer than 64 KiB"); at != std::string::npos;
       at = summary.find("the text is longer than 64 KiB", at + 1)) {
    ++cut;
  }
  EXPECT_EQ(cut, 4u);  // the auth service's status and the three failures
  EXPECT_LT(summary.size(), 4 * (LONG_TEXT_BYTES + 16 * 1024));
}

// A secret that a long text holds right where the bound cuts it is masked before the cut, so no
// start of it stays behind.
TEST(SupportReport, MasksASecretBeforeALongTextIsCut) {
  testing_support::TempDir dir;
  FakeHost host;
  write_file(dir / "config.json", testing_support::config_for(host));
  PlainFields fields;
  AppState state(dir / "config.json", dir.path(), fields, dir.path());
  fields.take_from_config(state.config_snapshot());
  fields.set_text(form_value::PASSWORD, "pw-canary-straddling");
  state.remember_failure(std::string(LONG_TEXT_BYTES - 8, 'x') + "pw-canary-straddling" + std::string(1024, 'y'));

  QuietReporter reporter;
  save_support_report(state, reporter, dir / "report.zip");
  const std::string summary = unpacked(dir / "report.zip").at(REPORT_SUMMARY_FILE);
  EXPECT_NE(summary.find("the text is longer than 64 KiB"), std::string::npos);
  EXPECT_EQ(summary.find("pw-canar"), std::string::npos);
}

// An update that gave way to the whole download (here, the host's index is not the one its manifest
// names) is among the failures the report carries, in the words the player was shown.
TEST(SupportReport, TellsWhyAnUpdateDownloadedTheWholeBuild) {
  testing_support::TempDir dir;
  FakeHost host;
  write_file(dir.path() / "config.json", testing_support::config_for(host));
  PlainFields fields;
  AppState state(dir.path() / "config.json", dir.path(), fields, dir.path());
  fields.take_from_config(state.config_snapshot());
  const auto build = [](const std::string& marker) {
    std::vector<testing_support::ZipEntry> entries = testing_support::game_build(marker);
    entries.push_back(testing_support::file_entry("Quarnvale/data/same.txt", std::string(4000, 's')));
    return entries;
  };
  testing_support::publish_indexed_build(host, dir.path(), "1.0", build("one"));
  QuietReporter reporter;
  ensure_game_installed(state, reporter);
  const Json manifest = testing_support::publish_indexed_build(host, dir.path(), "1.1", build("two"));
  host.answer(FakeHost::Service::patches, "/" + manifest["index_filename"].get<std::string>(),
              {.body = R"({"entries":[]})"});
  ensure_game_installed(state, reporter);
  EXPECT_EQ(read_file(dir.path() / "Game" / "data" / "build.txt"), "two");

  save_support_report(state, reporter, dir.path() / "report.zip");

  const std::string summary = unpacked(dir.path() / "report.zip").at(REPORT_SUMMARY_FILE);
  EXPECT_NE(summary.find("Failures in this run:\n  The host's file index did not match its manifest. Downloading the "
                         "whole build instead.\n"),
            std::string::npos)
      << summary;
}

}  // namespace
}  // namespace qv
